// The rule that tells one ending sent more than once from a user's second signal.
#include "shell/signal_count.h"

namespace shell {

SignalMeaning SignalCount::take(bool hang_up, std::int64_t at_us) {
  if (started_at_ && at_us - *started_at_ < SAME_ENDING_US) return SignalMeaning::SameEnding;
  if (closing_) return hang_up ? SignalMeaning::SameEnding : SignalMeaning::Insists;
  started_at_ = at_us;
  closing_ = true;
  return SignalMeaning::StartsClose;
}

}  // namespace shell
