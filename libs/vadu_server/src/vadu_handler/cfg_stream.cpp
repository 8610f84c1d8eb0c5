#include "vadu_server/cfg_stream.hpp"

#include <utility>

#include "logging/log.hpp"
#include "runtime/oneshot.hpp"

namespace vadu_server {
namespace {

constexpr std::string_view kTarget = "vadu_server::vadu_handler::handler";

using WriteResult = vadu::BusResult<vadu::WriteReply>;

}  // namespace

CfgWriteStream::CfgWriteStream(std::vector<CfgWrite> writes, Target target)
    : writes_(std::move(writes)), target_(std::move(target)), total_(writes_.size()) {}

void CfgWriteStream::finish() {
    ended_ = true;
    writes_.clear();
    writes_.shrink_to_fit();
    target_.reset();
}

runtime::awaitable<std::optional<CfgWriteItem>> CfgWriteStream::next() {
    if (ended_ || index_ >= writes_.size()) {
        finish();
        co_return std::nullopt;
    }
    const CfgWrite entry = writes_[index_];
    auto channel = runtime::make_oneshot<WriteResult>();
    vadu::ReplyReceiver<vadu::WriteReply> rx = std::move(channel.second);

    // Each task is built into a named local before it is awaited on (see the handler queue's
    // send): the queue takes the task by value.
    bool queued = false;
    if (auto* serial = std::get_if<SerialModule>(&*target_)) {
        vadu::BusTask task =
            vadu::WriteParam{serial->vadu_addr, entry.mem_type, entry.param, entry.value, std::move(channel.first)};
        auto refused = co_await serial->queue.send(std::move(task));
        queued = !refused.has_value();
    } else if (auto* net = std::get_if<NetModule>(&*target_)) {
        vadu::BusTask inner =
            vadu::WriteParam{net->vadu_addr, entry.mem_type, entry.param, entry.value, std::move(channel.first)};
        vadu::CentralTask task = vadu::ModuleTask{std::move(inner)};
        auto refused = co_await net->queue.send(std::move(task));
        queued = !refused.has_value();
    } else {
        auto& central = std::get<Central>(*target_);
        vadu::CentralTask task =
            vadu::WriteCentralParam{entry.mem_type, entry.param, entry.value, std::move(channel.first)};
        auto refused = co_await central.queue.send(std::move(task));
        queued = !refused.has_value();
    }

    std::optional<CfgWriteItem> item;
    if (!queued) {
        logging::log(logging::Level::Error, kTarget, handler_failure_text(HandlerFailure::SendFailed));
        item.emplace(HandlerFailure::SendFailed);
        finish();
        co_return item;
    }
    std::optional<WriteResult> reply = co_await rx.recv();
    if (!reply) {
        logging::log(logging::Level::Error, kTarget, handler_failure_text(HandlerFailure::ReceiveFailed));
        item.emplace(HandlerFailure::ReceiveFailed);
        finish();
        co_return item;
    }
    if (reply->ok()) item.emplace(reply->value());
    else item.emplace(reply->error());
    ++index_;
    if (index_ == writes_.size()) finish();
    co_return item;
}

CfgWriteStream write_module_cfg_serial(std::vector<CfgWrite> writes, const SerialTaskSender& sender,
                                       const vadu::BusAddr& vadu_addr) {
    return CfgWriteStream(std::move(writes), CfgWriteStream::SerialModule{sender.queue, vadu_addr});
}

CfgWriteStream write_module_cfg_net(std::vector<CfgWrite> writes, const NetTaskSender& sender,
                                    const vadu::BusAddr& vadu_addr) {
    return CfgWriteStream(std::move(writes), CfgWriteStream::NetModule{sender.queue, vadu_addr});
}

CfgWriteStream write_central_cfg(std::vector<CfgWrite> writes, const NetTaskSender& sender) {
    return CfgWriteStream(std::move(writes), CfgWriteStream::Central{sender.queue});
}

}  // namespace vadu_server
