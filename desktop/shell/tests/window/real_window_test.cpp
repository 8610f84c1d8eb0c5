// vadu-studio with real windows on the X display of the test (run under `xvfb-run -a`): the page
// from the embedded table, the bridge, the shell's commands and the close rules, watched through
// the control channel and the X tools.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "dff_form.hpp"
#include "program.hpp"

using namespace shell_test;
using nlohmann::json;

namespace {

const std::string kShutdown = "VADU Studio shutting down. Exit code: ";

std::string run_tool(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char chunk[4096];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) out.append(chunk, n);
        ::pclose(pipe);
    }
    return out;
}

// vadu-studio on the real display, opening one DFF file of 600 x 400.
class RealWindow : public ::testing::Test {
protected:
    RealWindow() {
        dir_.put("damper.dff", dff_form(600, 400));
        program_ = std::make_unique<Program>(std::vector<std::string>{"damper.dff"},
                                             ProgramOptions{.env = {{"VADU_STUDIO_HEADLESS", "0"}}, .cwd = dir_.path});
    }

    json next() {
        const std::string line = program_->control_line();
        json value = line.empty() ? json(nullptr) : json::parse(line, nullptr, false);
        if (value.is_object() && value.value("event", "") == "page-load" && value.value("phase", "") == "finished") {
            loaded_ = true;
        }
        if (value.is_object() && value.value("event", "") == "window-mapped") mapped_after_load_ = loaded_;
        return value;
    }

    // The events up to (and with) the first `name`; that line in `last`.
    std::vector<std::string> events_until(const std::string& name, json& last) {
        std::vector<std::string> seen;
        for (;;) {
            last = next();
            if (last.is_null()) return seen;
            seen.push_back(last.value("event", ""));
            if (seen.back() == name) return seen;
        }
    }

    // Runs `script` as the body of an async function in window 1's page: {"ok": value} or
    // {"error": text}.
    json eval(const std::string& script) {
        const int id = ++id_;
        program_->send(json{{"op", "eval"}, {"id", id}, {"label", "1"}, {"script", script}}.dump());
        for (;;) {
            json line = next();
            if (line.is_null()) return json{{"error", "no answer"}};
            if (line.value("event", "") == "eval-answer" && line["id"] == id) return line;
        }
    }

    // The answer of one bridge call made by the page: {"ok": value} or {"err": text}.
    json page_invoke(const std::string& command, const json& payload) {
        const json answer = eval("try { return {ok: await window.__VADU__.invoke(" + json(command).dump() + ", " +
                                 payload.dump() + ")}; } catch (e) { return {err: String(e)}; }");
        if (!answer.contains("ok")) return answer;
        const json& settled = answer["ok"];
        return settled.contains("ok") ? settled["ok"] : settled;
    }

    // Waits for window 1 on screen; its X window id.
    std::string mapped_window() {
        json mapped;
        events_until("window-mapped", mapped);
        EXPECT_FALSE(mapped.is_null()) << "never mapped";
        if (mapped.is_null()) return {};
        EXPECT_TRUE(mapped_after_load_) << "on screen before its page had loaded";
        return std::to_string(mapped.value("xid", std::uint64_t{0}));
    }

    TempDir dir_;
    std::unique_ptr<Program> program_;
    int id_ = 0;
    bool loaded_ = false;
    bool mapped_after_load_ = false;
};

}  // namespace

TEST_F(RealWindow, MapsAfterItsPageLoadedUndecoratedAtTheSizeOfItsModeWithTheBridgeInPlace) {
    const std::string xid = mapped_window();
    ASSERT_FALSE(xid.empty());

    const std::string info = run_tool("xwininfo -id " + xid);
    EXPECT_NE(info.find("Map State: IsViewable"), std::string::npos) << info;
    EXPECT_NE(info.find("Width: 600"), std::string::npos) << info;
    EXPECT_NE(info.find("Height: 472"), std::string::npos) << info;
    // The window manager's hints: functions all but maximise (0x11), no decorations (0x0).
    const std::string hints = run_tool("xprop -id " + xid + " _MOTIF_WM_HINTS");
    EXPECT_NE(hints.find("= 0x3, 0x11, 0x0,"), std::string::npos) << hints;

    // A secure page of the application's own scheme, with the bridge before any page script.
    const json page = eval(
        "return {secure: window.isSecureContext, uuid: typeof crypto.randomUUID === 'function' && "
        "crypto.randomUUID().length === 36, bridge: Object.isFrozen(window.__VADU__) && "
        "typeof window.__VADU__.invoke, origin: location.origin, scheme: location.protocol}");
    ASSERT_TRUE(page.contains("ok")) << page;
    EXPECT_EQ(page["ok"]["secure"], true) << page;
    EXPECT_EQ(page["ok"]["uuid"], true) << page;
    EXPECT_EQ(page["ok"]["bridge"], "function") << page;
    EXPECT_EQ(page["ok"]["scheme"], "vadu:") << page;

    // The IPC router, a plugin, the shell's own namespace, a refusal and an unknown command.
    const json config = page_invoke("vadurpc:get_startup_config", json::object());
    EXPECT_EQ(config.value("mode", ""), "configurable-dff") << config;
    EXPECT_EQ(page_invoke("plugin:os|os_type", json::object()), "linux");
    EXPECT_EQ(page_invoke("plugin:window|inner_size", json::object()), json::parse(R"({"width":600,"height":472})"));
    // Outside the capability: a command it does not grant, a fetch away from the loopback.
    const json ungranted = page_invoke("plugin:window|set_fullscreen", {{"value", true}});
    EXPECT_NE(ungranted.value("err", "").find("not allowed"), std::string::npos) << ungranted;
    const json away = page_invoke("plugin:http|fetch", {{"rid", 1}, {"method", "GET"}, {"url", "https://app.example/"},
                                                        {"headers", json::array()}, {"body", nullptr}});
    EXPECT_NE(away.value("err", "").find("not allowed"), std::string::npos) << away;
    EXPECT_EQ(page_invoke("nothing_here", json::object()).value("err", ""), "Command nothing_here not found");
}

TEST_F(RealWindow, ANotClosableWindowRefusesEveryCloseAndTheLastCloseEndsTheProgram) {
    ASSERT_FALSE(mapped_window().empty());
    json own;
    events_until("closable", own);  // the page's chrome sets it once at its start
    ASSERT_EQ(own.value("closable", false), true) << own;
    EXPECT_EQ(page_invoke("plugin:window|set_closable", {{"closable", false}}), nullptr);
    program_->send(R"({"op":"close","label":"1"})");   // the user
    EXPECT_EQ(page_invoke("plugin:window|close", json::object()), nullptr);  // the page
    // Still there and answering.
    EXPECT_EQ(page_invoke("plugin:window|is_closable", json::object()), false);

    EXPECT_EQ(page_invoke("plugin:window|set_closable", {{"closable", true}}), nullptr);
    program_->send(R"({"op":"close","label":"1"})");
    json destroyed;
    events_until("window-destroyed", destroyed);
    EXPECT_FALSE(destroyed.is_null());
    const auto end = program_->wait();
    EXPECT_EQ(end.status, 0) << end.err;
    const std::string full = program_->log("full");
    EXPECT_NE(full.find("The close request of window 1 is refused: it is not closable"), std::string::npos) << full;
    EXPECT_NE(full.find(kShutdown + "None"), std::string::npos) << full;
}
