#pragma once
// cfg write streams: a parsed cfg list written to one unit (a module, or the central unit of a
// gateway), one parameter write after the other, through the connection's handler queue.
//
//   auto stream = write_cfg(std::move(writes), *sender, addr);  // or vadu::CENTRAL_UNIT
//   while (auto item = co_await stream.next()) { ... }
//
// A stream is pulled: nothing is queued until next() is awaited, and the next entry's task is
// queued only after the previous entry's reply has arrived, so at most one task of a stream
// is in flight and the handler writes the entries in list order. Dropping the stream between
// two entries writes nothing more; dropping it while next() waits for room in the queue
// leaves that entry's task unqueued; dropping it while next() waits for the reply leaves the
// queued task to the handler, which finds nobody to answer.
//
// Each entry yields one item: the write reply or the bus error the handler answered, and the
// stream goes on when polled again. Should the queue refuse a task or a reply channel close
// unanswered, the stream logs the failure at error level, yields one HandlerFailure item and
// ends. The HTTP side answers that item as a server failure (500), never as a bus outcome.
//
// A stream and a pending next() run on one thread; the stream must outlive the next() that it
// handed out.

#include <cstddef>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "runtime/asio.hpp"
#include "runtime/mpsc.hpp"
#include "vadu/bus_addr.hpp"
#include "vadu/tasks.hpp"
#include "cfg.hpp"
#include "vadu_handler/handler.hpp"

namespace vadu_server {

// One item of a cfg write stream.
using CfgWriteItem = std::variant<vadu::WriteReply, vadu::BusError, HandlerFailure>;

class CfgWriteStream {
public:
    CfgWriteStream(std::vector<CfgWrite> writes, TaskQueue queue, vadu::Target target);
    CfgWriteStream(CfgWriteStream&&) noexcept = default;
    CfgWriteStream& operator=(CfgWriteStream&&) noexcept = default;
    CfgWriteStream(const CfgWriteStream&) = delete;
    CfgWriteStream& operator=(const CfgWriteStream&) = delete;

    // The next entry's item, or nullopt at the end (after the last entry's item, or after a
    // HandlerFailure item).
    runtime::awaitable<std::optional<CfgWriteItem>> next();

    // The number of entries of the list, as given (for progress).
    std::size_t size() const noexcept { return total_; }
    // The number of items yielded so far.
    std::size_t position() const noexcept { return index_; }
    bool ended() const noexcept { return ended_; }

private:
    void finish();

    std::vector<CfgWrite> writes_;
    std::optional<TaskQueue> queue_;
    vadu::Target target_;
    std::size_t total_ = 0;
    std::size_t index_ = 0;
    bool ended_ = false;
};

// WriteParam tasks for `target` on the connection of `sender`.
CfgWriteStream write_cfg(std::vector<CfgWrite> writes, const TaskSender& sender, const vadu::Target& target);

}  // namespace vadu_server
