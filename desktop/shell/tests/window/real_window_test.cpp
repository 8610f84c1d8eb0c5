// vadu-studio with real windows on the X display of the test (run under `xvfb-run -a`): the page
// from the embedded table, the bridge, the shell's commands, the window's sizes, hints, colour,
// title and icon, the page's window operations and the close rules.

#include <csignal>
#include <spawn.h>

#include "dff_form.hpp"
#include "real_window.hpp"

using namespace shell_test;
using nlohmann::json;

namespace {

// A DFF window of 600 x 400.
class DffWindow : public RealWindow {
protected:
    DffWindow() {
        dir_.put("damper.dff", dff_form(600, 400));
        start({"damper.dff"});
    }
};

// The first window manager on the display, for the whole test: maximise and minimise need one.
class WindowManager {
public:
    WindowManager() {
        char* argv[] = {const_cast<char*>("openbox"), const_cast<char*>("--sm-disable"), nullptr};
        posix_spawn_file_actions_t quiet;  // it complains of a menu file it does not need
        posix_spawn_file_actions_init(&quiet);
        posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&pid_, "openbox", &quiet, nullptr, argv, environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&quiet);
        // It has taken the display once it names itself on the root window.
        tool_until("xprop -root _NET_SUPPORTING_WM_CHECK", [](const std::string& out) { return has(out, "window id"); });
    }
    ~WindowManager() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool running() const { return pid_ > 0 && has(run_tool("xprop -root _NET_SUPPORTING_WM_CHECK"), "window id"); }

private:
    pid_t pid_ = -1;
};

}  // namespace

TEST_F(DffWindow, MapsAfterItsPageLoadedUndecoratedAtTheSizeOfItsModeWithTheBridgeInPlace) {
    // No minimum of its own; the window manager's functions all but maximise (0x11).
    const std::string xid = mapped_as(600, 472, "0 by 0", "0x11");
    ASSERT_FALSE(xid.empty());
    EXPECT_TRUE(has(run_tool("xwininfo -id " + xid), "Map State: IsViewable"));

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

    // The title and the icon that the page sets reach the window.
    const std::string title = tool_until("xprop -id " + xid + " _NET_WM_NAME", [](const std::string& out) {
        return has(out, "\"DFF\"");
    });
    EXPECT_TRUE(has(title, "_NET_WM_NAME(UTF8_STRING) = \"DFF\"")) << title;
    // The icon of 64 x 64 pixels (GTK may add scaled copies after it).
    const std::string icon = tool_until("xprop -id " + xid + " _NET_WM_ICON", [](const std::string& out) {
        return has(out, "Icon (64 x 64):");
    });
    EXPECT_TRUE(has(icon, "_NET_WM_ICON(CARDINAL) = \tIcon (64 x 64):")) << icon.substr(0, 200);
}

TEST_F(DffWindow, ANotClosableWindowRefusesEveryCloseAndTheLastCloseEndsTheProgram) {
    ASSERT_FALSE(mapped_window().empty());
    chrome_started();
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

TEST_F(RealWindow, TheDeveloperWindowsSizeAndMinimumAndThePagesWindowOperationsReachTheWindowManager) {
    WindowManager manager;
    ASSERT_TRUE(manager.running()) << "openbox (scripts/deps) did not take the display";
    start({"dev"});
    // Maximisable: every function of the window manager.
    const std::string xid = mapped_as(1460, 800, "560 by 460", "0x1");
    ASSERT_FALSE(xid.empty());
    // The page's title is the window's.
    const json title = eval_ok("return document.title");
    ASSERT_TRUE(title.is_string());
    EXPECT_TRUE(has(tool_until("xprop -id " + xid + " _NET_WM_NAME", [&](const std::string& out) {
                        return has(out, json(title).dump());
                    }),
                    json(title).dump()));

    const std::string state = "xprop -id " + xid + " _NET_WM_STATE";
    const auto maximised = [](const std::string& out) { return has(out, "_NET_WM_STATE_MAXIMIZED_VERT"); };
    EXPECT_EQ(page_invoke("plugin:window|maximize", json::object()), nullptr);
    EXPECT_TRUE(maximised(tool_until(state, maximised)));
    EXPECT_EQ(eval_ok("for (let i = 0; i < 100; i++) { if (await window.__VADU__.invoke('plugin:window|is_maximized', {})) "
                      "return true; await new Promise((r) => setTimeout(r, 50)); } return false;"),
              true);
    EXPECT_EQ(page_invoke("plugin:window|unmaximize", json::object()), nullptr);
    EXPECT_FALSE(maximised(tool_until(state, [&](const std::string& out) { return !maximised(out); })));

    // Not closable: the close function goes from the hints, and comes back.
    EXPECT_EQ(page_invoke("plugin:window|set_closable", {{"closable", false}}), nullptr);
    EXPECT_TRUE(has(run_tool("xprop -id " + xid + " _MOTIF_WM_HINTS"), "= 0x3, 0x21, 0x0,"));
    EXPECT_EQ(page_invoke("plugin:window|set_closable", {{"closable", true}}), nullptr);
    EXPECT_TRUE(has(run_tool("xprop -id " + xid + " _MOTIF_WM_HINTS"), "= 0x3, 0x1, 0x0,"));

    // A drag on the page's title bar moves the window; a double click there maximises it.
    const std::string before = run_tool("xwininfo -id " + xid);
    const int x = xwininfo_value(before, "Absolute upper-left X: "), y = xwininfo_value(before, "Absolute upper-left Y: ");
    const std::string grab = std::to_string(x + 700) + " " + std::to_string(y + 24);
    const std::string drop = std::to_string(x + 800) + " " + std::to_string(y + 124);
    run_tool("xdotool mousemove --sync " + grab + " mousedown 1 sleep 0.5 mousemove --sync " + drop +
             " sleep 0.3 mouseup 1");
    const std::string after = tool_until("xwininfo -id " + xid, [&](const std::string& out) {
        return xwininfo_value(out, "Absolute upper-left X: ") >= x + 50;
    });
    EXPECT_GE(xwininfo_value(after, "Absolute upper-left X: "), x + 50) << before << after;
    EXPECT_GE(xwininfo_value(after, "Absolute upper-left Y: "), y + 50) << before << after;
    run_tool("xdotool sleep 0.5 click --repeat 2 --delay 100 1");
    EXPECT_TRUE(maximised(tool_until(state, maximised)));

    EXPECT_EQ(page_invoke("plugin:window|minimize", json::object()), nullptr);
    const auto iconic = [](const std::string& out) { return has(out, "window state: Iconic"); };
    EXPECT_TRUE(iconic(tool_until("xprop -id " + xid + " WM_STATE", iconic)));

    // A window that is not maximisable (a cfg window, opened by a second instance) stays as it is.
    dir_.put("valves.cfg", "P0001 1\n");
    EXPECT_EQ(Program({"valves.cfg"}, {.cwd = dir_.path}).wait().status, 0);
    const json cfg = event("window-mapped");
    ASSERT_EQ(cfg.value("label", ""), "2") << cfg;
    EXPECT_EQ(page_invoke("plugin:window|maximize", json::object(), "2"), nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(maximised(run_tool("xprop -id " + std::to_string(cfg.value("xid", 0)) + " _NET_WM_STATE")));
    EXPECT_EQ(page_invoke("plugin:window|is_maximized", json::object(), "2"), false);
}

TEST_F(RealWindow, ACfgWindowHasItsSizeAndBackgroundAndWindowCloseNFromAnotherInstanceClosesThatWindowThroughItsPage) {
    dir_.put("valves.cfg", "P0001 1\n");
    start({"valves.cfg"});
    // No minimum of its own; all functions but maximise.
    const std::string xid = mapped_as(512, 384, "0 by 0", "0x11");
    ASSERT_FALSE(xid.empty());

    // Where the page paints nothing, and before it paints, the view shows the window's colour.
    ASSERT_EQ(eval_ok("document.documentElement.style.setProperty('background', 'transparent', 'important');"
                      "document.body.style.setProperty('display', 'none', 'important');"
                      "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return true;"),
              true);
    const auto colour = [](const std::string& out) { return has(out, "srgb(47,48,47)"); };
    const std::string pixel = tool_until("import -window " + xid + " -crop 1x1+256+300 +repage txt:-", colour);
    EXPECT_TRUE(colour(pixel)) << pixel;

    // A second instance's commands, each ended with the first instance's answer.
    const auto forward = [&](std::vector<std::string> args) {
        Program second(std::move(args), {.cwd = dir_.path});
        const auto end = second.wait();
        EXPECT_EQ(end.status, 0) << end.err;
        return end.out;
    };
    EXPECT_EQ(forward({"valves.cfg"}), "2\n");
    EXPECT_EQ(event("window-mapped").value("label", ""), "2");

    // `window close 1` closes window 1 alone. Its page hears of the close first (a listener of
    // its own files a line in the frontend log), then its close chain destroys the window.
    ASSERT_EQ(eval_ok("window.__VADU__.listen('window:close-requested', () => { window.__VADU__.invoke('plugin:log|log', "
                      "{level: 3, message: 'close requested', location: 'close-test'}); }); return true;"),
              true);
    EXPECT_EQ(forward({"window", "close", "1"}), "");
    EXPECT_EQ(event("window-destroyed").value("label", ""), "1");
    EXPECT_EQ(forward({"window", "list"}), "[\"2\"]\n");
    EXPECT_EQ(forward({"window", "close", "2"}), "");
    EXPECT_EQ(event("window-destroyed").value("label", ""), "2");
    const auto end = program_->wait();
    EXPECT_EQ(end.status, 0) << end.err;
    EXPECT_TRUE(has(program_->log("frontend"), "[webview:close-test][INFO] close requested\n")) << program_->log("frontend");
    EXPECT_TRUE(has(program_->log("full"), kShutdown + "None")) << program_->log("full");
}
