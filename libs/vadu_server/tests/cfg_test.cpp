/*
 * Runs cfg texts through parse_cfg and compares the resulting write list, or the error and its
 * display text, with tables of expected results. A successful parse normally gives a reordered
 * list closed by kFinal; a text that opens with the raw marker gives the writes in reading order
 * without that closing entry. The tests use this difference to tell which of the two ways a text
 * was taken. They need no bus and share only constants, so each can run alone.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cfg.hpp"

using namespace vadu_server;
using vadu::MemType;

namespace {

constexpr MemType R = MemType::Ram;
constexpr MemType E = MemType::Eeprom;
const CfgWrite kFinal{0, 0xFFFF, R};

// On a parse error this records a failure and returns an empty list, so the caller's comparison
// still runs instead of reading a value that is not there.
std::vector<CfgWrite> parsed(const std::string& text) {
    auto r = parse_cfg(text);
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? *r : std::vector<CfgWrite>{};
}

const char* const kExample = "R0012 0005\nR0000 0001\nP0080 00FF\nP0011 0002\nP0020 0003\n";

}  // namespace

// The list starts with a zero to ram 18 because the text writes parameter 18. Parameter 32 is not
// among those with a fixed place, so it comes next; 128, 18, 17 and 0 follow in that fixed order
// whatever their order in the text.
TEST(Cfg, WorkedExampleIsReordered) {
    EXPECT_EQ(
        parsed(kExample),
        (std::vector<CfgWrite>{{18, 0, R}, {32, 3, E}, {128, 0x00FF, E}, {18, 5, R}, {17, 2, E}, {0, 1, R}, kFinal}));
}

TEST(Cfg, RawTextKeepsReadingOrder) {
    const std::vector<CfgWrite> reading_order{{18, 5, R}, {0, 1, R}, {128, 0x00FF, E}, {17, 2, E}, {32, 3, E}};
    // The marker is matched as a prefix, so "#@rawness" counts too. Byte order marks may come
    // first, then white space, then the marker.
    for (const std::string prefix : {"#@raw\n", "#@raw from the editor\r\n", "  \n\t#@raw\n", "\xEF\xBB\xBF#@raw\n",
                                     "\xEF\xBB\xBF\xEF\xBB\xBF \n#@raw\n", "#@rawness\n"}) {
        SCOPED_TRACE(prefix);
        EXPECT_EQ(parsed(prefix + kExample), reading_order);
    }
    // Not a raw marker: upper case, after a value, or after white space that precedes a BOM.
    EXPECT_EQ(parsed(std::string("#@RAW\n") + kExample).back(), kFinal);
    EXPECT_EQ(parsed(std::string("# #@raw\n") + kExample).back(), kFinal);
    // Here the marker comes after values, where it is an ordinary comment.
    EXPECT_EQ(parsed(std::string(kExample) + "#@raw\n").back(), kFinal);
    EXPECT_EQ(to_string(parse_cfg(std::string(" \xEF\xBB\xBF#@raw\n") + kExample).error()),
              "Cfg parsing error: Unexpected character: '\xEF\xBB\xBF'");
}

TEST(Cfg, ReadsBlocksAndReorders) {
    struct Case {
        const char* text;
        std::vector<CfgWrite> writes;
    };
    // Each further value goes to the next parameter: R0000 0001 0002 writes 0 and 1. Parameters
    // 128, 18, 17, 1 and 0 are moved to the end in that order, each keeping its last write,
    // whichever memory it names. So R007F with three values gives 127, 129, 128. The leading zero
    // to ram 18 appears only when 18 is written, even if that write is to eeprom, as P0012 shows.
    const Case cases[] = {
        {"R0005 1234", {{5, 0x1234, R}, kFinal}},
        {"p000a abcd\nr000B EF01", {{10, 0xABCD, E}, {11, 0xEF01, R}, kFinal}},
        {"R00050001000200030004", {{5, 1, R}, {6, 2, R}, {7, 3, R}, {8, 4, R}, kFinal}},
        {"R0005 0001 P0005 0002", {{5, 1, R}, {5, 2, E}, kFinal}},  // no dedup outside the five
        {"P0012 0007", {{18, 0, R}, {18, 7, E}, kFinal}},
        {"P0000 0001 R0000 0002", {{0, 2, R}, kFinal}},  // the last write of parameter 0 wins
        {"R0000 0001 0002 R0011 0003 0004 R0080 0005 R0002 0006",
         {{18, 0, R}, {2, 6, R}, {128, 5, R}, {18, 4, R}, {17, 3, R}, {1, 2, R}, {0, 1, R}, kFinal}},
        {"R0001 0001 R0001 0002 R0001 0003", {{1, 3, R}, kFinal}},
        {"R007F 0001 0002 0003", {{127, 1, R}, {129, 3, R}, {128, 2, R}, kFinal}},
        {"R3FFF 0001", {{16383, 1, R}, kFinal}},
        {"\xEF\xBB\xBF\xEF\xBB\xBFR0005 0001", {{5, 1, R}, kFinal}},
        {"# header\r\nR0005 0001 # trailing comment", {{5, 1, R}, kFinal}},
        {"#comment\rR0006 0002\nR0005 0001", {{5, 1, R}, kFinal}},  // CR does not end a comment
        {"R0005\t0001\f0002\r\n 0003", {{5, 1, R}, {6, 2, R}, {7, 3, R}, kFinal}},
        {"R0005 0001 # \xC2\xA0 non-ASCII \xFF in a comment", {{5, 1, R}, kFinal}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parsed(c.text), c.writes);
    }
}

TEST(Cfg, ErrorsCarryTheirTexts) {
    struct Case {
        // A std::string and not a char pointer, because one case holds a zero byte inside the
        // text.
        std::string text;
        std::string display;
    };
    const char* empty = "Cfg error: Empty cfg";
    const char* bounds = "Cfg error: Parameter pointer out of bounds";
    const char* eof_pos = "Cfg parsing error: EOF encountered while reading parameter position";
    const char* eof_val = "Cfg parsing error: EOF encountered while reading parameter value";
    const char* before = "Cfg parsing error: Encountered parameter value before parameter position";
    // A position takes five characters and a value four, whatever they are: "R 0005" fails as "R
    // 000", and "12\n34" as "12\n3". They are characters, not bytes, so a two-byte letter counts
    // once. The highest parameter is 0x3FFF, so a second value after R3FFF would land on 0x4000
    // and is refused. A position without values is no error in itself; the text then counts as
    // empty.
    const Case cases[] = {
        {"", empty},
        {"#@raw", empty},
        {"#@raw\n# nothing\n", empty},
        {"# only a comment\n \t\r\n", empty},
        {"R0005", empty},
        {"R0005 P0006 # no values", empty},
        {"\xEF\xBB\xBF", empty},
        {"R000", eof_pos},
        {"R0005 0001 p00", eof_pos},
        {"R 0005 0001", "Cfg parsing error: Failed to parse parameter position: R 000"},
        {"r00G5 0001", "Cfg parsing error: Failed to parse parameter position: r00G5"},
        {"P00\xC3\xA9"
         "5 0001",
         "Cfg parsing error: Failed to parse parameter position: P00\xC3\xA9"
         "5"},
        {"R4000 0001", bounds},
        {"RFFFF", bounds},
        {"R3FFF 0001 0002", bounds},
        {"R0005 123", eof_val},
        {"R0005 0001 0", eof_val},
        {"R0005 12G4", "Cfg parsing error: Failed to parse parameter value: 12G4"},
        {"R0005 000\xC3\xA9", "Cfg parsing error: Failed to parse parameter value: 000\xC3\xA9"},
        {"R0005 12\n34", "Cfg parsing error: Failed to parse parameter value: 12\n3"},
        {"R0005 0001 G", "Cfg parsing error: Unexpected character: 'G'"},
        {"R0005 0001 0002g", "Cfg parsing error: Unexpected character: 'g'"},
        {"R0005 0001\v", "Cfg parsing error: Unexpected character: '\v'"},
        {"R0005 0001\xC2\xA0", "Cfg parsing error: Unexpected character: '\xC2\xA0'"},
        {"\xC2\xA0#@raw\nR0005 0001", "Cfg parsing error: Unexpected character: '\xC2\xA0'"},
        {"R0005 \xEF\xBB\xBF"
         "0001",
         "Cfg parsing error: Unexpected character: '\xEF\xBB\xBF'"},
        {"R0005 \xFF", "Cfg parsing error: Unexpected character: '\xEF\xBF\xBD'"},
        {std::string("R0005 \0", 7), std::string("Cfg parsing error: Unexpected character: '") + '\0' + "'"},
        {"0001", before},
        {"#@raw\n0001 R0005", before},
        {"00G1", "Cfg parsing error: Failed to parse parameter value: 00G1"},  // malformation first
        {"R0005 0001 R4000 0001", bounds},                                     // first error wins, no partial list
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto r = parse_cfg(c.text);
        // Stops here on an unexpected success, since the error is read next.
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(to_string(r.error()), c.display);
    }
    // Error objects are also compared by value, not just through their texts.
    EXPECT_EQ(parse_cfg("R0005 0001 Z").error(), CfgError::syntax("Unexpected character: 'Z'"));
    EXPECT_EQ(parse_cfg("R4000").error(), CfgError::param_pointer_out_of_bounds());
    EXPECT_EQ(parse_cfg("").error(), CfgError::empty_cfg());
}
