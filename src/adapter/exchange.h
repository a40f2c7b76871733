// One command exchange with the adapter, and reading its identity from an ATI reply.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "adapter/adapter_link.h"

namespace adapter {

// Takes out of the way the reply of an earlier exchange that ended without its prompt, so that
// nothing goes to an adapter still busy with it: waits LATE_REPLY_WAIT for its prompt; failing
// that, sends INTERRUPT and waits STOPPED_WAIT for the prompt of "STOPPED". Whatever comes is
// dropped. Does nothing when no reply is due, or while the adapter is silent (AnswerState);
// failures are left to the next exchange.
void take_late_reply(AdapterLink& link);

// Takes any late reply out of the way (take_late_reply), drops stale input, writes `command` and
// a carriage return (within `timeout`), and collects the reply until it holds ">" or `timeout`
// has passed since the write. A reply cut short by the deadline is a success; nothing at all is
// the TimedOut error "No reply from the adapter.". A write that stalls and a reply longer than
// MAX_REPLY_BYTES fail with kind Other.
LinkResult<std::string> adapter_transact(AdapterLink& link, std::string_view command,
                                         std::chrono::milliseconds timeout);

// Collected reply bytes as text: lossy UTF-8 with every NUL removed.
std::string reply_text(std::string_view bytes);

// True when the reply names an ELM327-style adapter (any letter case).
bool looks_like_obd_adapter(std::string_view reply);

// The identity line of an ATI reply: the last non-empty line that is not the echo "ATI".
std::string adapter_id_from_reply(std::string_view reply);

}  // namespace adapter
