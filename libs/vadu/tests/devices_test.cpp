/*
 * Pins down how device models, firmware versions and the texts that contain them are read,
 * compared and written. The smaller parsers for a model code and a version come first, then the
 * two that read whole lines: a device's type reply and a module name. An unknown model code is not
 * an error and is carried along as text, whereas a number too large for its field makes the whole
 * parse fail. The last tests cover the two shapes of extended device info and the JSON form of the
 * central unit's answer.
 */
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "vadu/devices.hpp"

namespace vadu {
namespace {

// The codes the rules single out are read from the bus text to the model at the position the
// rules name, and written back the same; the module-name rule follows the models.
TEST(ModelTable, BusCodesReadToTheirPositions) {
    // The numbers are the values of the Model enumerators, so inserting or reordering models ahead
    // of one of these breaks the test.
    const std::pair<std::string_view, int> positions[] = {
        {"DMB", 0}, {"DMC", 1}, {"DMA", 2},  {"DMD", 3},  {"GTV", 6},
        {"GTW", 7}, {"CTR", 8}, {"NPA", 10}, {"IOJ", 19}, {"NPB", 21},
    };
    for (auto [code, position] : positions) {
        const DeviceType t = parse_device_type(code);
        // Stops the test before an empty model is dereferenced on the next line.
        ASSERT_TRUE(t.model()) << code;
        EXPECT_EQ(static_cast<int>(*t.model()), position) << code;
        EXPECT_EQ(fmt_device_type(t), code);
    }
    EXPECT_TRUE(parse_device_type("DMC").is(MODEL_EEPROM_SINGLE_READS));
    EXPECT_TRUE(parse_device_type("GTV").is(MODEL_CENTRAL_AT_63));
    for (std::string_view code : {"DMB", "DMC", "DMA", "DMD", "IOJ"})
        EXPECT_TRUE(has_module_name(parse_device_type(code)));
    // Being a known model is not enough: CTR and IOA are models but have no module name. The match
    // is by exact case, so "dma" fails where "DMA" passes.
    for (std::string_view code : {"IOA", "IOK", "CTR", "dma", ""})
        EXPECT_FALSE(has_module_name(parse_device_type(code)));
}

// A code must match in full and in case. Anything else keeps its text unchanged and is written
// back that way, apart from the empty text, which is written as "Unknown".
TEST(DeviceType, ParseAndFormat) {
    struct Case {
        std::string text;
        std::optional<Model> model;
        const char* formatted;
    };
    const Case cases[] = {
        {"DMA", Model::Dma, "DMA"},    {"NPB", Model::Npb, "NPB"},   {"DMB", Model::Dmb, "DMB"},
        {"dma", std::nullopt, "dma"},  {"DM", std::nullopt, "DM"},   {"DMAX", std::nullopt, "DMAX"},
        {"", std::nullopt, "Unknown"}, {"XYZ", std::nullopt, "XYZ"},
    };
    for (const auto& c : cases) {
        const DeviceType t = parse_device_type(c.text);
        EXPECT_EQ(t.model(), c.model) << c.text;
        if (!c.model) {
            EXPECT_EQ(t.unknown_text(), c.text);
        }
        EXPECT_EQ(fmt_device_type(t), c.formatted);
    }
    EXPECT_EQ(parse_device_type("XYZ"), DeviceType::unknown("XYZ"));
    EXPECT_NE(parse_device_type("XYZ"), DeviceType::unknown("XYW"));
    // A known model never equals an unknown one, even when the unknown text spells the model's
    // code. Values should therefore come from parse_device_type, which turns "DMA" into the model.
    EXPECT_NE(DeviceType(Model::Dma), DeviceType::unknown("DMA"));
    EXPECT_EQ(DeviceType(), DeviceType::unknown(""));
}

// Takes two or three parts, with a missing third read as 0, so "1.2" equals "1.2.0". Each part has
// to fit 16 bits: 65535 passes and 70000 does not. Unlike the type reply, nothing may follow the
// version.
TEST(Version, ParseAndFormat) {
    struct Case {
        const char* text;
        std::optional<Version> version;
    };
    const Case cases[] = {
        {"1.2", Version{1, 2, 0}},   {"1.2.3", Version{1, 2, 3}},
        {"3.86", Version{3, 86, 0}}, {"65535.0.65535", Version{65535, 0, 65535}},
        {"1", std::nullopt},         {"1.2.3.4", std::nullopt},
        {"1..2", std::nullopt},      {"1.x", std::nullopt},
        {"70000.1", std::nullopt},   {"", std::nullopt},
        {".1", std::nullopt},        {"1.2.", std::nullopt},
        {"-1.2", std::nullopt},      {"1. 2", std::nullopt},
        {"\u0661.2", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_version(c.text), c.version) << c.text;
    EXPECT_EQ(fmt_version(Version{3, 86, 0}), "3.86.0");
    EXPECT_EQ(fmt_version(Version{2, 10, 0}), "2.10.0");
    // The middle part decides before the last one is looked at: 85 is below 86, so the 9 does not
    // count.
    EXPECT_LT((Version{3, 85, 9}), (Version{3, 86, 0}));
}

TEST(ParseTypeReply, Cases) {
    struct Case {
        std::string text;
        std::optional<DeviceInfo> info;
    };
    const Case cases[] = {
        {"DMA V1.23", DeviceInfo{Model::Dma, {1, 23, 0}, std::nullopt}},
        {"DMA ver 2.0.1:0aF", DeviceInfo{Model::Dma, {2, 0, 1}, 0x0AF}},
        {"CTR VR 3.86", DeviceInfo{Model::Ctr, {3, 86, 0}, std::nullopt}},
        {"CTR vEr3.86", DeviceInfo{Model::Ctr, {3, 86, 0}, std::nullopt}},
        {"IOA V1.2.3.4", DeviceInfo{Model::Ioa, {1, 2, 3}, std::nullopt}},
        {"IOA V1.2:FFF trailing", DeviceInfo{Model::Ioa, {1, 2, 0}, 0xFFF}},
        {"IOA V1.2:FF", DeviceInfo{Model::Ioa, {1, 2, 0}, std::nullopt}},  // two digits: no suffix
        {"IOA V1.2.x", DeviceInfo{Model::Ioa, {1, 2, 0}, std::nullopt}},
        {"xyz V1.2", DeviceInfo{DeviceType::unknown("xyz"), {1, 2, 0}, std::nullopt}},
        {"\u00C4\u00D6\u00DC V1.2", DeviceInfo{DeviceType::unknown("\u00C4\u00D6\u00DC"), {1, 2, 0}, std::nullopt}},
        {"DMA V99999.1", std::nullopt},
        {"DMAV1.2", std::nullopt},
        {"DMA Vx.2", std::nullopt},
        {"DMA V1", std::nullopt},
        {"DMA  V1.2", std::nullopt},
        {"DMA V  1.2", std::nullopt},
        {"DMA ERV1.2", std::nullopt},
        {"D\nA V1.2", std::nullopt},
        {"DMA V1.2\u0663", std::nullopt},  // the digit class takes the Arabic-Indic digit
        {"", std::nullopt},
        {"DMA", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_type_reply(c.text), c.info) << c.text;
}

// The parts are a three-character code, an optional variant after a dash, three option digits and
// an optional version. The option digits come first in the share-out: in "IOA-12345" they take 345
// and leave 12 as the variant. A version without separators has a one-digit major number, so
// "V123" is 1.23.0. For DMA, a variant that is missing or 0 becomes 1, but with option 22 a
// missing one stays 0; DMB with option 21 shows that the rule is not shared by other models.
TEST(ParseModuleName, Cases) {
    struct Case {
        std::string text;
        std::optional<ParsedModuleName> name;
    };
    // Wraps the version in the optional that the struct holds, which keeps the rows short.
    const auto v = [](std::uint16_t a, std::uint16_t b, std::uint16_t c) {
        return std::optional<Version>(Version{a, b, c});
    };
    const Case cases[] = {
        {"IOA-1_004 V1.23", ParsedModuleName{Model::Ioa, 1, 4, v(1, 23, 0)}},
        {"IOA_021", ParsedModuleName{Model::Ioa, 0, 21, std::nullopt}},
        {"DMA_021", ParsedModuleName{Model::Dma, 1, 21, std::nullopt}},
        {"DMA_020", ParsedModuleName{Model::Dma, 1, 20, std::nullopt}},
        {"DMA 025", ParsedModuleName{Model::Dma, 1, 25, std::nullopt}},
        {"DMA123", ParsedModuleName{Model::Dma, 1, 123, std::nullopt}},
        {"DMA_022", ParsedModuleName{Model::Dma, 0, 22, std::nullopt}},
        {"DMA-2_021", ParsedModuleName{Model::Dma, 2, 21, std::nullopt}},
        {"DMA-0_021", ParsedModuleName{Model::Dma, 1, 21, std::nullopt}},
        {"DMB_021", ParsedModuleName{Model::Dmb, 0, 21, std::nullopt}},
        {"IOA-300_004", std::nullopt},
        {"IOA-255_004", ParsedModuleName{Model::Ioa, 255, 4, std::nullopt}},
        {"IOA004 2,5", ParsedModuleName{Model::Ioa, 0, 4, v(2, 5, 0)}},
        {"IOA004V1.2.3", ParsedModuleName{Model::Ioa, 0, 4, v(1, 2, 3)}},
        {"IOA004 V123", ParsedModuleName{Model::Ioa, 0, 4, v(1, 23, 0)}},
        {"IOA004 V12.3", std::nullopt},
        {"IOA004 VER1.5", ParsedModuleName{Model::Ioa, 0, 4, v(1, 5, 0)}},
        {"IOA004_ve2.10.7", ParsedModuleName{Model::Ioa, 0, 4, v(2, 10, 7)}},
        {"IOA004 12.3.4", ParsedModuleName{Model::Ioa, 0, 4, v(12, 3, 4)}},
        {"IOA-1004", ParsedModuleName{Model::Ioa, 1, 4, std::nullopt}},  // the variant gives way
        {"IOA-12345", ParsedModuleName{Model::Ioa, 12, 345, std::nullopt}},
        {"IOA0041", std::nullopt},  // a version needs two digits at least
        {"IOA00412", ParsedModuleName{Model::Ioa, 0, 4, v(1, 2, 0)}},
        {"IOA004 1.70000", std::nullopt},
        {"IOA004 1.2.70000", std::nullopt},
        {"a1b004", ParsedModuleName{DeviceType::unknown("a1b"), 0, 4, std::nullopt}},
        {"1AB004", std::nullopt},
        {"IOA04", std::nullopt},
        {"IOA004 ", ParsedModuleName{Model::Ioa, 0, 4, std::nullopt}},
        {"IOA004__1", std::nullopt},
        {"IOA_004_V1.2", ParsedModuleName{Model::Ioa, 0, 4, v(1, 2, 0)}},
        {"IOA\u0660\u0660\u0664", std::nullopt},  // Arabic-Indic option digits
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_module_name(c.text), c.name) << c.text;
}

TEST(ParseModuleName, LongTextsDoNotBlowUp) {
    // Far more digits than any field can hold. A matcher that recurses per character or tries
    // every split could run out of stack or time on this, so finishing at all is part of what is
    // tested, besides the nullopt for the oversized number.
    const std::string digits(20000, '7');
    EXPECT_EQ(parse_module_name("IOA-" + digits), std::nullopt);  // the variant is too large
    EXPECT_EQ(parse_module_name("IOA004 1" + digits), std::nullopt);
    EXPECT_EQ(parse_type_reply("DMA V1." + digits), std::nullopt);
}

// Both shapes answer for device type and firmware version, so a caller needs is_full() only for
// what the full form adds.
TEST(ExtendedDeviceInfo, Accessors) {
    const ExtendedDeviceInfo full(ExtendedDeviceInfo::Full{Model::Dma, 1, 4, {3, 86, 0}, std::nullopt, 123456});
    const ExtendedDeviceInfo shrt(ExtendedDeviceInfo::Short{Model::Ioa, {1, 2, 0}, 0x0AF});
    EXPECT_TRUE(full.is_full());
    EXPECT_FALSE(shrt.is_full());
    EXPECT_EQ(full.device_type(), DeviceType(Model::Dma));
    EXPECT_EQ(full.firmware_version(), (Version{3, 86, 0}));
    EXPECT_EQ(shrt.firmware_version(), (Version{1, 2, 0}));
    EXPECT_NE(full, shrt);
}

// The version is written as text with all three parts, and a missing one stays in the object as
// null, so a reader can count on both keys being there.
TEST(CentralUnitResponse, Json) {
    // ordered_json keeps the order in which the keys were added, so this also fixes device_type as
    // the first one. Plain json sorts its keys, which happens to give the same order.
    EXPECT_EQ(nlohmann::ordered_json(CentralUnitResponse{Model::Ctr, Version{2, 12, 0}}).dump(),
              R"({"device_type":"CTR","version":"2.12.0"})");
    EXPECT_EQ(nlohmann::ordered_json(CentralUnitResponse{Model::Npa, std::nullopt}).dump(),
              R"({"device_type":"NPA","version":null})");
    EXPECT_EQ(nlohmann::json(CentralUnitResponse{DeviceType(), std::nullopt}).dump(),
              R"({"device_type":"Unknown","version":null})");
}

}  // namespace
}  // namespace vadu
