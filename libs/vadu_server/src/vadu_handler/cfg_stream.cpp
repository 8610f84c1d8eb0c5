/*
 * Writes a list of parameters through the handler queue, one entry for each awaited next(). Each
 * call queues a task with its own oneshot reply channel, waits for the answer and turns it into an
 * item. The index advances only after an answer, while a refused task or a closed channel ends the
 * stream early.
 */
#include "vadu_handler/cfg_stream.hpp"

#include <utility>

#include "logging/log.hpp"
#include "runtime/oneshot.hpp"

namespace vadu_server {
namespace {

constexpr std::string_view kCfgStreamLog = "vadu_server::vadu_handler::handler";

using WriteResult = vadu::BusResult<vadu::WriteReply>;

}  // namespace

// total_ is read from the member writes_, not the moved-from parameter, which relies on writes_
// being declared before it.
CfgWriteStream::CfgWriteStream(std::vector<CfgWrite> writes, TaskQueue queue, vadu::Target target)
    : writes_(std::move(writes)), queue_(std::move(queue)), target_(target), total_(writes_.size()) {}

// Gives up the entries and this stream's queue handle early, but keeps total_ and index_ for
// size() and position(). Repeated calls are harmless.
void CfgWriteStream::finish() {
    ended_ = true;
    writes_.clear();
    writes_.shrink_to_fit();
    queue_.reset();
}

runtime::awaitable<std::optional<CfgWriteItem>> CfgWriteStream::next() {
    // An empty list ends here on the first call.
    if (ended_ || index_ >= writes_.size()) {
        finish();
        co_return std::nullopt;
    }
    const CfgWrite entry = writes_[index_];
    auto channel = runtime::make_oneshot<WriteResult>();
    vadu::ReplyReceiver<vadu::WriteReply> rx = std::move(channel.second);

    // The task is built into a named local before it is awaited on: the queue takes it by value.
    vadu::BusTask task = vadu::WriteParam{target_, entry.mem_type, entry.param, entry.value, std::move(channel.first)};
    auto refused = co_await queue_->send(std::move(task));
    // A value coming back from send means that the queue did not take the task.
    const bool queued = !refused.has_value();

    std::optional<CfgWriteItem> item;
    if (!queued) {
        logging::log(logging::Level::Error, kCfgStreamLog, handler_failure_text(HandlerFailure::SendFailed));
        item.emplace(HandlerFailure::SendFailed);
        finish();
        co_return item;
    }
    std::optional<WriteResult> reply = co_await rx.recv();
    if (!reply) {
        logging::log(logging::Level::Error, kCfgStreamLog, handler_failure_text(HandlerFailure::ReceiveFailed));
        item.emplace(HandlerFailure::ReceiveFailed);
        finish();
        co_return item;
    }
    // A bus error is an ordinary item: if the second of three entries fails, the third is still
    // written.
    if (reply->ok()) item.emplace(reply->value());
    else item.emplace(reply->error());
    ++index_;
    // Finishing with the last item makes ended() true without a further next().
    if (index_ == writes_.size()) finish();
    co_return item;
}

// The stream gets its own copy of the queue handle, so it does not refer to the sender afterwards.
CfgWriteStream write_cfg(std::vector<CfgWrite> writes, const TaskSender& sender, const vadu::Target& target) {
    return CfgWriteStream(std::move(writes), sender.queue, target);
}

}  // namespace vadu_server
