// One command exchange with the adapter, and reading its identity from an ATI reply.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "adapter/adapter_link.h"

namespace adapter {

struct ExchangeOptions {
  // Whether the command waits LATE_REPLY_WAIT for owed replies before it goes out.
  bool await_owed = true;
  // Recognises the command's own reply among owed ones (the identification's, by its marker).
  bool (*is_own)(std::string_view reply) = nullptr;
};

// One exchange. Replies owed by earlier exchanges that ended without their prompt (AnswerState)
// are waited for first (see ExchangeOptions); with none owed, stale input is dropped. Then
// `command` and a carriage return are written (within `timeout`) and the reply is collected
// until `timeout` has passed since the write. Nothing else is ever written: an adapter that
// answers strictly in turn still sends the owed replies first, so each prompt that comes ends
// one owed reply, which is dropped, until none is owed; the reply after them is the command's.
// A reply that begins with the command's echo, or that `is_own` recognises, is the command's own
// at once (the owed ones are then given up). A reply saying "STOPPED" means the command stopped
// a request the adapter was still running and was lost: it is written again (MAX_REWRITES).
// The reply ends at its prompt and keeps what came after it in the same read. At the deadline a
// reply cut short is a success and nothing at all is the TimedOut error "No reply from the
// adapter." (an identification gives the last owed reply instead, if one came); either way the
// command's reply is then owed. A write that stalls and a reply longer than MAX_REPLY_BYTES fail
// with kind Other.
LinkResult<std::string> adapter_transact(AdapterLink& link, std::string_view command,
                                         std::chrono::milliseconds timeout, const ExchangeOptions& options = {});

// Collected reply bytes as text: lossy UTF-8 with every NUL removed.
std::string reply_text(std::string_view bytes);

// True when the reply names an ELM327-style adapter (any letter case).
bool looks_like_obd_adapter(std::string_view reply);

// The identity line of an ATI reply: the last non-empty line that is not the echo "ATI".
std::string adapter_id_from_reply(std::string_view reply);

}  // namespace adapter
