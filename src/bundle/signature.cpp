// Ed25519 manifest check: strict key and signature decoding here, the curve arithmetic in OpenSSL.
#include "bundle/signature.h"

#include <openssl/bn.h>
#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <memory>

#include "bundle/base64.h"
#include "bundle/manifest_key_config.h"
#include "bundle/unicode_text.h"

namespace bundle {
namespace {

using BnPtr = std::unique_ptr<BIGNUM, decltype(&BN_free)>;
using CtxPtr = std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)>;

// Each BIGNUM is owned by a unique_ptr, so every early return below frees it.
BnPtr bn_new() { return BnPtr(BN_new(), &BN_free); }

// The group order L of RFC 8032 as 32 little-endian bytes.
constexpr std::array<std::uint8_t, 32> kOrderL = {
    0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};

// True when the little-endian scalar is below L (a set top bit is far above it).
bool is_reduced_scalar(const std::uint8_t* s) {
  // Compares from the most significant byte (index 31) downward; the first byte that differs
  // decides the order.
  for (int i = 31; i >= 0; --i) {
    if (s[i] != kOrderL[i]) return s[i] < kOrderL[i];
  }
  return false;  // equal to L
}

// RFC 8032, 5.1.3: true when the 32 bytes encode a point of the curve.
bool is_curve_point(const std::string& key) {
  // Every temporary is owned, so any of the many early returns frees the whole set.
  CtxPtr ctx(BN_CTX_new(), &BN_CTX_free);
  BnPtr p = bn_new(), d = bn_new(), y = bn_new(), y2 = bn_new(), u = bn_new(), v = bn_new(),
        x2 = bn_new(), one = bn_new();
  // A failed allocation counts as "not a point", so the key is refused.
  if (!ctx || !p || !d || !y || !y2 || !u || !v || !x2 || !one) return false;

  std::array<unsigned char, 32> y_bytes;
  // Reads 32 bytes; verify_manifest_signature checks the size before calling this.
  for (std::size_t i = 0; i < 32; ++i) y_bytes[i] = static_cast<unsigned char>(key[i]);
  // The top bit of the last byte is the sign of x. Clearing it leaves the 255 bits of y.
  const bool x_odd = (y_bytes[31] & 0x80) != 0;
  y_bytes[31] &= 0x7F;

  // p = 2^255 - 19; d = -121665 / 121666 mod p.
  BIGNUM* p_raw = p.get();
  BnPtr num = bn_new(), den = bn_new();
  if (!num || !den) return false;
  if (!BN_set_word(one.get(), 1) || !BN_set_bit(p_raw, 255) || !BN_sub_word(p_raw, 19)) return false;
  // num becomes p − 121665, which is −121665 mod p.
  if (!BN_set_word(num.get(), 121665) || !BN_sub(num.get(), p_raw, num.get())) return false;
  if (!BN_set_word(den.get(), 121666)) return false;
  // den becomes 121666⁻¹ mod p, so the multiplication below gives d.
  if (!BN_mod_inverse(den.get(), den.get(), p_raw, ctx.get())) return false;
  if (!BN_mod_mul(d.get(), num.get(), den.get(), p_raw, ctx.get())) return false;

  if (!BN_lebin2bn(y_bytes.data(), 32, y.get())) return false;
  // A y at or above p is a non-canonical encoding; it is refused rather than reduced.
  if (BN_cmp(y.get(), p_raw) >= 0) return false;

  // x^2 = (y^2 - 1) / (d y^2 + 1)
  if (!BN_mod_sqr(y2.get(), y.get(), p_raw, ctx.get())) return false;
  if (!BN_mod_sub(u.get(), y2.get(), one.get(), p_raw, ctx.get())) return false;
  if (!BN_mod_mul(v.get(), d.get(), y2.get(), p_raw, ctx.get())) return false;
  if (!BN_mod_add(v.get(), v.get(), one.get(), p_raw, ctx.get())) return false;
  // A failed inversion makes the function return false, so the key is refused.
  if (!BN_mod_inverse(v.get(), v.get(), p_raw, ctx.get())) return false;
  if (!BN_mod_mul(x2.get(), u.get(), v.get(), p_raw, ctx.get())) return false;
  if (BN_is_zero(x2.get())) return !x_odd;  // x = 0 has no negative form
  BnPtr x = bn_new();
  if (!x) return false;
  // BN_mod_sqrt checks its result and fails when x2 is not a square.
  return BN_mod_sqrt(x.get(), x2.get(), p_raw, ctx.get()) != nullptr;
}

bool ed25519_verify(const std::string& key, std::string_view message, const std::string& sig) {
  // The 32 raw bytes become an Ed25519 key. Ed25519 signs the message itself, so no digest is
  // named in the init below.
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                  reinterpret_cast<const unsigned char*>(key.data()), key.size()),
      &EVP_PKEY_free);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!pkey || !ctx) return false;
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  // Only a result of 1 counts as valid; both 0 and a negative error mean the check fails.
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(sig.data()),
                          sig.size(), reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

}  // namespace

vex::Outcome<vex::Unit> verify_manifest_signature(std::string_view public_key_base64,
                                                  std::string_view manifest_bytes,
                                                  std::string_view signature_text) {
  const auto key = base64_decode(public_key_base64);
  // The key is decoded, its length is checked, and then its point; any failure gives
  // BAD_PUBLIC_KEY.
  if (!key || key->size() != 32 || !is_curve_point(*key)) return vex::fail(BAD_PUBLIC_KEY);

  // White space around the signature is dropped first, because base64_decode refuses any blank.
  const auto sig = base64_decode(trim_unicode_white_space(signature_text));
  if (!sig || sig->size() != 64) return vex::fail(BAD_SIGNATURE);

  // Bytes 32–63 hold the scalar S. An S not below L is refused before OpenSSL is asked, so S + L
  // cannot pass as a second encoding of the same signature.
  const auto* s = reinterpret_cast<const std::uint8_t*>(sig->data() + 32);
  if (!is_reduced_scalar(s)) return vex::fail(SIGNATURE_MISMATCH);
  if (!ed25519_verify(*key, manifest_bytes, *sig)) return vex::fail(SIGNATURE_MISMATCH);
  return vex::Unit{};
}

// Returns the compiled-in text unchanged; it is not decoded or checked here.
std::string_view manifest_public_key() { return VEXMORA_MANIFEST_PUBLIC_KEY; }

vex::Outcome<vex::Unit> verify_manifest_signature(std::string_view manifest_bytes,
                                                  std::string_view signature_text) {
  // The compiled-in key is decoded and curve-checked again on every call.
  return verify_manifest_signature(VEXMORA_MANIFEST_PUBLIC_KEY, manifest_bytes, signature_text);
}

}  // namespace bundle
