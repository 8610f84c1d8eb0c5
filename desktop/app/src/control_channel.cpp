/*
 * Exchanges newline-terminated JSON with a test over a socket descriptor that the channel owns.
 * Outgoing events are built as ordered objects, turned to text and written under one mutex, so
 * threads may send freely. Incoming bytes are gathered on a detached thread, which cuts them into
 * lines and passes each object to a callback there. With a negative descriptor nothing is sent or
 * read.
 */
#include "control_channel.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "text/json_text.hpp"

namespace desktop_app::detail {

using nlohmann::ordered_json;

ControlChannel::ControlChannel(int fd) : fd_(fd) {
    if (fd_ >= 0) ::fcntl(fd_, F_SETFD, FD_CLOEXEC);
}

ControlChannel::~ControlChannel() {
    if (fd_ >= 0) ::close(fd_);
}

void ControlChannel::send(const ordered_json& line) {
    if (fd_ >= 0) send_text(text::json_text(line));
}

// The lock covers the whole loop, so lines of two threads never mix. After a short send the loop
// goes on with the remainder: 60 of 100 bytes sent leaves 40 for the next turn. An error other
// than EINTR drops the rest.
void ControlChannel::send_text(std::string text) {
    if (fd_ < 0) return;
    text += '\n';
    std::lock_guard lock(send_mutex_);
    std::string_view rest = text;
    while (!rest.empty()) {
        // Without MSG_NOSIGNAL a peer that has closed its end could kill the process with SIGPIPE.
        const ssize_t n = ::send(fd_, rest.data(), rest.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
}

void ControlChannel::start_reader(const std::shared_ptr<ControlChannel>& self,
                                  std::function<void(nlohmann::json)> on_request) {
    if (!self->active()) return;
    // The process may end first; the thread holds the channel until then.
    std::thread([self, on_request = std::move(on_request)] {
        std::string buffer;
        char chunk[4096];
        for (;;) {
            const ssize_t n = ::read(self->fd_, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            buffer.append(chunk, static_cast<std::size_t>(n));
            // One read may bring several lines or part of one; an unfinished tail stays in the
            // buffer until its newline arrives.
            for (std::size_t end; (end = buffer.find('\n')) != std::string::npos;) {
                auto request = nlohmann::json::parse(std::string_view(buffer).substr(0, end), nullptr, false);
                buffer.erase(0, end + 1);
                if (request.is_object()) on_request(std::move(request));
            }
        }
    }).detach();
}

// Makes the blocked read() return 0, so the thread lets go of the channel; sending still works,
// and the destructor closes the descriptor.
void ControlChannel::shutdown_reading() {
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RD);
}

ordered_json window_event(std::string_view name, std::string_view label) {
    ordered_json line = ordered_json::object();
    line["event"] = name;
    line["label"] = label;
    return line;
}

namespace {
ordered_json size_json(const std::optional<LogicalSize>& size) {
    if (!size) return nullptr;
    return ordered_json::array({size->width, size->height});
}
}  // namespace

ordered_json window_created_event(const WindowOptions& options) {
    ordered_json line = window_event("window-created", options.label);
    line["page"] = options.page;
    line["inner_size"] = size_json(options.inner_size);
    line["min_inner_size"] = size_json(options.min_inner_size);
    line["resizable"] = options.resizable;
    line["maximizable"] = options.maximizable;
    line["decorations"] = options.decorations;
    line["centered"] = options.centered;
    line["prevent_overflow_margin"] =
        options.prevent_overflow_margin ? ordered_json(*options.prevent_overflow_margin) : ordered_json(nullptr);
    line["visible"] = options.visible;
    line["background"] = options.background ? ordered_json::array({options.background->r, options.background->g,
                                                                   options.background->b, options.background->a})
                                            : ordered_json(nullptr);
    return line;
}

// Joined as text, so `*answer` must already be JSON without a raw newline: id 7 with answer `2`
// gives `{"event":"invoke-answer","id":7,"ok":2}`. An error is plain text and gets quoted here.
std::string answer_line(std::string_view event, const nlohmann::json& id,
                        const errors::Result<std::string, std::string>& answer) {
    std::string line = R"({"event":")" + std::string(event) + R"(","id":)" + text::json_text(id);
    if (answer) line += R"(,"ok":)" + *answer;  // the answer's own text, unchanged
    else line += R"(,"error":)" + text::json_text(nlohmann::json(answer.error()));
    return line + "}";
}

}  // namespace desktop_app::detail
