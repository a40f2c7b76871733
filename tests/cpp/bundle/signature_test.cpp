// Ed25519 manifest check: RFC 8032 vectors, strict key and signature decoding, S below L.
#include <gtest/gtest.h>

#include "bundle/signature.h"
#include "bundle_fixture.h"

namespace {

using bundle::BAD_PUBLIC_KEY;
using bundle::BAD_SIGNATURE;
using bundle::SIGNATURE_MISMATCH;
using bundle::verify_manifest_signature;
using namespace bundle_test;

// A success becomes "ok" and a failure becomes its error value, so each case compares against one
// of the three error constants.
std::string result_of(std::string_view key, std::string_view message, std::string_view sig) {
  const auto outcome = verify_manifest_signature(key, message, sig);
  return outcome ? "ok" : outcome.error();
}

struct Rfc8032Vector {
  const char* name;
  const char* secret;
  const char* public_key;
  const char* message;
  const char* signature;
};

// RFC 8032, section 7.1.
const Rfc8032Vector kVectors[] = {
    {"TEST 1", "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
    {"TEST 2", "4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
    {"TEST 3", "c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
     "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"},
    {"TEST SHA(abc)", "833fe62409237b9d62ec77587520911e9a759cec1d19755b7da901b96dca3d42",
     "ec172b93ad5e563bf4932c70e1245034c35467ef2efd4d64ebf819683467e2bf",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f",
     "dc2a4459e7369633a52b1bf277839a00201009a3efbf3ecb69bea2186c26b58909351fc9ac90b3ecfdfbc7c66431e0303dca179c138ac17ad9bef1177331a704"},
};

// The key and signature go to the verifier as Base64, the form it takes, while the message stays
// as raw bytes.
TEST(ManifestSignature, Rfc8032Vectors) {
  for (const auto& v : kVectors) {
    const std::string key = base64_encode(from_hex(v.public_key));
    const std::string message = from_hex(v.message);
    const std::string sig = base64_encode(from_hex(v.signature));
    // The vector's key pair is the one OpenSSL derives from the secret.
    EXPECT_EQ(KeyPair(from_hex(v.secret)).public_key_raw(), from_hex(v.public_key)) << v.name;

    EXPECT_EQ(result_of(key, message, sig), "ok") << v.name;
    // One byte appended to the message must fail the match, not the decoding.
    EXPECT_EQ(result_of(key, message + "x", sig), SIGNATURE_MISMATCH) << v.name;
    // R is the first 32 bytes of the signature, so changing byte 5 alters R while S stays in
    // range.
    std::string flipped = from_hex(v.signature);
    flipped[5] ^= 0x01;  // inside R
    EXPECT_EQ(result_of(key, message, base64_encode(flipped)), SIGNATURE_MISMATCH) << v.name;
  }
}

// Adds L to the little-endian scalar S of a signature: [S + L]B = [S]B, so only the range
// check can refuse the result.
std::string with_unreduced_s(std::string sig) {
  // L is written as 32 little-endian bytes, in the same order as S in signature bytes 32 to 63.
  const std::string order_l =
      from_hex("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
  // The add runs byte by byte with carry, lowest byte first: 0xF0 plus 0x20 gives 0x110, which
  // stores 0x10 and carries 1. S is below L, which is below 2 to the power 253, so the sum fits in
  // 32 bytes and the final carry is zero.
  unsigned carry = 0;
  for (int i = 0; i < 32; ++i) {
    const unsigned sum = static_cast<unsigned char>(sig[32 + i]) +
                         static_cast<unsigned char>(order_l[i]) + carry;
    sig[32 + i] = static_cast<char>(sum & 0xFF);
    carry = sum >> 8;
  }
  return sig;
}

TEST(ManifestSignature, SignatureForms) {
  KeyPair key;
  const std::string manifest = "{\n  \"version\": \"1.8.0\",\n  \"files\": {}\n}\n";
  const std::string good = key.sign_base64(manifest);
  const std::string raw = key.sign(manifest);
  std::string top_bit = raw;
  // Setting the top bit of byte 63 puts S far above L. Such a signature still decodes, so, like
  // the unreduced S, it must fail as SIGNATURE_MISMATCH rather than BAD_SIGNATURE.
  top_bit[63] = static_cast<char>(top_bit[63] | 0x80);

  // White space at either end of the signature text is trimmed, including Unicode white space and
  // line breaks. White space inside it, a byte-order mark, missing padding or a decoded length
  // other than 64 gives BAD_SIGNATURE.
  const std::pair<std::string, std::string> cases[] = {
      {good, "ok"},
      {good + "\n", "ok"},
      {"\r\n " + good + "\r\n\t", "ok"},
      {"\xE3\x80\x80" + good + "\xC2\x85", "ok"},  // Unicode white space at the ends
      {good.substr(0, 40) + "\n" + good.substr(40), BAD_SIGNATURE},
      {good.substr(0, 40) + " " + good.substr(40), BAD_SIGNATURE},
      {base64_encode(raw.substr(0, 63)), BAD_SIGNATURE},
      {base64_encode(raw + "x"), BAD_SIGNATURE},
      {"", BAD_SIGNATURE},
      {good.substr(0, 86), BAD_SIGNATURE},  // padding missing
      {"\xEF\xBB\xBF" + good, BAD_SIGNATURE},
      {base64_encode(with_unreduced_s(raw)), SIGNATURE_MISMATCH},
      {base64_encode(top_bit), SIGNATURE_MISMATCH},
      {KeyPair().sign_base64(manifest), SIGNATURE_MISMATCH},
  };
  // Every case is checked against the one signer's public key.
  for (const auto& [sig, expected] : cases) {
    EXPECT_EQ(result_of(key.public_key_base64(), manifest, sig), expected) << '"' << sig << '"';
  }
}

// The signature covers bytes, not JSON meaning. The same document with other spacing, another
// member order, a dropped final line break or a leading byte-order mark must not verify.
TEST(ManifestSignature, CoversTheExactBytes) {
  KeyPair key;
  const std::string manifest = "{\n  \"version\": \"1.8.0\",\n  \"files\": {}\n}\n";
  const std::string sig = key.sign_base64(manifest);
  const std::string others[] = {
      "{\"version\":\"1.8.0\",\"files\":{}}",                   // other white space
      "{\n  \"files\": {},\n  \"version\": \"1.8.0\"\n}\n",   // other member order
      "{\n  \"version\": \"1.8.0\",\n  \"files\": {}\n}",     // final line break dropped
      "\xEF\xBB\xBF{\n  \"version\": \"1.8.0\",\n  \"files\": {}\n}\n",
  };
  for (const auto& other : others) {
    EXPECT_EQ(result_of(key.public_key_base64(), other, sig), SIGNATURE_MISMATCH) << other;
  }
}

// The key is checked before the signature, so each bad key gives BAD_PUBLIC_KEY even when the
// signature text is not Base64 at all.
TEST(ManifestSignature, PublicKeyChecksComeFirst) {
  KeyPair key;
  const std::string manifest = "{}";
  const std::string sig = key.sign_base64(manifest);
  // A key is the 32-byte little-endian y with the sign of x in the top bit, so in a zero-filled
  // buffer y is just the value set in byte 0.
  std::string no_point(32, '\0');
  no_point[0] = 2;  // y = 2: (y^2 - 1) / (d y^2 + 1) has no square root mod p
  std::string negative_zero_x(32, '\0');
  negative_zero_x[0] = 1;
  negative_zero_x[31] = static_cast<char>(0x80);  // y = 1 gives x = 0, which has no sign
  const std::string y_not_below_p = from_hex("edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");

  // Unlike the signature, the key allows no white space around it, and it must decode to exactly
  // 32 bytes that encode a curve point.
  const std::string bad_keys[] = {
      "",
      base64_encode(key.public_key_raw().substr(0, 31)),
      base64_encode(key.public_key_raw() + "x"),
      key.public_key_base64().substr(0, 43),      // padding missing
      key.public_key_base64() + "\n",             // no white space allowed around the key
      base64_encode(no_point),
      base64_encode(negative_zero_x),
      base64_encode(y_not_below_p),
  };
  for (const auto& bad : bad_keys) {
    EXPECT_EQ(result_of(bad, manifest, sig), BAD_PUBLIC_KEY) << '"' << bad << '"';
    EXPECT_EQ(result_of(bad, manifest, "not base64"), BAD_PUBLIC_KEY) << '"' << bad << '"';
  }
  // A key that is a point but not the signer's only fails the match.
  std::string y3(32, '\0');
  y3[0] = 3;
  EXPECT_EQ(result_of(base64_encode(y3), manifest, sig), SIGNATURE_MISMATCH);
}

}  // namespace
