#pragma once
// vadu-studio with real windows on the X display of the test (run under `xvfb-run -a`), watched
// through the control channel and the X tools (xwininfo, xprop, xdotool, ImageMagick's import).
//
//   start({"dev"});                    // the program, graphical, in the test's folder
//   const std::string xid = mapped_window();
//   eval("return document.title");     // {"ok": value} or {"error": text}
//   page_invoke("plugin:os|os_type", {}) == "linux";

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "program.hpp"

namespace shell_test {

inline const std::string kShutdown = "VADU Studio shutting down. Exit code: ";

// What a tool prints on stdout; the command is the test's own text, never outside input.
inline std::string run_tool(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char chunk[4096];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) out.append(chunk, n);
        ::pclose(pipe);
    }
    return out;
}

// Asks `command` again until its output satisfies `good` (a minute at most, which only catches a hang); the last output.
inline std::string tool_until(const std::string& command, const std::function<bool(const std::string&)>& good) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::string out = run_tool(command);
    while (!good(out) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        out = run_tool(command);
    }
    return out;
}

inline bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The number after `key` in xwininfo's output ("Width: 600"); -1 when absent.
inline int xwininfo_value(const std::string& info, const std::string& key) {
    const auto at = info.find(key);
    return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + key.size());
}

class RealWindow : public ::testing::Test {
protected:
    void start(std::vector<std::string> args, ProgramOptions options = {}) {
        options.env.emplace("VADU_STUDIO_HEADLESS", "0");
        if (options.cwd.empty()) options.cwd = dir_.path;
        program_ = std::make_unique<Program>(std::move(args), std::move(options));
    }

    // The next control line (kept ones first); null after 10 s or at the channel's end.
    nlohmann::json next() {
        nlohmann::json value;
        if (!kept_.empty()) {
            value = std::move(kept_.front());
            kept_.pop_front();
        } else {
            const std::string line = program_->control_line();
            value = line.empty() ? nlohmann::json(nullptr) : nlohmann::json::parse(line, nullptr, false);
        }
        if (value.is_object() && value.value("event", "") == "page-load" && value.value("phase", "") == "finished") {
            loaded_ = true;
        }
        if (value.is_object() && value.value("event", "") == "window-mapped") mapped_after_load_ = loaded_;
        return value;
    }

    // The events up to (and with) the first `name`; that line in `last`.
    std::vector<std::string> events_until(const std::string& name, nlohmann::json& last) {
        std::vector<std::string> seen;
        for (;;) {
            last = next();
            if (last.is_null()) return seen;
            seen.push_back(last.value("event", ""));
            if (seen.back() == name) return seen;
        }
    }

    nlohmann::json event(const std::string& name) {
        nlohmann::json last;
        events_until(name, last);
        return last;
    }

    // Runs `script` as the body of an async function in the page of `label`: {"ok": value} or
    // {"error": text}. Other lines that come meanwhile wait for next().
    nlohmann::json eval(const std::string& script, const std::string& label = "1") {
        const int id = ++id_;
        program_->send(nlohmann::json{{"op", "eval"}, {"id", id}, {"label", label}, {"script", script}}.dump());
        std::deque<nlohmann::json> others;
        for (;;) {
            const std::string text = program_->control_line();
            if (text.empty()) {
                kept_.insert(kept_.end(), others.begin(), others.end());
                return nlohmann::json{{"error", "no answer"}};
            }
            auto line = nlohmann::json::parse(text, nullptr, false);
            if (line.is_object() && line.value("event", "") == "eval-answer" && line["id"] == id) {
                kept_.insert(kept_.end(), others.begin(), others.end());
                return line;
            }
            others.push_back(std::move(line));
        }
    }

    // The value that `script` returns (null with a test failure when it throws).
    nlohmann::json eval_ok(const std::string& script) {
        const nlohmann::json answer = eval(script);
        EXPECT_TRUE(answer.contains("ok")) << answer;
        return answer.contains("ok") ? answer["ok"] : nlohmann::json(nullptr);
    }

    // The answer of one bridge call made by the page: its value or {"err": text}.
    nlohmann::json page_invoke(const std::string& command, const nlohmann::json& payload,
                               const std::string& label = "1") {
        const nlohmann::json answer =
            eval("try { return {ok: await window.__VADU__.invoke(" + nlohmann::json(command).dump() + ", " +
                     payload.dump() + ")}; } catch (e) { return {err: String(e)}; }",
                 label);
        if (!answer.contains("ok")) return answer;
        const nlohmann::json& settled = answer["ok"];
        return settled.contains("ok") ? settled["ok"] : settled;
    }

    // Waits for window 1 on screen; its X window id.
    std::string mapped_window() {
        const nlohmann::json mapped = event("window-mapped");
        EXPECT_FALSE(mapped.is_null()) << "never mapped";
        if (mapped.is_null()) return {};
        EXPECT_TRUE(mapped_after_load_) << "on screen before its page had loaded";
        return std::to_string(mapped.value("xid", std::uint64_t{0}));
    }

    // Waits for the page's chrome to have started (it sets closable once at its start).
    void chrome_started() {
        const nlohmann::json own = event("closable");
        ASSERT_EQ(own.value("closable", false), true) << own;
    }

    // Window 1 once its page's chrome has started, checked on the display: its inner size, the
    // minimum size of its hints ("560 by 460") and the window manager's functions ("0x11"),
    // without decorations. Its X window id; empty when it never showed.
    std::string mapped_as(int width, int height, const std::string& minimum, const std::string& functions) {
        const std::string xid = mapped_window();
        if (xid.empty()) return xid;
        chrome_started();
        const std::string info = run_tool("xwininfo -id " + xid);
        EXPECT_EQ(xwininfo_value(info, "Width: "), width) << info;
        EXPECT_EQ(xwininfo_value(info, "Height: "), height) << info;
        const std::string normal = run_tool("xprop -id " + xid + " WM_NORMAL_HINTS");
        EXPECT_TRUE(has(normal, "program specified minimum size: " + minimum + "\n")) << normal;
        const std::string motif = run_tool("xprop -id " + xid + " _MOTIF_WM_HINTS");
        EXPECT_TRUE(has(motif, "= 0x3, " + functions + ", 0x0,")) << motif;
        return xid;
    }

    TempDir dir_;
    std::unique_ptr<Program> program_;
    std::deque<nlohmann::json> kept_;
    int id_ = 0;
    bool loaded_ = false;
    bool mapped_after_load_ = false;
};

}  // namespace shell_test
