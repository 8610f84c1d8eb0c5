#pragma once
// The test control channel of both backends: a connected stream socket (handed over as
// BackendOptions::control_fd) on which the backend writes one JSON line per window event and
// reads a test's requests, one JSON line each.
//
//   out {"event":"window-created","label":"1","page":"index.html","inner_size":[600.0,472.0],
//        "min_inner_size":null,"resizable":true,"maximizable":false,"decorations":false,
//        "centered":true,"prevent_overflow_margin":0.0,"visible":false,"background":[47,48,47,255]}
//   out {"event":"page-load","label":"1","phase":"started"} (then "finished")
//   out {"event":"window-shown","label":"1"}, {"event":"window-focused","label":"1"},
//       {"event":"window-destroyed","label":"1"}
//   out {"event":"window-mapped","label":"1","xid":123}     the window is on screen (X11)
//   out {"event":"title","label":"1","title":"..."}, {"event":"icon","label":"1","path":"..."},
//       {"event":"maximize","label":"1"} (also "unmaximize", "minimize", "start-dragging") (headless)
//   out {"event":"closable","label":"1","closable":false}
//   out {"event":"page-event","label":"1","name":"window:resized","payload":{...}}  (headless)
//   out {"event":"dialog","id":1,"label":"1","dialog":{...}}  a dialog waits for its answer
//   in  {"op":"dialog-answer","id":1,"answer":<index, [paths] or null>}
//   in  {"op":"close","label":"1"}              the user's close request
//   in  {"op":"invoke","id":7,"label":"1","command":"...","args":{...}}   a page call
//   out {"event":"invoke-answer","id":7,"ok":<value>} or {"event":"invoke-answer","id":7,"error":"..."}
//       (<value> is the answer's JSON text exactly as a page would get it)
//   in  {"op":"eval","id":8,"label":"1","script":"return 1 + 1;"}   (graphical backend) runs the
//       script as the body of an async function in the page
//   out {"event":"eval-answer","id":8,"ok":<value>} or {"event":"eval-answer","id":8,"error":"..."}
//   in  {"op":"hold-scripts","hold":true}     (graphical backend) the windows built from now on
//       (until "hold":false) get their pages' scripts only once released, to show what a page
//       draws before its script runs; answered with {"event":"hold-scripts","hold":true}
//   out {"event":"script-held","label":"1","path":"/assets/index-1a2b.js"}   a request held
//   in  {"op":"release-scripts","label":"1"}    serves the window's held scripts, holds no more
//   out {"event":"opened","path":"/abs/path"}, {"event":"opened-url","url":"..."}   (headless)
//
// Lines that do not read as a request are ignored; a request for a window that is not there
// is ignored too (an invoke or eval is answered with an error).

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "desktop_app/app.hpp"

namespace desktop_app::detail {

class ControlChannel {
public:
    // Takes `fd` over (close-on-exec set); -1: no channel, every send does nothing.
    explicit ControlChannel(int fd);
    ~ControlChannel();
    ControlChannel(const ControlChannel&) = delete;
    ControlChannel& operator=(const ControlChannel&) = delete;

    bool active() const noexcept { return fd_ >= 0; }

    // Any thread.
    void send(const nlohmann::ordered_json& line);
    void send_text(std::string text);  // one line of JSON text

    // Reads requests on a thread of its own and hands each JSON object to `on_request` there;
    // ends when either end is shut. The reader keeps `self` alive.
    static void start_reader(const std::shared_ptr<ControlChannel>& self,
                             std::function<void(nlohmann::json)> on_request);
    // Ends the reader (the peer may go on writing into nothing).
    void shutdown_reading();

private:
    const int fd_;
    std::mutex send_mutex_;
};

nlohmann::ordered_json window_event(std::string_view name, std::string_view label);
// The "window-created" line of a window's options.
nlohmann::ordered_json window_created_event(const WindowOptions& options);
// The answer line of an invoke or eval request.
std::string answer_line(std::string_view event, const nlohmann::json& id,
                        const errors::Result<std::string, std::string>& answer);

}  // namespace desktop_app::detail
