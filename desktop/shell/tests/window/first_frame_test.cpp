// The first frame of every window mode in a real window, in English and in Swedish: the page the
// shell serves a window holds the window's title bar and its view's busy line, drawn before the
// page's script has run, and the script then takes that frame over and draws the view in it.
//
// The program runs with the test's hold on the pages' scripts (the control channel's
// "hold-scripts"): a window's page loads and is shown while its scripts wait, the test reads its
// DOM, then releases them. Each language is a program run of its own (the pages' language is the
// program's, from its locale), with its own runtime folder, so one instance never meets the other.
// The connections of the windows lead nowhere: what is checked is the frame and that the view
// took it over, not what the view reads.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "real_window.hpp"

using namespace shell_test;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

fs::path frame_source_dir() { return test_setting("VADU_SOURCE_DIR"); }

struct Language {
    std::string code;    // "en"
    std::string locale;  // LANG of the program
    std::string minimise;
    std::string close;
};

void PrintTo(const Language& language, std::ostream* out) { *out << language.code; }

const std::vector<Language> kLanguages{
    {"en", "en_US.UTF-8", "Minimise", "Close"},
    {"sv", "sv_SE.UTF-8", "Minimera", "Stäng"},
};

// A window mode as the command line opens it, and what its view draws once it has taken the
// frame over.
struct ModeCase {
    std::string mode;
    std::vector<std::string> args;
    std::string ready;  // a selector of the view's own element
};

// The page loaded to its end, its script waiting, and its style sheet in force.
const std::string kParsed = R"(
return document.readyState === 'complete' &&
       [...document.styleSheets].some((sheet) => sheet.href && sheet.cssRules.length > 0);
)";

// What the page shows before its script runs: the frame it holds; its title bar, 48 px high, with
// its title and the window buttons labelled in the language; the view's busy line; and signs
// that no script of the page ran (the console still the engine's own, no React root on the
// element). The title bar and the busy line are marked, to tell them later from nodes drawn anew.
const std::string kFrame = R"(
const q = (s) => document.querySelector(s);
const root = document.getElementById('root');
const header = q('header');
const busy = q('main [data-testid="busy"]');
for (const node of [header, busy]) if (node) node.__frame = true;
return [root?.dataset.frame ?? null, header ? getComputedStyle(header).height : null,
        q('header [data-testid="window-title"]')?.textContent ?? null,
        !!q(`header button[aria-label="${minimise}"]`) && !!q(`header button[aria-label="${close}"]`),
        !!busy && busy.getBoundingClientRect().height > 0,
        String(console.log).includes('[native code]'),
        Object.keys(root ?? {}).some((k) => k.startsWith('__react'))];
)";

// Once the script has run: the view's element drawn with no busy line left, the title bar the
// frame's own node, still in the language, and the page's script at work on the root.
const std::string kTakenOver = R"(
const q = (s) => document.querySelector(s);
const root = document.getElementById('root');
return [!!q(ready) && !q('[role="status"][aria-busy="true"]'), q('header')?.__frame === true,
        !!q(`header button[aria-label="${minimise}"]`),
        !String(console.log).includes('[native code]') && Object.keys(root).some((k) => k.startsWith('__react'))];
)";

class FirstFrame : public ::testing::TestWithParam<Language> {
protected:
    TempDir dir_;
    TempDir runtime_;
    std::unique_ptr<Program> studio_;
    std::map<std::string, bool> mapped_;
    std::map<std::string, bool> destroyed_;
    std::map<std::string, std::vector<std::string>> held_;
    bool holding_ = false;
    int eval_id_ = 0;

    ProgramOptions options() const {
        return {.env = {{"VADU_STUDIO_HEADLESS", "0"},
                        {"LANG", GetParam().locale},
                        {"LANGUAGE", ""},
                        {"LC_ALL", ""},
                        {"LC_MESSAGES", ""},
                        {"XDG_RUNTIME_DIR", runtime_.path.string()}}};
    }

    // Records one control line (10 s at most); null when none came.
    json pump() {
        const std::string text = studio_->control_line();
        json line = text.empty() ? json(nullptr) : json::parse(text, nullptr, false);
        if (!line.is_object()) return nullptr;
        const std::string name = line.value("event", "");
        const std::string label = line.value("label", "");
        if (name == "window-mapped") mapped_[label] = true;
        if (name == "window-destroyed") destroyed_[label] = true;
        if (name == "script-held") held_[label].push_back(line.value("path", ""));
        if (name == "hold-scripts") holding_ = line.value("hold", false);
        return line;
    }

    bool wait_for(const std::function<bool()>& done, std::chrono::seconds limit = 60s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            pump();
        }
        return true;
    }

    // The value of `script` run in the page of `label` with the language's labels at hand.
    json eval(const std::string& label, const std::string& script, const std::string& ready = "", int quiet_limit = 3) {
        const int id = ++eval_id_;
        const std::string prelude = "const minimise = " + json(GetParam().minimise).dump() +
                                    ", close = " + json(GetParam().close).dump() + ", ready = " + json(ready).dump() +
                                    ";\n";
        studio_->send(json{{"op", "eval"}, {"id", id}, {"label", label}, {"script", prelude + script}}.dump());
        for (int quiet = 0; quiet < quiet_limit;) {
            const json line = pump();
            if (line.is_null()) {
                ++quiet;
                continue;
            }
            if (line.value("event", "") == "eval-answer" && line.value("id", 0) == id)
                return line.contains("ok") ? line["ok"] : line;
        }
        return {{"error", "no answer"}};
    }

    // The value of `script` once it gives `expected`: the page checks it again at each change of
    // its document (a node, an attribute, its ready state, a style sheet loaded), and gives up
    // after 60 s, which only catches a hang; the last value then.
    json poll(const std::string& label, const std::string& script, const json& expected,
              const std::string& ready = "") {
        const std::string waiting =
            "const expected = " + expected.dump() + ";\nconst value = async () => {\n" + script + "\n};\n" + R"(
const same = (v) => JSON.stringify(v) === JSON.stringify(expected);
let last = await value();
if (same(last)) return last;
return await new Promise((resolve) => {
  const observer = new MutationObserver(() => check());
  const finish = () => {
    observer.disconnect();
    document.removeEventListener('readystatechange', check);
    document.removeEventListener('load', check, true);
    clearTimeout(limit);
    resolve(last);
  };
  const check = async () => { last = await value(); if (same(last)) finish(); };
  const limit = setTimeout(finish, 60000);
  observer.observe(document, {subtree: true, childList: true, attributes: true, characterData: true});
  document.addEventListener('readystatechange', check);
  document.addEventListener('load', check, true);
});
)";
        return eval(label, waiting, ready, 8);
    }

    // Opens a window from the command line (forwarded to the running program); its label.
    std::string open(std::vector<std::string> args) {
        Program forwarded(std::move(args), options());
        const Ended end = forwarded.wait();
        EXPECT_EQ(end.status, 0) << end.out << end.err;
        return end.out.substr(0, end.out.find_first_of("\r\n"));
    }
};

TEST_P(FirstFrame, EveryModeShowsItsFrameBeforeItsScriptAndTheViewTakesItOver) {
    const Language& language = GetParam();
    const fs::path dff = frame_source_dir() / "e2e/fixtures/dff/bound-fields.dff";
    const fs::path cfg = dir_.put("two-words.cfg", "P0010\n0001 0002\n");
    const fs::path scp = dir_.put("small.scp", read_file(frame_source_dir() / "web/project/testdata/small.scp"));
    // A gateway on the loopback of the test's own network namespace, where nothing listens.
    const std::vector<std::string> unit{"--net", "127.0.0.1:9", "--vadu-addr", "00:01"};
    const auto with_unit = [&](std::vector<std::string> args) {
        args.insert(args.end(), unit.begin(), unit.end());
        return args;
    };
    const std::vector<ModeCase> modes{
        {"dev", {"dev"}, "nav a.border-primary"},
        {"dff", with_unit({"dff", dff.string()}), "[data-testid=dff-view]"},
        {"configurable-dff", {dff.string()}, "[role=dialog]"},
        {"cfg", with_unit({"cfg", cfg.string()}), "[data-testid=cfg-estimate]"},
        {"configurable-cfg", {cfg.string()}, "[role=dialog]"},
        {"velmora-configurator", {"velmora-configurator"}, "#start-new_blank_project"},
        {"velmora-configurator", {scp.string()}, "[data-testid=module-row]"},
        {"modbus-helper", {"modbus-helper"}, "[data-testid=modbus-helper]"},
        {"log", with_unit({"log"}), "[data-testid=log-status]"},
    };

    // The first window is the program's own, its scripts not held; the hold then applies to every
    // window opened after it.
    studio_ = std::make_unique<Program>(std::vector<std::string>{"modbus-helper"}, options());
    ASSERT_TRUE(wait_for([&] { return mapped_["1"]; })) << "the first window never mapped";
    studio_->send(json{{"op", "hold-scripts"}, {"hold", true}}.dump());
    ASSERT_TRUE(wait_for([&] { return holding_; })) << "the hold was never answered";

    for (const ModeCase& m : modes) {
        SCOPED_TRACE(m.mode + " " + m.args.front());
        const std::string label = open(m.args);
        ASSERT_FALSE(label.empty());
        // The page loaded without its script, the window shown with the frame; the page then asked
        // for its script, which waits.
        ASSERT_TRUE(wait_for([&] { return mapped_[label]; })) << "window " << label << " never mapped";
        ASSERT_TRUE(wait_for([&] { return !held_[label].empty(); })) << "window " << label << " asked for no script";
        EXPECT_EQ(poll(label, kParsed, true), true);
        EXPECT_EQ(eval(label, kFrame),
                  (json{m.mode + "." + language.code, "48px", "VADU Studio", true, true, true, false}));

        studio_->send(json{{"op", "release-scripts"}, {"label", label}}.dump());
        EXPECT_EQ(poll(label, kTakenOver, json{true, true, true, true}, m.ready), (json{true, true, true, true}));

        studio_->send(json{{"op", "close"}, {"label", label}}.dump());
        EXPECT_TRUE(wait_for([&] { return destroyed_[label]; })) << "window " << label << " stayed";
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, FirstFrame, ::testing::ValuesIn(kLanguages),
                         [](const auto& info) { return info.param.code; });

}  // namespace
