/*
 * Pins down how bus addresses are read, written, compared, encoded and walked through in a scan,
 * along with the debug texts of the parameter types. Most tests run a table of cases and print the
 * input with a failure, so the row at fault can be found. The recurring theme is that module(0,
 * 0), all() and all_ungrouped() are three different values although their text forms do not keep
 * them apart.
 */
#include <gtest/gtest.h>

#include <string>
#include <unordered_set>

#include "vadu/params.hpp"
#include "vadu/bus_addr.hpp"

namespace vadu {
namespace {

using Kind = BusAddr::Kind;

// The two errors mark different stages. A number that does not fit a byte, such as 256, is
// Unparsable, while one that fits but lies beyond the address range, such as 64 in "0:64", is
// OutOfRange.
TEST(ParseBusAddr, GivesAddressOrError) {
    struct Case {
        std::string text;
        std::optional<BusAddr> addr;
        // The default keeps rows with a good address short; the error is not looked at for those.
        AddrParseError error = AddrParseError::Unparsable;
    };
    // Leading zeros do not matter, however many there are. Both "0:0" and "64:0" mean all(), and
    // 64 is accepted as first number with a zero after it but not in "64:1". The row with a NUL
    // gives its length of 4, because a string built from the bare literal would end before the NUL
    // and read as a good "0:1".
    const Case cases[] = {
        {"0:1", BusAddr::module(0, 1)},
        {"00:01", BusAddr::module(0, 1)},
        {"63:63", BusAddr::module(63, 63)},
        {"0007:0012", BusAddr::module(7, 12)},
        {"0:0", BusAddr::all()},
        {"00:00", BusAddr::all()},
        {"64:0", BusAddr::all()},
        {"064:000", BusAddr::all()},
        {"0:64", std::nullopt, AddrParseError::OutOfRange},
        {"64:1", std::nullopt, AddrParseError::OutOfRange},
        {"63:64", std::nullopt, AddrParseError::OutOfRange},
        {"255:0", std::nullopt, AddrParseError::OutOfRange},
        {"256:0", std::nullopt, AddrParseError::Unparsable},
        {"0:256", std::nullopt, AddrParseError::Unparsable},
        {" 0:1", std::nullopt, AddrParseError::Unparsable},
        {"0:1 ", std::nullopt, AddrParseError::Unparsable},
        {"0:1\n", std::nullopt, AddrParseError::Unparsable},
        {"+1:2", std::nullopt, AddrParseError::Unparsable},
        {"1:+2", std::nullopt, AddrParseError::Unparsable},
        {"1-2", std::nullopt, AddrParseError::Unparsable},
        {"1:", std::nullopt, AddrParseError::Unparsable},
        {":1", std::nullopt, AddrParseError::Unparsable},
        {"1:2:3", std::nullopt, AddrParseError::Unparsable},
        {"", std::nullopt, AddrParseError::Unparsable},
        // Arabic-Indic digits match the pattern but not the conversion.
        {"\u0661:\u0662", std::nullopt, AddrParseError::Unparsable},
        {std::string("0:1\0", 4), std::nullopt, AddrParseError::Unparsable},
        {"\xff:1", std::nullopt, AddrParseError::Unparsable},
    };
    for (const auto& c : cases) {
        const auto r = parse_bus_addr(c.text);
        if (c.addr) {
            // Has to be an ASSERT: the next line dereferences the result, which holds no address
            // after a failure.
            ASSERT_TRUE(r.ok()) << c.text;
            EXPECT_EQ(*r, *c.addr) << c.text;
        } else {
            ASSERT_FALSE(r.ok()) << c.text;
            EXPECT_EQ(r.error(), c.error) << c.text;
        }
    }
}

TEST(ParseBusAddr, ErrorTexts) {
    EXPECT_EQ(fmt_addr_parse_error(AddrParseError::Unparsable), "Unable to parse the VADU address");
    EXPECT_EQ(fmt_addr_parse_error(AddrParseError::OutOfRange), "Address segment out of range");
}

// Numbers are padded to two digits but never cut, so 200 and 130 come out as "200:130" although
// the parser would refuse that text.
TEST(FmtBusAddr, TextAndDebugForms) {
    struct Case {
        BusAddr addr;
        const char* text;
        const char* debug;
    };
    const Case cases[] = {
        {BusAddr::module(5, 7), "05:07", "Module(5, 7)"},
        {BusAddr::module(61, 5), "61:05", "Module(61, 5)"},
        {BusAddr::module(0, 1), "00:01", "Module(0, 1)"},
        {BusAddr::module(200, 130), "200:130", "Module(200, 130)"},  // as read from a device
        {BusAddr::all_ungrouped(), "00:00", "AllUngrouped"},
        {BusAddr::all(), "64:00", "All"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fmt_bus_addr(c.addr), c.text);
        EXPECT_EQ(debug_bus_addr(c.addr), c.debug);
    }
}

// Goes through all 64 * 64 = 4096 pairs. Writing and reading back gives the same address except
// for 0:0, which the parser takes as all().
TEST(FmtBusAddr, EveryWrittenAddressParsesBackButZeroZero) {
    for (int g = 0; g < 64; ++g) {
        for (int s = 0; s < 64; ++s) {
            const auto a = BusAddr::module(static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(s));
            const auto back = parse_bus_addr(fmt_bus_addr(a));
            ASSERT_TRUE(back.ok());
            EXPECT_EQ(*back, (g == 0 && s == 0) ? BusAddr::all() : a);
        }
    }
    EXPECT_EQ(*parse_bus_addr(fmt_bus_addr(BusAddr::all())), BusAddr::all());
    // all_ungrouped() is written as "00:00" and comes back as all(), so the text form must not be
    // used to store or pass on that variant.
    EXPECT_EQ(*parse_bus_addr(fmt_bus_addr(BusAddr::all_ungrouped())), BusAddr::all());
}

// Equality has to look at the variant first and then at both numbers in order, as 1:2 and 2:1 are
// different modules.
TEST(BusAddr, EqualityAndHashCoverVariantAndNumbers) {
    EXPECT_NE(BusAddr::all(), BusAddr::all_ungrouped());
    EXPECT_NE(BusAddr::module(0, 0), BusAddr::all_ungrouped());
    EXPECT_NE(BusAddr::module(1, 2), BusAddr::module(2, 1));
    std::unordered_set<BusAddr, BusAddrHash> set = {BusAddr::module(0, 0), BusAddr::all(), BusAddr::all_ungrouped(),
                                                    BusAddr::module(1, 2), BusAddr::module(2, 1)};
    // Five entries went in, and five remain only if no two of them compare equal.
    EXPECT_EQ(set.size(), 5u);
}

// A first number of 0 is left out and the second is sent alone, so 0:12 is 0x0C. Otherwise a byte
// with 0x40 added to the first number leads: 1:12 gives 0x41 0x0C, and 63:63 gives 0x7F 0x3F.
// all() keeps the leading byte with a zero in it, which sets it apart from the single 0x00 of
// all_ungrouped().
TEST(EncodeSelector, AddressBytes) {
    struct Case {
        BusAddr addr;
        Bytes bytes;
    };
    const Case cases[] = {
        {BusAddr::module(0, 12), {0x0C}},        {BusAddr::module(1, 12), {0x41, 0x0C}},
        {BusAddr::module(63, 63), {0x7F, 0x3F}}, {BusAddr::all(), {0x40, 0x00}},
        {BusAddr::all_ungrouped(), {0x00}},
    };
    for (const auto& c : cases) EXPECT_EQ(encode_selector(Selector{c.addr}), c.bytes) << debug_bus_addr(c.addr);
}

// The scan runs through 0:1 to 0:63, then jumps to 61:1 and goes on through 62 and 63, never
// visiting a second number of 0. An address that is not on this path, such as 1:5 or 61:64, has no
// successor, so a walk started there ends at once.
TEST(NextScanAddr, Successors) {
    struct Case {
        BusAddr addr;
        std::optional<BusAddr> next;
    };
    const Case cases[] = {
        {BusAddr::module(0, 1), BusAddr::module(0, 2)},
        {BusAddr::module(0, 62), BusAddr::module(0, 63)},
        {BusAddr::module(0, 63), BusAddr::module(61, 1)},
        {BusAddr::module(61, 63), BusAddr::module(62, 1)},
        {BusAddr::module(62, 63), BusAddr::module(63, 1)},
        {BusAddr::module(63, 63), std::nullopt},
        {BusAddr::module(0, 0), std::nullopt},
        {BusAddr::module(1, 5), std::nullopt},
        {BusAddr::module(61, 64), std::nullopt},
        {BusAddr::module(255, 255), std::nullopt},
        {BusAddr::all(), std::nullopt},
        {BusAddr::all_ungrouped(), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(next_scan_addr(c.addr), c.next) << debug_bus_addr(c.addr);
}

// Four first numbers (0, 61, 62, 63) with 63 second numbers each make 4 * 63 = 252.
TEST(NextScanAddr, WalksAll252Addresses) {
    std::unordered_set<BusAddr, BusAddrHash> seen;
    std::optional<BusAddr> a = BusAddr::module(0, 1);
    while (a) {
        // insert reports false for an address seen before, so a successor rule that loops fails
        // here instead of running forever.
        ASSERT_TRUE(seen.insert(*a).second);
        a = next_scan_addr(*a);
    }
    EXPECT_EQ(seen.size(), 252u);
}

TEST(Params, DebugTexts) {
    EXPECT_EQ(debug_mem_type(MemType::Ram), "Ram");
    EXPECT_EQ(debug_mem_type(MemType::Eeprom), "Eeprom");
    EXPECT_EQ(debug_stop_condition(StopCondition::None), "None");
    EXPECT_EQ(debug_stop_condition(StopCondition::NullByte), "NullByte");
    EXPECT_EQ(debug_param_range(ParamRange{256, 272}), "256..272");
}

}  // namespace
}  // namespace vadu
