// Help and version texts of every level against the golden files beside this test. Set
// VADU_UPDATE_GOLDEN=1 to write the files from the current texts.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "desktop_cli/cli.hpp"

namespace desktop_cli {
namespace {

// The golden files lie beside this test's source; CTest names their folder (VADU_CLI_GOLDEN).
std::string golden_dir() {
    const char* dir = std::getenv("VADU_CLI_GOLDEN");
    if (dir == nullptr || *dir == '\0') throw std::runtime_error("VADU_CLI_GOLDEN is not set");
    return std::string(dir) + "/";
}

std::string display_text(std::vector<std::string> words) {
    words.insert(words.begin(), "vadu-studio");
    auto r = parse_cli_server_args(std::move(words));
    EXPECT_FALSE(r);
    return r ? std::string() : r.error().text;
}

void expect_golden(const std::string& name, const std::string& text) {
    const std::string path = golden_dir() + name;
    if (const char* update = std::getenv("VADU_UPDATE_GOLDEN"); update && std::string(update) == "1") {
        std::ofstream(path, std::ios::binary) << text;
        return;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << "missing golden file " << path;
    std::stringstream want;
    want << in.rdbuf();
    EXPECT_EQ(text, want.str()) << name;
}

TEST(HelpTexts, EveryLevelMatchesItsGoldenFile) {
    struct Case {
        std::string file;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"help_top.txt", {"--help"}},
        {"help_dev.txt", {"dev", "--help"}},
        {"help_dff.txt", {"dff", "--help"}},
        {"help_cfg.txt", {"cfg", "--help"}},
        {"help_velmora-configurator.txt", {"velmora-configurator", "--help"}},
        {"help_modbus-helper.txt", {"modbus-helper", "--help"}},
        {"help_log.txt", {"log", "--help"}},
        {"help_window.txt", {"window", "--help"}},
        {"help_window_list.txt", {"window", "list", "--help"}},
        {"help_window_close.txt", {"window", "close", "--help"}},
        {"help_server.txt", {"server", "--help"}},
        {"help_server_start.txt", {"server", "start", "--help"}},
        {"help_server_stop.txt", {"server", "stop", "--help"}},
        {"help_help.txt", {"help", "help"}},
    };
    for (const Case& c : cases) {
        const std::string text = display_text(c.words);
        expect_golden(c.file, text);
        // Common to every help text: one line feed at the end, no blanks at line ends, and
        // no word of the hidden flag.
        EXPECT_TRUE(text.ends_with("\n") && !text.ends_with("\n\n")) << c.file;
        EXPECT_EQ(text.find(" \n"), std::string::npos) << c.file;
        EXPECT_EQ(text.find("allow-unreleased"), std::string::npos) << c.file;
    }
    expect_golden("version.txt", display_text({"--version"}));
}

}  // namespace
}  // namespace desktop_cli
