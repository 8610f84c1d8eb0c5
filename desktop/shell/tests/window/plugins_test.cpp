// The shell's plugins as a page in a real window reaches them: the http plugin's streamed
// bodies and its cancel against a loopback server of the test, the native dialogs answered
// through GTK, and the opener with the desktop's default handler (a fake one of the test's
// data folders).

#include <sys/stat.h>

#include "dff_form.hpp"
#include "loopback_server.hpp"
#include "real_window.hpp"

using namespace shell_test;
using nlohmann::json;

namespace {

std::string with_base(std::string script, const std::string& base) {
    for (std::size_t at; (at = script.find("BASE")) != std::string::npos;) script.replace(at, 4, base);
    return script;
}

class PagePlugins : public RealWindow {
protected:
    void open_dff(ProgramOptions options = {}) {
        dir_.put("damper.dff", dff_form(600, 400));
        start({"damper.dff"}, std::move(options));
        xid_ = mapped_window();
        ASSERT_FALSE(xid_.empty());
        chrome_started();
    }

    std::string xid_;
};

// The page decodes the chunks of one request as they come; helpers for the scripts below.
constexpr std::string_view kBodyHelpers = R"JS(
const bridge = window.__VADU__;
const text = (b64) => new TextDecoder().decode(Uint8Array.from(atob(b64), (c) => c.charCodeAt(0)));
const get = (rid, url, headers = []) => bridge.invoke("plugin:http|fetch", {rid, method: "GET", url, headers, body: null});
)JS";

}  // namespace

TEST_F(PagePlugins, FetchStreamsServerSentEventsOneByOneWithTheHeadersAsPassedAndACancelEndsTheConnection) {
    open_dff();
    LoopbackServer server;

    // Each event is acknowledged from its listener; the server sends the next only then.
    const json streamed = eval_ok(with_base(std::string(kBodyHelpers) + R"JS(
const rid = 9001, chunks = [], acks = [];
const ended = new Promise((resolve, reject) => {
  const stop = bridge.listen("http:body", (e) => {
    if (e.rid !== rid) return;
    if (e.chunk !== undefined) {
      const piece = text(e.chunk);
      chunks.push(piece);
      const n = piece.match(/^data: (\d+)\n\n$/);
      if (n) acks.push(get(9100 + Number(n[1]), "BASE/ack?n=" + n[1]));
    } else {
      stop();
      if (e.done) resolve(); else reject(e.error);
    }
  });
});
const head = await get(rid, "BASE/events", [["Accept", "text/event-stream"], ["X-Probe", "one two"], ["Connection", "keep-alive"]]);
await ended;
await Promise.all(acks);
return {head, chunks};
)JS",
                                            server.base()));
    EXPECT_EQ(streamed["chunks"], json::parse(R"(["data: 1\n\n", "data: 2\n\n", "data: 3\n\n"])")) << streamed;
    EXPECT_EQ(streamed["head"]["status"], 200) << streamed;
    EXPECT_EQ(streamed["head"]["url"], server.base() + "/events") << streamed;
    EXPECT_TRUE(has(streamed["head"]["headers"].dump(), R"(["Content-Type","text/event-stream"])")) << streamed;
    EXPECT_EQ(server.ack_timeouts(), 0);

    // Cancelled while the server holds back its head: the fetch fails, the connection goes.
    ASSERT_EQ(eval_ok(with_base(
                  std::string(kBodyHelpers) +
                      "window.held = get(9201, 'BASE/hold').then((h) => ({head: h}), (e) => ({err: String(e)}));"
                      "return true;",
                  server.base())),
              true);
    ASSERT_TRUE(server.wait_for_request("/hold"));
    EXPECT_EQ(
        eval_ok("await window.__VADU__.invoke('plugin:http|fetch_cancel', {rid: 9201}); return await window.held;"),
        json::parse(R"({"err": "the request was cancelled"})"));

    // Cancelled while its body streams: no event of it follows the answer to the cancel.
    const json trickled = eval_ok(with_base(std::string(kBodyHelpers) + R"JS(
let events = 0, first;
const started = new Promise((resolve) => (first = resolve));
const stop = bridge.listen("http:body", (e) => { if (e.rid === 9202) { events++; first(); } });
await get(9202, "BASE/trickle");
await started;
await bridge.invoke("plugin:http|fetch_cancel", {rid: 9202});
const atCancel = events;
await new Promise((r) => setTimeout(r, 400));
stop();
return {atCancel, later: events};
)JS",
                                            server.base()));
    EXPECT_GE(trickled.value("atCancel", 0), 1) << trickled;
    EXPECT_EQ(trickled["later"], trickled["atCancel"]) << trickled;

    // Cancelled at once, before its connection is made: it is never made, or closed at once.
    EXPECT_EQ(
        eval_ok(with_base(std::string(kBodyHelpers) +
                              "const f = get(9203, 'BASE/early').then((h) => ({head: h}), (e) => ({err: String(e)}));"
                              "await bridge.invoke('plugin:http|fetch_cancel', {rid: 9203}); return await f;",
                          server.base())),
        json::parse(R"({"err": "the request was cancelled"})"));

    program_.reset();  // the program's connections go with it; none may have outlived its cancel
    const auto connections = server.finish();
    bool events_seen = false;
    for (const auto& c : connections) {
        EXPECT_FALSE(c.timed_out) << "the client kept " << c.path << " open:\n" << c.head;
        if (c.path != "/events") continue;
        events_seen = true;
        // The page's header fields as it passed them; the connection's own are the client's.
        EXPECT_TRUE(has(c.head, "GET /events HTTP/1.1\r\n")) << c.head;
        EXPECT_TRUE(has(c.head, "\r\nAccept: text/event-stream\r\n")) << c.head;
        EXPECT_TRUE(has(c.head, "\r\nX-Probe: one two\r\n")) << c.head;
        EXPECT_TRUE(has(c.head, "\r\nConnection: close\r\n")) << c.head;
        EXPECT_FALSE(has(c.head, "keep-alive")) << c.head;
        EXPECT_TRUE(has(c.head, "\r\nHost: 127.0.0.1:")) << c.head;
    }
    EXPECT_TRUE(events_seen);
}

// The page's dialogs are GTK's, each a window of its own over the page's; the test presses
// their buttons through GTK (or names the chosen files) and the page gets the answer.
TEST_F(PagePlugins, DialogsShowOnTheDisplayAndGiveThePageTheirAnswers) {
    open_dff();
    struct Case {
        std::string call;  // the page's call
        json answer;       // the test's: a button's index, chosen paths or null (closed)
        json expected;     // what the page gets
        std::string shown_type;
    };
    const std::vector<Case> cases = {
        {"'plugin:dialog|ask', {message: 'Delete the project?', title: 'Delete it', kind: 'warning'}", 0, true,
         "message"},
        {"'plugin:dialog|ask', {message: 'Delete the project?', title: 'Delete it', kind: 'warning'}", 1, false,
         "message"},
        {"'plugin:dialog|confirm', {message: 'Write it?', title: 'Write', kind: 'info'}", nullptr, false, "message"},
        {"'plugin:dialog|message', {message: 'Done', title: 'Upload', kind: 'info', buttons: {yes: 'Save', no: 'Drop', "
         "cancel: 'Back'}}",
         2, "Back", "message"},
        {"'plugin:dialog|open', {title: 'Open a project', multiple: true, filters: [{name: 'Projects', extensions: "
         "['dff']}]}",
         json::array({"/tmp/a.dff", "/tmp/b.dff"}), json::array({"/tmp/a.dff", "/tmp/b.dff"}), "open"},
        {"'plugin:dialog|save', {title: 'Save the project', defaultPath: '/tmp/c.dff'}", json::array({"/tmp/c.dff"}),
         "/tmp/c.dff", "save"},
        {"'plugin:dialog|save', {title: 'Save the project'}", nullptr, nullptr, "save"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        ASSERT_EQ(eval_ok("window.answer = window.__VADU__.invoke(" + c.call +
                          ").then((v) => ({v}), (e) => ({err: String(e)}));"
                          "return true;"),
                  true);
        const json shown = event("dialog");
        ASSERT_FALSE(shown.is_null());
        EXPECT_EQ(shown["label"], "1");
        EXPECT_EQ(shown["dialog"]["type"], c.shown_type) << shown;
        const std::string title = shown["dialog"].value("title", "");
        if (c.shown_type == "message") {
            // A real window of its own on the display, gone once answered.
            const std::string search = "xdotool search --onlyvisible --name '^" + title + "$'";
            const std::string found = tool_until(search, [](const std::string& out) { return !out.empty(); });
            ASSERT_FALSE(found.empty()) << title;
            char owner[32];
            std::snprintf(owner, sizeof owner, "window id # 0x%lx", std::stoul(xid_));
            EXPECT_TRUE(has(run_tool("xprop -id " + found.substr(0, found.find('\n')) + " WM_TRANSIENT_FOR"), owner));
            program_->send(json{{"op", "dialog-answer"}, {"id", shown["id"]}, {"answer", c.answer}}.dump());
            EXPECT_TRUE(tool_until(search, [](const std::string& out) { return out.empty(); }).empty()) << title;
        } else {
            program_->send(json{{"op", "dialog-answer"}, {"id", shown["id"]}, {"answer", c.answer}}.dump());
        }
        EXPECT_EQ(eval_ok("return await window.answer;"), json({{"v", c.expected}}));
    }
    EXPECT_EQ(page_invoke("plugin:dialog|ask", {{"message", 1}}).value("err", ""),
              "invalid args `message` for command `ask`: invalid type: number, expected a string");
}

// Links and the log folder open with the desktop's default handler of their kind, started by
// GIO with the link as one argument, never through a shell.
TEST_F(PagePlugins, TheOpenerGivesTheLinkToTheDefaultHandlerAsOneArgument) {
    TempDir home, config;
    const auto record = home.path / "opened";
    const auto handler = home.put("handler", "#!/bin/sh\nprintf '%s\\0' \"$#\" \"$@\" >> '" + record.string() + "'\n");
    ::chmod(handler.c_str(), 0755);
    std::filesystem::create_directories(home.path / "applications");
    home.put("applications/vadu-test-opener.desktop",
             "[Desktop Entry]\nType=Application\nName=Test opener\nNoDisplay=true\nExec=" + handler.string() +
                 " %u\nMimeType=x-scheme-handler/https;inode/directory;\n");
    config.put("mimeapps.list",
               "[Default Applications]\nx-scheme-handler/https=vadu-test-opener.desktop\n"
               "inode/directory=vadu-test-opener.desktop\n");
    open_dff({.env = {{"XDG_CONFIG_HOME", config.path.string()}}, .data_home = home.path});

    // Every invocation: its argument count, then its arguments, each ended by a zero byte.
    const auto invocations = [&] {
        const std::string bytes = read_file(record);
        std::vector<std::vector<std::string>> out;
        std::vector<std::string> fields;
        for (std::size_t at = 0, end; (end = bytes.find('\0', at)) != std::string::npos; at = end + 1) {
            fields.push_back(bytes.substr(at, end - at));
        }
        for (std::size_t i = 0; i < fields.size();) {
            const std::size_t n = std::stoul(fields[i++]);
            out.emplace_back(fields.begin() + i, fields.begin() + std::min(fields.size(), i + n));
            i += n;
        }
        return out;
    };
    const auto wait_for = [&](std::size_t count) {
        for (int i = 0; i < 1200 && invocations().size() < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return invocations();
    };

    // Shell syntax in the link stays text: it reaches the handler as it was given.
    const std::string link = "https://app.example/find?q=a;b&c=$(id)'`id`'";
    EXPECT_EQ(page_invoke("plugin:opener|open_url", {{"url", link}}), nullptr);
    auto seen = wait_for(1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], std::vector<std::string>{link});

    EXPECT_EQ(page_invoke("vadurpc:open_log_dir", json::object()), true);
    seen = wait_for(2);
    ASSERT_EQ(seen.size(), 2u);
    const std::string logs = (home.path / "com.example.VaduStudio" / "logs").string();
    EXPECT_EQ(seen[1], std::vector<std::string>{logs});  // a local file's URI goes as its path

    // Outside the opener's scope: refused before any handler is asked.
    const json refused = page_invoke("plugin:opener|open_url", {{"url", "file:///etc/passwd"}});
    EXPECT_TRUE(has(refused.value("err", ""), "plugin:opener|open_url not allowed")) << refused;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(invocations().size(), 2u);
}
