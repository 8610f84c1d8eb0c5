/*
 * Checks the text that DebugRecord builds from chained calls: a bare name without fields,
 * otherwise the fields in call order within braces.
 */
#include "text/debug_record.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

TEST(DebugRecord, WritesNameAndFieldsInOrder) {
    struct Case {
        std::string text;
        const char* expected;
    };
    text::DebugRecord nested("Outer");
    // field with a name alone gives a target to append to, which lets one finished record become a
    // value inside another.
    nested.field("inner") += text::DebugRecord("Inner").flag("complete", false).finish();
    text::DebugRecord appended("Net");
    appended.field("socket_addr") += "\"127.0.0.1\"";
    appended.field("vadu_unit", "Central");
    // The std::uint8_t group must print as the number 3, not as a character, and the text "Ram"
    // gets no quotes.
    const Case cases[] = {
        {text::DebugRecord("Disconnect").finish(), "Disconnect"},
        {text::DebugRecord("Sender").flag("complete", true).finish(), "Sender { complete: true }"},
        {text::DebugRecord("VaduAddr").number("group", std::uint8_t{3}).number("station", 63u).finish(),
         "VaduAddr { group: 3, station: 63 }"},
        {text::DebugRecord("ReadParam").field("mem_type", "Ram").number("param", -5).finish(),
         "ReadParam { mem_type: Ram, param: -5 }"},
        {nested.finish(), "Outer { inner: Inner { complete: false } }"},
        {appended.finish(), "Net { socket_addr: \"127.0.0.1\", vadu_unit: Central }"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.text, c.expected);
}

}  // namespace
