// vadu-studio with real windows on the X display of the test (run under `xvfb-run -a`): the page
// from the embedded table, the bridge, the shell's commands, the window's sizes, hints, colour,
// title and icon, the page's window operations and the close rules.

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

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
        tool_until("xprop -root _NET_SUPPORTING_WM_CHECK",
                   [](const std::string& out) { return has(out, "window id"); });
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

// The engine's page processes among the descendants of `root` (those that have ended, not yet
// reaped, left out); with `started`, only those past the start of their own threads, which have
// reported themselves to the program by then.
std::vector<pid_t> page_processes(pid_t root, bool started = false) {
    struct Process {
        pid_t parent;
        std::string name;
        int threads;
    };
    std::map<pid_t, Process> processes;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        // Read with the system's calls: a process that ends between the open and the read fails
        // the read (ESRCH), which the standard streams throw for; it is skipped like one gone.
        std::string stat;
        if (const int fd = ::open((entry.path() / "stat").c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
            char buffer[1024];
            ssize_t n;
            while ((n = ::read(fd, buffer, sizeof buffer)) > 0) stat.append(buffer, static_cast<std::size_t>(n));
            ::close(fd);
            if (n < 0) continue;
        }
        const auto open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 4 > stat.size()) continue;
        if (stat[close + 2] == 'Z') continue;
        std::istringstream fields(stat.substr(close + 2));
        std::vector<std::string> field{std::istream_iterator<std::string>(fields),
                                       std::istream_iterator<std::string>()};
        if (field.size() < 18) continue;
        processes[std::stoi(pid)] = {std::stoi(field[1]), stat.substr(open + 1, close - open - 1),
                                     std::stoi(field[17])};
    }
    std::vector<pid_t> found, todo{root};
    while (!todo.empty()) {
        const pid_t parent = todo.back();
        todo.pop_back();
        for (const auto& [pid, process] : processes) {
            if (process.parent != parent) continue;
            todo.push_back(pid);
            if (process.name.starts_with("WebKitWebProces") && (!started || process.threads > 1)) found.push_back(pid);
        }
    }
    return found;
}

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

    // The page's policy is in force (no code from text), and the engine's own fetch from the
    // application's scheme reaches the local server on the loopback (not blocked as mixed content).
    const json engine = eval(
        "let evaluated; try { evaluated = eval('1 + 1'); } catch (e) { evaluated = e.name; }"
        "const answer = await fetch('http://" +
        config.value("serverAddress", "") +
        "/');"
        "return {evaluated, status: answer.status, policy: (await fetch(location.href)).headers"
        ".get('content-security-policy')};");
    ASSERT_TRUE(engine.contains("ok")) << engine;
    EXPECT_EQ(engine["ok"]["evaluated"], "EvalError") << engine;
    EXPECT_TRUE(engine["ok"]["status"].is_number()) << engine;
    EXPECT_EQ(engine["ok"]["policy"], "script-src 'self' 'unsafe-inline'") << engine;
    EXPECT_EQ(page_invoke("plugin:os|os_type", json::object()), "linux");
    EXPECT_EQ(page_invoke("plugin:window|inner_size", json::object()), json::parse(R"({"width":600,"height":472})"));
    // Outside the capability: a command it does not grant, a fetch away from the loopback.
    const json ungranted = page_invoke("plugin:window|set_fullscreen", {{"value", true}});
    EXPECT_NE(ungranted.value("err", "").find("not allowed"), std::string::npos) << ungranted;
    const json away = page_invoke("plugin:http|fetch", {{"rid", 1},
                                                        {"method", "GET"},
                                                        {"url", "https://app.example/"},
                                                        {"headers", json::array()},
                                                        {"body", nullptr}});
    EXPECT_NE(away.value("err", "").find("not allowed"), std::string::npos) << away;
    EXPECT_EQ(page_invoke("nothing_here", json::object()).value("err", ""), "Command nothing_here not found");

    // The title and the icon that the page sets reach the window.
    const std::string title =
        tool_until("xprop -id " + xid + " _NET_WM_NAME", [](const std::string& out) { return has(out, "\"DFF\""); });
    EXPECT_TRUE(has(title, "_NET_WM_NAME(UTF8_STRING) = \"DFF\"")) << title;
    // The icon of 64 x 64 pixels (GTK may add scaled copies after it).
    const std::string icon = tool_until("xprop -id " + xid + " _NET_WM_ICON",
                                        [](const std::string& out) { return has(out, "Icon (64 x 64):"); });
    EXPECT_TRUE(has(icon, "_NET_WM_ICON(CARDINAL) = \tIcon (64 x 64):")) << icon.substr(0, 200);
}

TEST_F(DffWindow, ANotClosableWindowRefusesEveryCloseAndTheLastCloseEndsTheProgram) {
    ASSERT_FALSE(mapped_window().empty());
    chrome_started();
    // The page would hear of a close request that got through.
    ASSERT_EQ(
        eval_ok(
            "window.heard = 0; window.__VADU__.listen('window:close-requested', () => window.heard++); return true;"),
        true);
    EXPECT_EQ(page_invoke("plugin:window|set_closable", {{"closable", false}}), nullptr);
    program_->send(R"({"op":"close","label":"1"})");                                   // the user
    EXPECT_EQ(page_invoke("plugin:window|close", json::object()), nullptr);            // the page
    const auto second = Program({"window", "close", "1"}, {.cwd = dir_.path}).wait();  // the command line
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.out, "");
    // Still there and answering, and the page heard of none of them.
    EXPECT_EQ(page_invoke("plugin:window|is_closable", json::object()), false);
    EXPECT_EQ(eval_ok("return window.heard;"), 0);

    EXPECT_EQ(page_invoke("plugin:window|set_closable", {{"closable", true}}), nullptr);
    program_->send(R"({"op":"close","label":"1"})");
    json destroyed;
    events_until("window-destroyed", destroyed);
    EXPECT_FALSE(destroyed.is_null());
    const auto end = program_->wait();
    EXPECT_EQ(end.status, 0) << end.err;
    const std::string full = program_->log("full");
    const std::string refused = "The close request of window 1 is refused: it is not closable";
    std::size_t refusals = 0;
    for (auto at = full.find(refused); at != std::string::npos; at = full.find(refused, at + 1)) ++refusals;
    EXPECT_EQ(refusals, 3u) << full;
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
    EXPECT_TRUE(has(tool_until("xprop -id " + xid + " _NET_WM_NAME",
                               [&](const std::string& out) { return has(out, json(title).dump()); }),
                    json(title).dump()));

    const std::string state = "xprop -id " + xid + " _NET_WM_STATE";
    const auto maximised = [](const std::string& out) { return has(out, "_NET_WM_STATE_MAXIMIZED_VERT"); };
    EXPECT_EQ(page_invoke("plugin:window|maximize", json::object()), nullptr);
    EXPECT_TRUE(maximised(tool_until(state, maximised)));
    EXPECT_EQ(
        eval_ok("for (let i = 0; i < 100; i++) { if (await window.__VADU__.invoke('plugin:window|is_maximized', {})) "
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
    const int x = xwininfo_value(before, "Absolute upper-left X: "),
              y = xwininfo_value(before, "Absolute upper-left Y: ");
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
    // A later window may take a view made ahead of it: its own page is still the first and only
    // one in its history.
    EXPECT_EQ(eval("return [history.length, location.href];", "2").value("ok", json()),
              (json{1, "vadu://localhost/index.html"}));

    // `window close 1` closes window 1 alone. Its page hears of the close first (a listener of
    // its own files a line in the frontend log), then its close chain destroys the window.
    ASSERT_EQ(
        eval_ok("window.__VADU__.listen('window:close-requested', () => { window.__VADU__.invoke('plugin:log|log', "
                "{level: 3, message: 'close requested', location: 'close-test'}); }); return true;"),
        true);
    EXPECT_EQ(forward({"window", "close", "1"}), "");
    EXPECT_EQ(event("window-destroyed").value("label", ""), "1");
    EXPECT_EQ(forward({"window", "list"}), "[\"2\"]\n");
    EXPECT_EQ(forward({"window", "close", "2"}), "");
    EXPECT_EQ(event("window-destroyed").value("label", ""), "2");
    const auto end = program_->wait();
    EXPECT_EQ(end.status, 0) << end.err;
    EXPECT_TRUE(has(program_->log("frontend"), "[webview:close-test][INFO] close requested\n"))
        << program_->log("frontend");
    EXPECT_TRUE(has(program_->log("full"), kShutdown + "None")) << program_->log("full");
}

// Windows opened one after another, each later one in the spare view made after a page loaded:
// each page its own (history, globals, session storage and load events), the second working on
// once the first has closed, one opened after that close, and one opened after all page
// processes ended, the spare's among them, which then gets a new spare; the last close ends the
// program.
TEST_F(RealWindow, LaterWindowsHaveTheirOwnPagesThroughTheFirstWindowsCloseAndTheEndOfThePageProcesses) {
    start({"dev"});
    ASSERT_FALSE(mapped_window().empty());
    chrome_started();
    ASSERT_EQ(eval_ok("window.mark = 'one'; sessionStorage.setItem('mark', 'one'); location.hash = '#/manager';"
                      "return history.length;"),
              2);
    const auto forward = [&](std::vector<std::string> args) {
        Program other(std::move(args), {.cwd = dir_.path});
        const auto end = other.wait();
        EXPECT_EQ(end.status, 0) << end.err;
        return end.out;
    };
    const auto page = [&](const std::string& label) {
        return eval(
                   "return [history.length, location.href.split('#')[0], typeof window.mark, "
                   "sessionStorage.getItem('mark')];",
                   label)
            .value("ok", json());
    };
    const json fresh = {1, "vadu://localhost/index.html", "undefined", nullptr};
    const auto open = [&](const std::string& label) {
        EXPECT_EQ(forward({"dev"}), label + "\n");
        EXPECT_EQ(event("window-mapped").value("label", ""), label);
        EXPECT_EQ(page(label), fresh) << "window " << label;
    };
    open("2");

    // A load in window 1 is reported for window 1 alone.
    ASSERT_EQ(eval_ok("setTimeout(() => location.reload(), 0); return true;"), true);
    for (json line = next();; line = next()) {
        ASSERT_FALSE(line.is_null()) << "no end of the load";
        if (line.value("event", "") != "page-load") continue;
        EXPECT_EQ(line.value("label", ""), "1") << line;
        if (line.value("phase", "") == "finished") break;
    }
    EXPECT_EQ(page("2"), fresh);

    EXPECT_EQ(forward({"window", "close", "1"}), "");
    EXPECT_EQ(event("window-destroyed").value("label", ""), "1");
    EXPECT_EQ(page("2"), fresh);
    EXPECT_EQ(page_invoke("plugin:window|is_closable", json::object(), "2"), true);
    open("3");

    // All page processes end, as in a crash, the spare's too (made once window 3's page had
    // loaded): the next window has a working page all the same, and its load makes a new spare.
    // They are killed once all three have started their threads: the engine ends the program
    // when a page process ends before it has reported its start.
    const auto wait_for = [&](const std::function<bool()>& reached, const std::function<void()>& step) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!reached() && std::chrono::steady_clock::now() < deadline) {
            step();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return reached();
    };
    const auto ended = [&] {
        const std::string log = program_->log("full");
        return has(log, "The page process of window 3 ended") && has(log, "The page process of the spare view ended");
    };
    ASSERT_TRUE(wait_for([&] { return page_processes(program_->pid(), true).size() == 3; }, [] {}))
        << "windows 2 and 3 and the spare";
    for (const pid_t pid : page_processes(program_->pid())) ::kill(pid, SIGKILL);
    ASSERT_TRUE(wait_for(ended, [] {})) << program_->log("full");
    open("4");
    EXPECT_EQ(page_invoke("plugin:window|is_closable", json::object(), "4"), true);
    EXPECT_TRUE(wait_for([&] { return page_processes(program_->pid()).size() == 2; }, [] {}))
        << "window 4 and a new spare";

    for (const std::string label : {"2", "3", "4"}) {
        EXPECT_EQ(forward({"window", "close", label}), "");
        EXPECT_EQ(event("window-destroyed").value("label", ""), label);
    }
    const auto end = program_->wait();
    EXPECT_EQ(end.status, 0) << end.err;
    EXPECT_TRUE(has(program_->log("full"), kShutdown + "None")) << program_->log("full");
}

// Every command of the IPC router and of the plugins as the page gets its answer, with the
// refusals of each; the window's resize event; the engine's own shortcuts and context menu kept
// from the page; a drawn test page on screen as drawn; a destroy that ends the program.
TEST_F(DffWindow, APageRoundTripsTheCommandsOfTheRouterAndThePluginsAndIsShownAsItDraws) {
    const std::string xid = mapped_window();
    ASSERT_FALSE(xid.empty());
    chrome_started();
    const std::string form = (dir_.path / "damper.dff").string();
    const std::string notes = (dir_.path / "notes.txt").string();
    const std::string not_a_form = dir_.put("notes.dff", "not a form").string();
    const fs::path resources = fs::path(studio_bin()).parent_path() / "resources";
    const std::string icon = (resources / "default_icon.png").string();
    ASSERT_TRUE(fs::exists(icon)) << icon;

    const json tree = page_invoke("vadurpc:get_dff_json", {{"file", form}});
    EXPECT_TRUE(tree.is_object() && has(tree.dump(), R"("Caption":"Damper")")) << tree;
    const auto err = [](const std::string& text) { return json{{"err", text}}; };
    struct Case {
        std::string command;
        json args;
        json answer;  // the value, or {"err": text}
    };
    const std::vector<Case> cases = {
        {"vadurpc:get_dff_json", {{"file", not_a_form}}, err("Failed to convert DFF: Dff parse error")},
        {"vadurpc:get_dff_json", json::object(),
         err("invalid args `file` for command `get_dff_json`: missing required key file")},
        {"vadurpc:get_nothing", json::object(), err("message `vadurpc:get_nothing` not found")},
        {"plugin:fs|write_text_file", {{"path", notes}, {"contents", "Ventil \xC3\xA4\n"}}, nullptr},
        {"plugin:fs|read_text_file", {{"path", notes}}, "Ventil \xC3\xA4\n"},
        {"plugin:fs|read_file", {{"path", notes}}, "VmVudGlsIMOkCg=="},
        {"plugin:fs|read_file", {{"path", notes + ".gone"}}, err("No such file or directory (os error 2)")},
        {"plugin:fs|read_text_file",
         {{"path", "notes.txt"}},
         err("plugin:fs|read_text_file not allowed: outside the command's scope (notes.txt)")},
        {"plugin:path|resolve_directory", {{"directory", "resource"}, {"path", "resources/default_icon.png"}}, icon},
        {"plugin:path|resolve_directory",
         {{"directory", "resource"}, {"path", "../default_icon.png"}},
         err("the path `../default_icon.png` leaves the resource directory")},
        {"plugin:window|set_title", {{"title", "Round trip"}}, nullptr},
        {"plugin:window|set_icon", {{"path", icon}}, nullptr},
        {"plugin:window|is_resizable", json::object(), true},
        {"plugin:window|is_maximizable", json::object(), false},
        {"plugin:window|is_closable", json::object(), true},
        {"plugin:window|toggle_maximize", json::object(), nullptr},
        {"plugin:window|is_maximized", json::object(), false},
        {"plugin:window|start_dragging", json::object(), nullptr},  // no button held: nothing moves
        {"plugin:log|log", {{"level", 4}, {"message", "round trip"}, {"location", "round-trip"}}, nullptr},
        {"plugin:http|fetch_cancel", {{"rid", 424242}}, nullptr},  // none such: nothing to end
        {"plugin:os|os_type", json::object(), "linux"},
        // Granted, but no plugin takes it: it reaches the router, which knows none such.
        {"plugin:shell|open", {{"path", "https://app.example/"}}, err("Command plugin:shell|open not found")},
        // Not granted: refused before any plugin sees it.
        {"plugin:fs|remove", {{"path", notes}}, err("plugin:fs|remove not allowed: command not allowed")},
    };
    for (const auto& c : cases) EXPECT_EQ(page_invoke(c.command, c.args), c.answer) << c.command << " " << c.args;
    const json bad_icon = page_invoke("plugin:window|set_icon", {{"path", notes}});
    EXPECT_TRUE(has(bad_icon.value("err", ""), "Failed to set the window icon: ")) << bad_icon;
    EXPECT_TRUE(has(tool_until("xprop -id " + xid + " _NET_WM_NAME",
                               [](const std::string& out) { return has(out, "\"Round trip\""); }),
                    "\"Round trip\""));

    // A resize from outside reaches the page as its event and its inner size.
    ASSERT_EQ(
        eval_ok(
            "window.sizes = []; window.__VADU__.listen('window:resized', (s) => window.sizes.push(s)); return true;"),
        true);
    run_tool("xdotool windowsize " + xid + " 700 500");
    EXPECT_EQ(eval_ok("for (let i = 0; i < 100 && !window.sizes.some((s) => s.width === 700); i++) "
                      "await new Promise((r) => setTimeout(r, 50)); return window.sizes.at(-1) ?? null;"),
              json::parse(R"({"width":700,"height":500})"));
    EXPECT_EQ(page_invoke("plugin:window|inner_size", json::object()), json::parse(R"({"width":700,"height":500})"));

    // Reload, find, print and inspector keys and the context menu, typed and clicked on the
    // display, reach the page with their default action taken away.
    ASSERT_EQ(
        eval_ok(
            "window.stayed = true; window.inputs = [];"
            "for (const type of ['keydown', 'contextmenu']) window.addEventListener(type, (e) => {"
            "  if (!['Control', 'Shift'].includes(e.key)) window.inputs.push([e.key ?? e.type, e.defaultPrevented]);"
            "}); return true;"),
        true);
    const std::string info = run_tool("xwininfo -id " + xid);
    const std::string inside = std::to_string(xwininfo_value(info, "Absolute upper-left X: ") + 300) + " " +
                               std::to_string(xwininfo_value(info, "Absolute upper-left Y: ") + 300);
    run_tool("xdotool windowfocus --sync " + xid + " mousemove --sync " + inside +
             " key F5 ctrl+r ctrl+f ctrl+p ctrl+shift+i F12 click 3");
    // The keys come in the order typed; the click takes the pointer's own road, so on a busy
    // machine its menu may reach the page before the last key.
    EXPECT_EQ(
        eval_ok("for (let i = 0; i < 100 && window.inputs.length < 7; i++) await new Promise((r) => setTimeout(r, 50));"
                "const menu = (i) => i[0] === 'contextmenu';"
                "return {stayed: window.stayed, keys: window.inputs.filter((i) => !menu(i)),"
                "        menus: window.inputs.filter(menu)};"),
        json::parse(R"({"stayed": true, "keys": [["F5", true], ["r", true], ["f", true], ["p", true],
                              ["I", true], ["F12", true]], "menus": [["contextmenu", true]]})"));

    // A test page of plain blocks on white, on screen exactly as the picture ImageMagick draws.
    ASSERT_EQ(eval_ok(R"JS(
const sheet = document.createElement("div");
sheet.style.cssText = "position: fixed; inset: 0; z-index: 2147483647; background: #ffffff; cursor: none";
for (const [left, top, width, height, colour] of [[20, 30, 100, 50, "#ff0000"], [200, 30, 80, 80, "#00ff00"],
                                                  [20, 200, 300, 10, "#0000ff"], [600, 400, 100, 100, "#2f302f"]]) {
  const block = document.createElement("div");
  block.style.cssText = `position: absolute; left: ${left}px; top: ${top}px; width: ${width}px; height: ${height}px; background: ${colour}`;
  sheet.append(block);
}
document.body.append(sheet);
await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
return true;)JS"),
              true);
    const fs::path expected = dir_.path / "expected.png", shown = dir_.path / "shown.png";
    run_tool(
        "convert -size 700x500 'xc:#ffffff' -fill '#ff0000' -draw 'rectangle 20,30 119,79' -fill '#00ff00' "
        "-draw 'rectangle 200,30 279,109' -fill '#0000ff' -draw 'rectangle 20,200 319,209' -fill '#2f302f' "
        "-draw 'rectangle 600,400 699,499' " +
        expected.string());
    const std::string crop = "700x500+" + std::to_string(xwininfo_value(info, "Absolute upper-left X: ")) + "+" +
                             std::to_string(xwininfo_value(info, "Absolute upper-left Y: "));
    // The number of pixels that differ (the screen may show the frame a little later).
    const std::string differing =
        tool_until("import -window root -crop " + crop + " +repage " + shown.string() + " && compare -metric AE " +
                       shown.string() + " " + expected.string() + " null: 2>&1",
                   [](const std::string& out) { return out == "0"; });
    EXPECT_EQ(differing, "0") << "see " << shown;

    // The page removes its window at once: no close request, and the program ends with it (it
    // may end before the script's own answer is out: none is awaited).
    program_->send(json{{"op", "eval"},
                        {"id", ++id_},
                        {"label", "1"},
                        {"script", "await window.__VADU__.invoke('plugin:window|destroy', {});"}}
                       .dump());
    json last;
    const auto seen = events_until("window-destroyed", last);
    EXPECT_FALSE(last.is_null());
    // No reload happened on the way.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "page-load"), 0) << nlohmann::json(seen);
    const auto end = program_->wait();
    EXPECT_EQ(end.status, 0) << end.err;
    EXPECT_TRUE(has(program_->log("frontend"), "[webview:round-trip][WARN] round trip\n")) << program_->log("frontend");
    EXPECT_TRUE(has(program_->log("full"), kShutdown + "None")) << program_->log("full");
}

// The first start, with nothing stored: the page's language follows the user's locale (the
// engine's languages come from it), English for the C locale. The developer window's first
// navigation button names the language.
struct LocaleCase {
    const char* lang;
    const char* button;    // the text of the first navigation button
    const char* frame;     // the first frame of the page that the window is served
    const char* minimise;  // the title bar's minimise button in that frame
};

class FirstStartLanguage : public RealWindow, public ::testing::WithParamInterface<LocaleCase> {};

TEST_P(FirstStartLanguage, FollowsTheLocale) {
    start({"dev"}, {.env = {{"LANG", GetParam().lang}, {"LANGUAGE", ""}, {"LC_ALL", ""}, {"LC_MESSAGES", ""}}});
    ASSERT_FALSE(mapped_window().empty());
    // The texts come once the page has set its translations up.
    const std::string find =
        "for (let i = 0; i < 100; i++) {"
        "  const b = document.querySelector('nav button')?.textContent.trim();"
        "  if (b === 'Open logs' || b === 'Öppna loggar') return b;"
        "  await new Promise((r) => setTimeout(r, 50));"
        "}"
        "return null;";
    json shown = nullptr;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (shown.is_null() && std::chrono::steady_clock::now() < deadline) shown = eval_ok(find);
    EXPECT_EQ(shown, GetParam().button) << "LANG=" << GetParam().lang << ", engine "
                                        << eval_ok("return navigator.languages;");
    // The page as the engine draws it before its script runs (read again through the page
    // scheme, parsed without its script): the window's first frame, in the locale's language.
    EXPECT_EQ(eval_ok("const html = await (await fetch(location.href.split('#')[0])).text();"
                      "const root = new DOMParser().parseFromString(html, 'text/html').getElementById('root');"
                      "return [root?.dataset.frame ?? null, root?.querySelector('header button[title]')?.title ?? null,"
                      "        !!root?.querySelector('main [data-testid=\"busy\"]')];"),
              (json{GetParam().frame, GetParam().minimise, true}));
}

INSTANTIATE_TEST_SUITE_P(Locales, FirstStartLanguage,
                         ::testing::Values(LocaleCase{"C.UTF-8", "Open logs", "dev.en", "Minimise"},
                                           LocaleCase{"en_GB.UTF-8", "Open logs", "dev.en", "Minimise"},
                                           LocaleCase{"sv_SE.UTF-8", "Öppna loggar", "dev.sv", "Minimera"}));
