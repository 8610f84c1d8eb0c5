/*
 * Turns the results of a cfg upload into the text frames of an event stream, one frame for each
 * pull. A pull enters through the callable given to the reply, passes SseProgressStream and
 * CfgProgress and ends at the write stream; the result comes back as an event and then as a frame.
 * The one piece of state that steers this is the optional CfgProgress: it is destroyed at the
 * first error or at the end, and its absence makes later pulls yield nothing.
 */
#include "api/cfg_events.hpp"

#include <memory>

#include "text/number_format.hpp"
#include "http/response.hpp"
#include "http/sse.hpp"

namespace vadu_server::http {

using runtime::awaitable;

CfgProgress::CfgProgress(CfgWriteStream stream, std::size_t total) : stream_(std::move(stream)), total_(total) {}

awaitable<std::optional<CfgProgressEvent>> CfgProgress::next() {
    std::optional<CfgWriteItem> item = co_await stream_.next();
    std::optional<CfgProgressEvent> event;
    if (!item) co_return event;
    ++done_;
    if (auto* reply = std::get_if<vadu::WriteReply>(&*item)) {
        // Without the casts this would be an integer division: the third of 4 results gives 0.75,
        // not 0. A result can only arrive from a non-empty list, so a total taken from the
        // stream's size is not zero here.
        const double fraction = static_cast<double>(done_) / static_cast<double>(total_);
        event.emplace(CfgProgressItem{fraction, reply->write_successful});
    } else if (auto* error = std::get_if<vadu::BusError>(&*item)) {
        event.emplace(*error);
    } else {
        event.emplace(std::get<vadu_server::HandlerFailure>(*item));
    }
    co_return event;
}

CfgProgress cfg_progress(CfgWriteStream stream, std::size_t total) { return CfgProgress(std::move(stream), total); }

std::string progress_json(const CfgProgressItem& item) {
    std::string out = "{\"progress\":";
    text::append_double(out, item.progress);
    out += ",\"write_successful\":";
    out += item.write_successful ? "true" : "false";
    out += '}';
    return out;
}

std::string progress_frame(const CfgProgressItem& item) {
    return "event: progress\ndata: " + progress_json(item) + "\n\n";
}

std::string failed_frame(vadu::BusError error) {
    return "event: failed\ndata: " + vadu::serialize_problem_detail(error) + "\n\n";
}

std::string failed_frame(vadu_server::HandlerFailure failure) {
    return "event: failed\ndata: " + json_string(vadu_server::handler_failure_text(failure)) + "\n\n";
}

SseProgressStream::SseProgressStream(CfgProgress progress) : progress_(std::move(progress)) {}

awaitable<std::optional<std::string>> SseProgressStream::next() {
    std::optional<std::string> frame;
    if (!progress_) co_return frame;
    std::optional<CfgProgressEvent> event = co_await progress_->next();
    // An upload with no entries comes here on its first pull and sends only the completed frame.
    if (!event) {
        progress_.reset();
        frame.emplace(COMPLETED_FRAME);
    } else if (auto* item = std::get_if<CfgProgressItem>(&*event)) {
        frame.emplace(progress_frame(*item));
    } else if (auto* error = std::get_if<vadu::BusError>(&*event)) {
        progress_.reset();  // no further write is queued
        frame.emplace(failed_frame(*error));
    } else {
        progress_.reset();
        frame.emplace(failed_frame(std::get<vadu_server::HandlerFailure>(*event)));
    }
    co_return frame;
}

SseProgressStream sse_progress_stream(CfgProgress progress) { return SseProgressStream(std::move(progress)); }

namespace {

awaitable<std::optional<std::string>> pull(std::shared_ptr<SseProgressStream> stream) {
    std::optional<std::string> frame = co_await stream->next();
    co_return frame;
}

}  // namespace

StreamReply sse_response(SseProgressStream stream) {
    // Each pull's coroutine takes its own share, so the stream outlives a suspended pull even when
    // the callable is destroyed first.
    auto shared = std::make_shared<SseProgressStream>(std::move(stream));
    return event_stream_reply([shared] { return pull(shared); });
}

}  // namespace vadu_server::http
