// The whole program as a user meets it, in real windows on the X display of the test (run under
// `xvfb-run -a`): vadu-studio opens every window mode from the command line against the bus
// simulator's gateway, one instance and forwarded invocations, and each window does its main job
// through the real engine and the real local server. The pages are watched through the control
// channel (eval in a page, the window events), the bus through the simulator's wire log. A
// screenshot of every window is kept in $VADU_ARTIFACT_DIR (default: ./artifacts).
//
// The tests run in their order and share one program run: dff (the first instance), then cfg,
// log (over the gateway, then over the simulator's serial pty), modbus-helper,
// velmora-configurator and dev forwarded to it, then `window list`, `window close` and the end
// of the program with its last window.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "real_window.hpp"
#include "vadu_testing/sim_process.hpp"

using namespace shell_test;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// The source tree, for the fixtures of the simulated bus.
fs::path source_dir() { return test_setting("VADU_SOURCE_DIR"); }

fs::path artifact_dir() {
    const char* dir = std::getenv("VADU_ARTIFACT_DIR");
    fs::path path = dir && *dir ? fs::path(dir) : fs::current_path() / "artifacts";
    fs::create_directories(path);
    return path;
}

// The simulated bus: the DFF form's module 00:01, an IOD module 00:03 with a three-entry event
// log (its EEPROM: the ring at 200, 80 words long, entries at 200, 208 and 216), and a central
// unit whose EEPROM holds the editor's worked example project "Demo" (encoded by the web
// interface's own encoder: e2e/fixtures/central/make-demo-eeprom.ts).
json bus_config() {
    const auto fixture = [](const char* name) { return json::parse(read_file(source_dir() / "e2e/fixtures" / name)); };
    return {{"modules",
             {{{"addr", "00:01"}, {"model", "DMA"}, {"version", "3.86"}, {"ram", {{"1", 0x1234}, {"2", 4}, {"3", 77}}}},
              {{"addr", "00:03"}, {"type_text", "IOD V1.02"}, {"eeprom", fixture("log/event-log-eeprom.json")}}}},
            {"central",
             {{"addr", "00:60"}, {"type_text", "CTR V2.12.0"}, {"eeprom", fixture("central/demo-eeprom.json")}}}};
}

// The page the window is served, read again through the page scheme and parsed without running
// its script: the first frame that its root holds.
const std::string kFirstFrame = R"(
const html = await (await fetch(location.href.split('#')[0])).text();
const root = new DOMParser().parseFromString(html, 'text/html').getElementById('root');
return [root?.dataset.frame ?? null, !!root?.querySelector('header [data-testid="window-title"]'),
        !!root?.querySelector('main [data-testid="busy"]')];
)";

// Small helpers of the page scripts.
const std::string kPageHelpers = R"(
const q = (s) => document.querySelector(s);
const all = (s) => [...document.querySelectorAll(s)];
const byText = (s, text) => all(s).find((e) => e.textContent.trim() === text);
const tick = () => new Promise((r) => setTimeout(r, 50));
)";

struct WindowSeen {
    std::uint64_t xid = 0;
    bool destroyed = false;
};

// One program run with its simulator, shared by the tests in their order.
struct Session {
    TempDir dir;
    vadu_testing::SimProcess sim{bus_config(), {"--gateway", "--serial"}};
    std::unique_ptr<Program> studio;
    std::map<std::string, WindowSeen> windows;
    std::vector<json> dialogs;
    fs::path artifacts = artifact_dir();
    int eval_id = 0;

    // The display of the test; the pages in English (the engine takes its language from LANG).
    static ProgramOptions real_display() { return {.env = {{"VADU_STUDIO_HEADLESS", "0"}, {"LANG", "en_US.UTF-8"}}}; }

    std::vector<std::string> unit_args(const std::string& addr) const {
        return {"--net", sim.gateway(), "--vadu-addr", addr};
    }

    // Records one control line (`limit` at most); null when none came.
    json pump(std::chrono::milliseconds limit = std::chrono::minutes(1)) {
        const std::string line = studio->control_line(limit);
        json event = line.empty() ? json(nullptr) : json::parse(line, nullptr, false);
        if (!event.is_object()) return nullptr;
        const std::string name = event.value("event", "");
        const std::string label = event.value("label", "");
        if (name == "window-mapped") windows[label].xid = event.value("xid", std::uint64_t{0});
        if (name == "window-destroyed") windows[label].destroyed = true;
        if (name == "dialog") dialogs.push_back(event);
        return event;
    }

    // Until `done` holds, with the control lines recorded meanwhile. `done` may ask another peer
    // (the simulator) than the control channel, so it is asked again at least every quarter of a
    // second, not only when a line comes.
    bool wait_for(const std::function<bool()>& done, std::chrono::seconds limit = 30s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            pump(250ms);
        }
        return true;
    }

    // Runs `script` (with the helpers) in a page: {"ok": value} or {"error": text}.
    json eval(const std::string& label, const std::string& script) {
        const int id = ++eval_id;
        studio->send(json{{"op", "eval"}, {"id", id}, {"label", label}, {"script", kPageHelpers + script}}.dump());
        for (int quiet = 0; quiet < 3;) {
            const json line = pump();
            if (line.is_null()) {
                ++quiet;
                continue;
            }
            if (line.value("event", "") == "eval-answer" && line.value("id", 0) == id) return line;
        }
        return {{"error", "no answer"}};
    }

    // The first frame in the page that the window is served, as the engine draws it before the
    // page's script runs: [the frame's name ("dff.en"), a title bar in it, the view's busy line].
    json first_frame(const std::string& label) {
        const json answer = eval(label, kFirstFrame);
        return answer.contains("ok") ? answer["ok"] : answer;
    }

    // Evaluates `script` until it gives `expected` (20 s at most); the last value.
    json poll(const std::string& label, const std::string& script, const json& expected,
              std::chrono::seconds limit = 20s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        json value;
        for (;;) {
            const json answer = eval(label, script);
            value = answer.contains("ok") ? answer["ok"] : answer;
            if (value == expected || std::chrono::steady_clock::now() > deadline) return value;
            std::this_thread::sleep_for(100ms);
        }
    }

    // The wire log's requests to a module (carried in gateway command "27") of a kind.
    std::vector<json> bus_requests(const std::string& addr, const std::string& req) {
        std::vector<json> found;
        for (const json& e : sim.wire_log()) {
            if (e.value("side", "") == "gateway" && e.value("dir", "") == "in" && e.value("cmd", "") == "27" &&
                e.value("addr", "") == addr && e.value("req", "") == req) {
                found.push_back(e);
            }
        }
        return found;
    }

    // A second invocation of the program, forwarded to the running one.
    Ended invoke(std::vector<std::string> args) {
        Program forwarded(std::move(args), real_display());
        return forwarded.wait();
    }

    // Opens a window from the command line; its label once it is on screen.
    std::string open(std::vector<std::string> args) {
        const Ended end = invoke(std::move(args));
        EXPECT_EQ(end.status, 0) << end.out << end.err;
        std::string label = end.out.substr(0, end.out.find_first_of("\r\n"));
        EXPECT_TRUE(wait_for([&] { return windows[label].xid != 0; })) << "window " << label << " never mapped";
        return label;
    }

    // The title of a window on the X server (its page sets it through the shell), once it is
    // `expected` (5 s at most); the last one read.
    std::string title_once(const std::string& label, const std::string& expected) {
        const std::string line = tool_until("xprop -id " + std::to_string(windows[label].xid) + " _NET_WM_NAME",
                                            [&](const std::string& out) { return has(out, "\"" + expected + "\""); });
        const auto open = line.find('"');
        const auto close = line.rfind('"');
        return open == std::string::npos || close == open ? line : line.substr(open + 1, close - open - 1);
    }

    // What the screen shows of a window (the screen's pixels: the engine may draw a window's
    // content into a surface of its own, which the window's own image leaves out).
    void screenshot(const std::string& label, const std::string& name) {
        const std::string info = run_tool("xwininfo -id " + std::to_string(windows[label].xid));
        const auto number = [&](const std::string& key) { return std::to_string(xwininfo_value(info, key)); };
        const std::string crop = number("Width: ") + "x" + number("Height: ") + "+" +
                                 number("Absolute upper-left X: ") + "+" + number("Absolute upper-left Y: ");
        const fs::path file = artifacts / (name + ".png");
        // The last frame of the page on screen, then the picture.
        eval(label, "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return true;");
        run_tool("import -window root -crop " + crop + " " + file.string() + " 2>&1");
        const std::string colours = run_tool("identify -format %k " + file.string() + " 2>&1");
        EXPECT_GT(std::atoi(colours.c_str()), 2)
            << "window " << label << " shows nothing in " << file << ": " << colours;
    }
};

Session* session = nullptr;

class WindowModes : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        session = new Session;
        std::vector<std::string> args{"dff", (source_dir() / "e2e/fixtures/dff/bound-fields.dff").string()};
        for (auto& a : session->unit_args("00:01")) args.push_back(a);
        session->studio = std::make_unique<Program>(args, Session::real_display());
    }
    static void TearDownTestSuite() {
        delete session;
        session = nullptr;
    }
    void SetUp() override {
        if (!session->studio) GTEST_SKIP() << "the program has ended";
    }
    Session& s = *session;
};

}  // namespace

TEST_F(WindowModes, DffShowsTheModulesValueAndAWriteReachesTheBus) {
    ASSERT_TRUE(s.wait_for([&] { return s.windows["1"].xid != 0; })) << "the first window never mapped";
    // Edit1 shows bits 4..7 of RAM parameter 1 (0x1234).
    EXPECT_EQ(s.poll("1", "return q('[data-type=\"TVSEdit\"]')?.value ?? null;", "3"), "3");
    EXPECT_EQ(s.title_once("1", "00:01 - DFF"), "00:01 - DFF");
    EXPECT_EQ(s.first_frame("1"), (json{"dff.en", true, true}));

    // The page's own style sheets (the entry's and its view's) are in force: the engine refuses one
    // served without its type.
    EXPECT_EQ(s.eval("1",
                     "const sheets = [...document.styleSheets];"
                     "return sheets.length >= 2 && sheets.every((x) => x.cssRules.length > 0);")
                  .value("ok", json()),
              true);
    EXPECT_EQ(s.eval("1", "return (await fetch(q('link[rel=stylesheet]').href)).headers.get('content-type');")
                  .value("ok", json()),
              "text/css; charset=utf-8");
    s.sim.clear_log();
    const json typed = s.eval("1", R"(
        const e = q('[data-type="TVSEdit"]');
        e.focus();
        await tick();
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(e, "5");
        e.dispatchEvent(new Event("input", { bubbles: true }));
        await tick();
        e.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true }));
        return true;)");
    ASSERT_EQ(typed.value("ok", json()), true) << typed;
    // The deposited word: 5 in bits 4..7, the rest as read.
    std::vector<json> writes;
    EXPECT_TRUE(s.wait_for(
        [&] {
            writes = s.bus_requests("00:01", "write");
            return !writes.empty();
        },
        10s));
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].value("param", -1), 1);
    EXPECT_EQ(writes[0].value("value", -1), 0x1254);
    EXPECT_EQ(s.sim.get_memory("00:01", "ram", 1), 0x1254);
    EXPECT_EQ(s.poll("1", "return q('[data-type=\"TVSEdit\"]').value;", "5"), "5");
    s.screenshot("1", "1-dff");
}

TEST_F(WindowModes, CfgWritesItsFileToTheUnit) {
    const fs::path cfg = s.dir.put("two-words.cfg", "P0010\n0001 0002\n");
    std::vector<std::string> args{"cfg", cfg.string()};
    for (auto& a : s.unit_args("00:01")) args.push_back(a);
    const std::string label = s.open(args);
    ASSERT_EQ(label, "2");
    EXPECT_EQ(s.first_frame(label), (json{"cfg.en", true, true}));
    EXPECT_EQ(s.poll(label, "return !!byText('button', 'Continue');", true), true);
    s.sim.clear_log();
    EXPECT_EQ(s.eval(label, "byText('button', 'Continue').click(); return true;").value("ok", json()), true);
    EXPECT_EQ(s.poll(label, "return document.body.innerText.includes('Writing has completed successfully.');", true),
              true);
    std::vector<std::pair<int, int>> written;
    for (const json& w : s.bus_requests("00:01", "write"))
        written.emplace_back(w.value("param", -1), w.value("value", -1));
    // The file's two words, then the word that ends every cfg write (0xFFFF to RAM parameter 0).
    EXPECT_EQ(written, (std::vector<std::pair<int, int>>{{0x10, 1}, {0x11, 2}, {0, 0xFFFF}}));
    s.screenshot(label, "2-cfg");
}

TEST_F(WindowModes, LogListsTheModulesEntries) {
    std::vector<std::string> args{"log"};
    for (auto& a : s.unit_args("00:03")) args.push_back(a);
    const std::string label = s.open(args);
    EXPECT_EQ(s.first_frame(label), (json{"log.en", true, true}));
    EXPECT_EQ(s.poll(label, "return all('[data-testid=\"log-table\"] tbody tr').length;", 3, 30s), 3);
    EXPECT_EQ(s.title_once(label, "00:03 - Log"), "00:03 - Log");
    s.screenshot(label, "3-log");
}

// The same module over the serial road: the first read of the window finds it, and the title
// bar's indicator shows it connected. At 300 baud, whose reply window a busy machine does not miss
// (at the default rate a type enquiry that missed it left the view at "Module not supported").
TEST_F(WindowModes, LogListsTheModulesEntriesOverTheSerialRoad) {
    const std::string label = s.open({"log", "--serial", s.sim.serial_path(), "--baud", "300", "--vadu-addr", "00:03"});
    ASSERT_EQ(label, "4");
    EXPECT_EQ(s.poll(label, "return all('[data-testid=\"log-table\"] tbody tr').length;", 3, 30s), 3);
    EXPECT_EQ(
        s.poll(label, "return q('[data-testid=\"log-status\"]').innerText.includes('Last log (system time)');", true),
        true);
    EXPECT_EQ(s.eval(label, "return q('[data-testid=\"log-status\"]').innerText.includes('Module not supported');")
                  .value("ok", json()),
              false);
    EXPECT_EQ(
        s.poll(label, "return q('[data-testid=\"connection-indicator\"]')?.innerText.trim() ?? null;", "Connected"),
        "Connected");
    EXPECT_EQ(s.title_once(label, "00:03 - Log"), "00:03 - Log");
    s.screenshot(label, "3-log-serial");
}

TEST_F(WindowModes, ModbusHelperGivesTheAddressesOfADevice) {
    const std::string label = s.open({"modbus-helper"});
    EXPECT_EQ(s.first_frame(label), (json{"modbus-helper.en", true, true}));
    EXPECT_EQ(s.poll(label, "return q('[data-testid=\"modbus-helper\"]')?.dataset.page ?? null;", "centralUnit"),
              "centralUnit");
    s.eval(label, "location.hash = '#/?page=result&centralUnit=CTR&device=DMA-1_004'; return true;");
    EXPECT_EQ(
        s.poll(label, "return q('tr[data-name=\"statusFlagFire\"] [data-cell=\"bit\"]')?.innerText ?? null;", "1"),
        "1");
    EXPECT_EQ(s.title_once(label, "Modbus Helper"), "Modbus Helper");
    s.screenshot(label, "4-modbus-helper");
}

TEST_F(WindowModes, TheEditorReadsTheProjectOfTheCentralUnit) {
    s.sim.clear_log();
    const std::string label = s.open({"velmora-configurator", "--net", s.sim.gateway(), "--extract"});
    EXPECT_EQ(s.first_frame(label), (json{"velmora-configurator.en", true, true}));
    EXPECT_EQ(s.poll(label, "return document.body.innerText.includes('Read project: Demo');", true, 30s), true);
    // The central unit's EEPROM, read through its own gateway command; the project's header first.
    int first = -1, reads = 0;
    for (const json& e : s.sim.wire_log()) {
        if (e.value("side", "") != "gateway" || e.value("dir", "") != "in" || e.value("cmd", "") != "23") continue;
        if (reads++ == 0) first = e.value("param", -1);
    }
    EXPECT_EQ(first, 256);
    EXPECT_GT(reads, 100);
    s.eval(label, "byText('button', 'Continue').click(); return true;");
    EXPECT_EQ(s.poll(label, "return all('[data-testid=\"module-row\"]').length;", 2), 2);
    // A project just read is unchanged; an edit marks it.
    EXPECT_EQ(s.title_once(label, "Velmora Configurator - Demo"), "Velmora Configurator - Demo");
    s.eval(label,
           "const name = document.querySelector('#Name');"
           "Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(name, 'Lobby');"
           "name.dispatchEvent(new Event('input', { bubbles: true })); return true;");
    EXPECT_EQ(s.title_once(label, "Velmora Configurator - Lobby ●"), "Velmora Configurator - Lobby ●");
    s.screenshot(label, "5-velmora-configurator");
}

TEST_F(WindowModes, DevShowsTheDeveloperPages) {
    const std::string label = s.open({"dev"});
    EXPECT_EQ(s.first_frame(label), (json{"dev.en", true, true}));
    EXPECT_EQ(s.poll(label, "return all('h1, h2').some((h) => h.textContent.includes('Warning!'));", true), true);

    // The Config Reader reads the central unit behind the gateway that the user types in.
    s.eval(label, "location.hash = '#/config-reader'; return true;");
    EXPECT_EQ(s.poll(label, "return !!q('#config-reader-ip');", true), true);
    s.sim.clear_log();
    const json typed = s.eval(label,
                              "const e = q('#config-reader-ip');"
                              "Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(e, " +
                                  json(s.sim.gateway()).dump() +
                                  ");"
                                  "e.dispatchEvent(new Event('input', { bubbles: true }));"
                                  "await tick(); byText('button', 'Parse config').click(); return true;");
    EXPECT_EQ(typed.value("ok", json()), true) << typed;
    EXPECT_EQ(s.poll(label,
                     "return all('[data-role=\"header\"] tr:nth-child(2) td').some((td) => td.textContent === 'Demo');",
                     true),
              true);
    int reads = 0;
    for (const json& e : s.sim.wire_log()) reads += e.value("dir", "") == "in" && e.value("cmd", "") == "23";
    EXPECT_GT(reads, 100);
    s.screenshot(label, "6-dev-config-reader");

    s.eval(label, "location.hash = '#/data-point-list'; return true;");
    EXPECT_EQ(s.poll(label, "return !!byText('button', 'Select module definition');", true), true);
    s.eval(label, "location.hash = '#/'; return true;");
    EXPECT_EQ(s.poll(label, "return all('h1, h2').some((h) => h.textContent.includes('Warning!'));", true), true);
    s.screenshot(label, "6-dev");
    run_tool("import -window root " + (s.artifacts / "0-screen.png").string() + " 2>&1");
}

// The Agent View in the real engine: the silent addresses that it hides take no room, so the
// rows it shows follow one another without a gap (00:01, then 00:03 right after it, then the
// central unit at 00:60 right after that).
TEST_F(WindowModes, TheAgentViewShowsItsRowsWithoutGaps) {
    const std::string label = "7";  // the developer window of the test before
    ASSERT_NE(s.windows[label].xid, 0u);
    s.eval(label, "location.hash = '#/agent-view'; return true;");
    EXPECT_EQ(s.poll(label, "return !!q('#connect-ip-address');", true), true);
    const json typed =
        s.eval(label,
               "const e = q('#connect-ip-address');"
               "Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(e, " +
                   json(s.sim.gateway()).dump() +
                   ");"
                   "e.dispatchEvent(new Event('input', { bubbles: true }));"
                   "await tick(); q('[data-testid=\"connect-form\"] button[type=submit]').click(); return true;");
    EXPECT_EQ(typed.value("ok", json()), true) << typed;
    // The shown rows (a row styled as collapsed counts as hidden): address, top and bottom.
    const std::string rows = R"(
const rows = all('[data-testid="agent-view"] tbody tr').filter((r) => getComputedStyle(r).visibility !== 'collapse').map((r) => {
  const box = r.getBoundingClientRect();
  return [r.cells[0].textContent, Math.round(box.top), Math.round(box.bottom)];
});
)";
    EXPECT_EQ(s.poll(label, rows + "return rows.map((r) => r[0]).join(' ');", "00:01 00:03 00:60", 120s),
              "00:01 00:03 00:60");
    const json seen = s.eval(label, rows + "return rows;");
    ASSERT_TRUE(seen.contains("ok")) << seen;
    const json& shown = seen["ok"];
    ASSERT_EQ(shown.size(), 3u) << shown;
    for (std::size_t i = 1; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i][1].get<int>(), shown[i - 1][2].get<int>()) << "a gap above " << shown[i][0] << ": " << shown;
    }
    // Shown again, the silent addresses take their rows.
    s.eval(label, "all('label').find((l) => l.textContent.includes('Show silent')).click(); return true;");
    const json more = s.poll(label, rows + "return rows.length > 3;", true);
    EXPECT_EQ(more, true);
    s.screenshot(label, "7-dev-agent-view");
    s.eval(label, "location.hash = '#/'; return true;");
}

TEST_F(WindowModes, WindowListAndCloseThenTheLastCloseEndsTheProgram) {
    const auto listed = [&] {
        const Ended end = s.invoke({"window", "list"});
        EXPECT_EQ(end.status, 0) << end.err;
        json labels = json::parse(end.out, nullptr, false);
        if (!labels.is_array()) return std::vector<std::string>{"not a list: " + end.out};
        std::vector<std::string> sorted = labels.get<std::vector<std::string>>();
        std::sort(sorted.begin(), sorted.end());
        return sorted;
    };
    EXPECT_EQ(listed(), (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7"}));

    const auto close = [&](const std::string& label) {
        const Ended end = s.invoke({"window", "close", label});
        EXPECT_EQ(end.status, 0) << end.err;
        EXPECT_EQ(end.out, "");
    };
    close("2");
    EXPECT_TRUE(s.wait_for([&] { return s.windows["2"].destroyed; })) << "window 2 stayed";
    EXPECT_EQ(listed(), (std::vector<std::string>{"1", "3", "4", "5", "6", "7"}));
    close("main");  // no such window: nothing happens
    for (const std::string label : {"1", "3", "4", "5", "7"}) {
        close(label);
        EXPECT_TRUE(s.wait_for([&] { return s.windows[label].destroyed; })) << "window " << label << " stayed";
    }
    EXPECT_EQ(listed(), (std::vector<std::string>{"6"}));

    // The editor holds a project read and changed, not saved: it asks first; "Discard" closes it.
    const std::size_t dialogs = s.dialogs.size();
    close("6");
    ASSERT_TRUE(s.wait_for([&] { return s.dialogs.size() > dialogs; })) << "the editor did not ask";
    const json asked = s.dialogs.back();
    const auto buttons = asked["dialog"].value("buttons", std::vector<std::string>{});
    const auto discard = std::find(buttons.begin(), buttons.end(), "Discard");
    ASSERT_NE(discard, buttons.end()) << asked;
    s.studio->send(json{{"op", "dialog-answer"}, {"id", asked["id"]}, {"answer", discard - buttons.begin()}}.dump());
    EXPECT_TRUE(s.wait_for([&] { return s.windows["6"].destroyed; })) << "window 6 stayed";

    const Ended end = s.studio->wait();
    EXPECT_EQ(end.status, 0) << end.err;
    const std::string full = s.studio->log("full");
    EXPECT_TRUE(has(full, kShutdown + "None")) << full;
    s.studio.reset();
}
