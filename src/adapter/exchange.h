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
  // Recognises the command's own reply beside owed ones (the identification's, by its marker).
  bool (*is_own)(std::string_view reply) = nullptr;
};

// One exchange. What earlier exchanges that ended without their prompt left owed (AnswerState)
// is waited for first (see ExchangeOptions; a reply that came whole but for its prompt is not);
// with nothing owed, stale input is dropped. Then `command` and a carriage return are written
// (within `timeout`) and the reply is collected until `timeout` has passed since the write.
// Nothing else is ever written. With nothing owed, the first reply up to a prompt is the
// command's own. Otherwise each reply up to a prompt is told by what it says (reply_owner.h):
// one that shows itself to be the command's (its echo, an OBD answer's service and PID, a reset's
// identity, or `is_own`) is its own at once; one that shows itself to be another's (another
// command's echo or OBD answer) is dropped, with the owed reply it was; one that says neither is
// the command's own unless an owed reply could say the same, in which case it is taken for that
// owed reply, and is the command's own all the same when nothing else comes by the deadline. So
// a lost prompt or a late reply costs at most its own exchange. A reply saying "STOPPED" means
// the command stopped a request the adapter was still running and lost its first character
// (the rest of the line may be answered "?"): it is written again (MAX_REWRITES). The reply ends
// at its prompt and keeps what came after it in the same read. At the deadline a reply cut short
// is a success and nothing at all is the TimedOut error "No reply from the adapter."; either way
// what may still come of the command's reply is owed. A write that stalls and a reply longer
// than MAX_REPLY_BYTES fail with kind Other.
LinkResult<std::string> adapter_transact(AdapterLink& link, std::string_view command,
                                         std::chrono::milliseconds timeout, const ExchangeOptions& options = {});

// Collected reply bytes as text: lossy UTF-8 with every NUL removed.
std::string reply_text(std::string_view bytes);

// True when the reply names an ELM327-style adapter (any letter case).
bool looks_like_obd_adapter(std::string_view reply);

// The identity line of an ATI reply: the last non-empty line that is not the echo "ATI".
std::string adapter_id_from_reply(std::string_view reply);

}  // namespace adapter
