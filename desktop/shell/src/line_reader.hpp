#pragma once
// Lines from a stream socket, read through an 8192-byte buffer, each at most `limit` bytes
// long (its line feed not counted), so that memory stays bounded whatever a client sends.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "runtime/asio.hpp"

namespace desktop_shell {

struct ReadLine {
    enum class Status : std::uint8_t {
        Line,     // `text` without its line feed; the last line may end at the end of the stream
        End,      // the stream ended after the last line
        TooLong,  // the line goes on past the limit
        Failed,   // the read failed with `error`
    };
    Status status = Status::End;
    std::string text;
    bool line_feed = false;  // the line ended with a line feed (not at the end of the stream)
    runtime::error_code error;
};

template <class Stream>
class LineReader {
public:
    LineReader(Stream& stream, std::size_t limit) : stream_(stream), limit_(limit) {}

    runtime::awaitable<ReadLine> next() {
        for (;;) {
            if (const auto end = pending_.find('\n', scanned_); end != std::string::npos) {
                scanned_ = 0;
                if (end > limit_) co_return made(ReadLine::Status::TooLong);
                ReadLine line = made(ReadLine::Status::Line, pending_.substr(0, end), true);
                pending_.erase(0, end + 1);
                co_return line;
            }
            scanned_ = pending_.size();
            if (pending_.size() > limit_) co_return made(ReadLine::Status::TooLong);
            if (ended_) {
                if (pending_.empty()) co_return made(ReadLine::Status::End);
                scanned_ = 0;
                co_return made(ReadLine::Status::Line, std::exchange(pending_, {}));
            }
            auto reading = stream_.async_read_some(runtime::asio::buffer(chunk_),
                                                   runtime::asio::as_tuple(runtime::asio::use_awaitable));
            auto [ec, n] = co_await std::move(reading);
            if (ec == runtime::asio::error::eof) {
                ended_ = true;
            } else if (ec) {
                co_return made(ReadLine::Status::Failed, {}, false, ec);
            }
            pending_.append(chunk_, n);
        }
    }

private:
    static ReadLine made(ReadLine::Status status, std::string text = {}, bool line_feed = false,
                         runtime::error_code error = {}) {
        ReadLine line;
        line.status = status;
        line.text = std::move(text);
        line.line_feed = line_feed;
        line.error = error;
        return line;
    }

    Stream& stream_;
    std::size_t limit_;
    std::string pending_;      // read but not yet handed out
    std::size_t scanned_ = 0;  // bytes of pending_ known to hold no line feed
    bool ended_ = false;
    char chunk_[8192];
};

}  // namespace desktop_shell
