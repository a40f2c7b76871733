// shell::Reply: resolves or rejects one page call, once.
#include <utility>

#include "shell/reply_channel.h"

namespace shell {

Reply::Channel::Channel(Deliver deliver, std::string unanswered_text)
    : deliver_(std::move(deliver)), unanswered_text_(std::move(unanswered_text)) {}

Reply::Channel::~Channel() {
  answer(Answer{false, std::move(unanswered_text_)});
}

bool Reply::Channel::answer(Answer answer) {
  if (answered_.exchange(true)) return false;
  if (deliver_) deliver_(std::move(answer));
  return true;
}

Reply::Reply(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {}

void Reply::resolve(nlohmann::ordered_json result) const {
  if (!channel_) return;  // a moved-from Reply
  // Invalid UTF-8 in a string must not turn a result into an exception on some worker.
  channel_->answer(Answer{true, result.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)});
}

void Reply::reject(std::string error_text) const {
  if (!channel_) return;
  channel_->answer(Answer{false, std::move(error_text)});
}

}  // namespace shell
