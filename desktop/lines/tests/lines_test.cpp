// The texts of the CLI server and the single-instance socket: splitting a command line, the
// answer lines, and the request and answer lines with their readers.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "desktop_lines/cli_line.hpp"
#include "desktop_lines/instance_line.hpp"
#include "logging/log.hpp"

using namespace desktop_lines;
using Words = std::optional<std::vector<std::string>>;

// Runs the line functions on literal inputs and compares whole results, so a change of one byte in
// a line's format fails here. The splitter and the two readers are driven by tables in which an
// empty optional stands for a refused line, and one loop per table checks the outcome and, where
// the row gives it, the warning or error text. The writers are compared with raw strings plus a
// separate "\n" piece, because a raw string would keep the backslash and the n as two characters.
// The tests share no state.
TEST(SplitArguments, QuotesWhiteSpaceAndTheLinesThatCannotBeSplit) {
    // An empty word list and no list differ: a blank line splits into zero words without a
    // warning, while a line that cannot be split gives nullopt and logs one.
    struct Case {
        std::string line;
        Words words;
        std::string warning;  // logged when the line cannot be split
    };
    // A quote opens a quoted word only at the start of a word, and the closing quote ends that
    // word even without white space after it: "one""two" gives two words, abc"def" is refused. A
    // backslash escapes nothing, so the Windows path keeps its own, and in \" the backslash begins
    // a bare word that the quote then breaks.
    const std::vector<Case> cases = {
        {"window list", std::vector<std::string>{"window", "list"}, ""},
        {"  dff\tunit.dff   --central ", std::vector<std::string>{"dff", "unit.dff", "--central"}, ""},
        // Unicode White_Space: no-break space, em space, line separator, ideographic space.
        {"a\u00A0b\u2003c\u2028d\u3000e", std::vector<std::string>{"a", "b", "c", "d", "e"}, ""},
        {"\u00E9t\u00E9 \u2192", std::vector<std::string>{"\u00E9t\u00E9", "\u2192"}, ""},
        {R"(cfg "C:\My Files\a.cfg" x)", std::vector<std::string>{"cfg", R"(C:\My Files\a.cfg)", "x"}, ""},
        {R"(a "" b)", std::vector<std::string>{"a", "", "b"}, ""},
        {R"("one""two")", std::vector<std::string>{"one", "two"}, ""},
        {R"("quoted"rest)", std::vector<std::string>{"quoted", "rest"}, ""},
        {R"(back\slash \" x)", std::nullopt, "Got \" during parsing of argument"},
        {R"(abc"def")", std::nullopt, "Got \" during parsing of argument"},
        {R"(dff "unit.dff)", std::nullopt, "Missing end quote in argument"},
        {"\"", std::nullopt, "Missing end quote in argument"},
        {"   ", std::vector<std::string>{}, ""},
        {"", std::vector<std::string>{}, ""},
    };
    for (const auto& c : cases) {
        // A new capture for each row, so that the record count below concerns this row's call
        // alone.
        logging::LogCapture log;
        EXPECT_EQ(split_arguments(c.line), c.words) << c.line;
        const auto records = log.entries("vadu_studio_lib::cli_server");
        if (c.warning.empty()) {
            EXPECT_TRUE(records.empty()) << c.line;
        } else {
            // ASSERT, not EXPECT: records[0] is read next and must exist. A failure here leaves
            // the test, and the remaining rows do not run.
            ASSERT_EQ(records.size(), 1u) << c.line;
            EXPECT_EQ(records[0].level, logging::Level::Warn);
            EXPECT_EQ(records[0].message, c.warning);
        }
    }
}

TEST(CliAnswerLine, SendsLineFeedsAsTheirSymbolAndEndsWithOne) {
    EXPECT_EQ(cli_answer_line("[\"1\"]"), "[\"1\"]\n");
    // The text's own last line feed becomes a symbol too, and the real one is added after it: two
    // feeds in, two symbols and one terminator out.
    EXPECT_EQ(cli_answer_line("Usage:\n  x\n"), "Usage:\xE2\x90\x8A  x\xE2\x90\x8A\n");
    // A carriage return passes unchanged. The expected literal is split before the b because a hex
    // escape takes every hex digit that follows, and \x8Ab would be read as one number.
    EXPECT_EQ(cli_answer_line("a\r\nb"),
              "a\r\xE2\x90\x8A"
              "b\n");
    EXPECT_EQ(cli_answer_line(""), "\n");
}

TEST(RequestLine, IsCompactWithArgsFirstAndOnlyTheNeededEscapes) {
    EXPECT_EQ(serialize_request({{"/usr/bin/vadu-studio", "window", "list"}, "/home/user"}),
              R"({"args":["/usr/bin/vadu-studio","window","list"],"cwd":"/home/user"})"
              "\n");
    EXPECT_EQ(serialize_request({{"x", "a\"b\\c\nd\x01", "\u00E9/\u2192"}, "C:\\"}),
              R"({"args":["x","a\"b\\c\nd\u0001","é/→"],"cwd":"C:\\"})"
              "\n");
    EXPECT_EQ(serialize_request({{"x"}, ""}), R"({"args":["x"],"cwd":""})"
                                              "\n");
}

TEST(RequestReader, TakesEitherFormAndRefusesEverythingElse) {
    const Request list{{"vadu-studio", "window", "list"}, "/tmp"};
    struct Case {
        std::string text;
        std::optional<Request> request;
    };
    // Unknown keys are skipped even when repeated, and the "args" and "cwd" nested in "extra" do
    // not count as repeats. A second "args" or "cwd" at the top is refused even with an equal
    // value. The closing line feed is optional, and white space may surround the document.
    const std::vector<Case> cases = {
        {R"({"args":["vadu-studio","window","list"],"cwd":"/tmp"})"
         "\n",
         list},
        {R"({"cwd":"/tmp","args":["vadu-studio","window","list"]})", list},
        {R"( {"args":["vadu-studio","window","list"], "extra":{"args":1,"cwd":[2]}, "cwd":"/tmp"} )"
         "\r\n\t",
         list},
        {R"({"x":1,"x":2,"args":["vadu-studio","window","list"],"cwd":"/tmp"})", list},  // only its own keys count
        {R"([["vadu-studio","window","list"],"/tmp"])", list},
        {R"({"args":[],"cwd":""})", Request{{}, ""}},
        {R"({"args":["a"],"args":["b"],"cwd":"/"})", std::nullopt},  // repeated
        {R"({"args":["a"],"cwd":"/","cwd":"/"})", std::nullopt},
        {R"({"args":["a"]})", std::nullopt},  // missing
        {R"({"cwd":"/"})", std::nullopt},
        {R"({"args":"a","cwd":"/"})", std::nullopt},  // wrong types
        {R"({"args":[1],"cwd":"/"})", std::nullopt},
        {R"({"args":["a"],"cwd":null})", std::nullopt},
        {R"([["a"]])", std::nullopt},  // the array form has exactly two elements
        {R"([["a"],"/","x"])", std::nullopt},
        {R"(["/",["a"]])", std::nullopt},
        {R"({"args":["a"],"cwd":"/"} x)", std::nullopt},  // trailing text
        {R"({"args":["a"],"cwd":"/"}{})", std::nullopt},
        {"", std::nullopt},
        {"\n", std::nullopt},
        {"null", std::nullopt},
        {"{\"args\":[\"a\xFF\"],\"cwd\":\"/\"}", std::nullopt},  // not UTF-8
        {R"({"args":["a"],"cwd":"/")", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto read = deserialize_request(c.text);
        EXPECT_EQ(read.ok(), c.request.has_value()) << c.text;
        // EXPECT goes on after a mismatch, so both sides must hold a value before they are
        // dereferenced.
        if (read && c.request) {
            EXPECT_EQ(*read, *c.request) << c.text;
        }
        if (!read) {
            // Only the presence of an error text is required here; its wording is left open.
            EXPECT_FALSE(read.error().empty()) << c.text;
        }
    }
    // What the writer writes, the reader reads back.
    const Request odd{{"vadu-studio", "", "a\"b\\c\n\u00E9"}, "/t\u00FCr"};
    // Covers an empty argument, each kind of escape and non-ASCII text in both fields.
    EXPECT_EQ(*deserialize_request(serialize_request(odd)), odd);
}

TEST(ResponseLine, AlwaysCarriesOutput) {
    EXPECT_EQ(serialize_response({Response::Ok{"[\"1\",\"2\"]"}}), R"({"type":"ok","output":"[\"1\",\"2\"]"})"
                                                                   "\n");
    // An answer without output still carries the key, as null; the reader takes null and a missing
    // key alike.
    EXPECT_EQ(serialize_response({Response::Ok{}}), R"({"type":"ok","output":null})"
                                                    "\n");
    // Line feeds inside the message are escaped, so the answer stays one line.
    EXPECT_EQ(serialize_response({Response::Err{"error: x\n\nUsage: y\n"}}),
              R"({"type":"err","message":"error: x\n\nUsage: y\n"})"
              "\n");
}

TEST(ResponseReader, ReadsTheTwoVariantsInAnyOrderAndRefusesOtherLines) {
    struct Case {
        std::string text;
        std::optional<Response> response;
        std::string error;  // when refused and the text matters
    };
    // "type" picks the variant, and the fields of the other one are ignored: "output":5 does no
    // harm in an err answer but refuses an ok one.
    const std::vector<Case> cases = {
        {R"({"type":"ok","output":"1"})"
         "\n",
         Response{Response::Ok{"1"}}, ""},
        {R"({"output":"a\nb","type":"ok","more":[1]})", Response{Response::Ok{"a\nb"}}, ""},
        {R"({"type":"ok","output":null})", Response{Response::Ok{}}, ""},
        {R"({"type":"ok"})", Response{Response::Ok{}}, ""},  // absent output
        {R"({"message":"bad","type":"err","output":5})", Response{Response::Err{"bad"}}, ""},
        {R"({"type":"err"})", std::nullopt, "expected struct variant Response::Err"},
        {R"({"type":"err","message":null})", std::nullopt, "expected struct variant Response::Err"},
        {R"({"type":"ok","output":5})", std::nullopt, "expected struct variant Response::Ok"},
        {R"({"type":"ok","output":"a","output":"b"})", std::nullopt, "expected struct variant Response::Ok"},
        {R"({"type":"ok","type":"err","message":"m"})", std::nullopt, ""},
        {R"({"type":"fine"})", std::nullopt, ""},
        {R"({"output":"1"})", std::nullopt, ""},
        {R"(["ok","1"])", std::nullopt, ""},  // no array form
        {R"({"type":"ok","output":"1"} trailing)", std::nullopt, ""},
        {"", std::nullopt, ""},
        {"\"ok\"", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        const auto read = deserialize_response(c.text);
        EXPECT_EQ(read.ok(), c.response.has_value()) << c.text;
        if (read && c.response) {
            EXPECT_EQ(*read, *c.response) << c.text;
        }
        // Rows with an empty error check only that the line is refused.
        if (!read && !c.error.empty()) {
            EXPECT_EQ(read.error(), c.error) << c.text;
        }
    }
}
