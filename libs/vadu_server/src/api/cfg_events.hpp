#pragma once
// The server-sent events of a cfg upload (sse.hpp gives their answer).
//
// The answer is built before the first write is queued: 200, "content-type: text/event-stream",
// "content-encoding: identity", chunked. Each frame is one chunk:
//   "event: progress\ndata: {"progress":0.25,"write_successful":true}\n\n"  per answered write
//   "event: failed\ndata: <problem detail>\n\n"                             first bus error; the end
//   "event: completed\n\n"                                                  after the last write
// The writes are pulled: the next one is queued only when the server asks for the next frame,
// which it does once the last frame went to the socket. Dropping the stream (the client has
// gone) drops the progress mapper and the write stream with it, so nothing more is written.
//
// Ownership: the body (sse_response) owns SseProgressStream, which owns CfgProgress, which owns
// the CfgWriteStream with its list and queue handle.

#include <ostream>  // Boost 1.81 string_view needs it before any Boost header

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <boost/beast/http/fields.hpp>

#include "runtime/asio.hpp"
#include "vadu/errors.hpp"
#include "vadu_handler/cfg_stream.hpp"
#include "http/reply.hpp"

namespace vadu_server::http {

inline constexpr std::string_view COMPLETED_FRAME = "event: completed\n\n";

// One answered write: the fraction of the upload done and the write's verdict.
struct CfgProgressItem {
    double progress = 0;
    bool write_successful = false;
};

using CfgProgressEvent = std::variant<CfgProgressItem, vadu::BusError, vadu_server::HandlerFailure>;

// Maps each item of a write stream to a progress item (n / total after the n-th result) and
// passes bus errors and handler failures on.
class CfgProgress {
public:
    CfgProgress(CfgWriteStream stream, std::size_t total);
    // The next event, or nullopt when the write stream has ended.
    runtime::awaitable<std::optional<CfgProgressEvent>> next();

private:
    CfgWriteStream stream_;
    std::size_t total_;
    std::size_t done_ = 0;
};

CfgProgress cfg_progress(CfgWriteStream stream, std::size_t total);

// {"progress":0.25,"write_successful":true}: keys in order, the fraction in its shortest
// round-trip form.
std::string progress_json(const CfgProgressItem& item);
std::string progress_frame(const CfgProgressItem& item);
std::string failed_frame(vadu::BusError error);
// The handler could not be reached: the failed frame carries the case's text as a JSON string,
// as the plain answer's body does.
std::string failed_frame(vadu_server::HandlerFailure failure);

// The frames of one upload; after a failed or the completed frame it yields nothing.
class SseProgressStream {
public:
    explicit SseProgressStream(CfgProgress progress);
    runtime::awaitable<std::optional<std::string>> next();
    bool ended() const noexcept { return !progress_; }

private:
    std::optional<CfgProgress> progress_;
};

SseProgressStream sse_progress_stream(CfgProgress progress);

// The event answer over the stream.
StreamReply sse_response(SseProgressStream stream);

}  // namespace vadu_server::http
