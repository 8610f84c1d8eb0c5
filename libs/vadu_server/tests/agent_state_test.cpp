// The agent's module inventory: the merge rules of step outcomes, and the exact JSON of the
// published state, with fixed clocks.
#include "vadu_agent/agent_state.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "text/json_text.hpp"

using namespace vadu;
using namespace vadu_server;
using namespace std::chrono;
using namespace std::chrono_literals;

namespace {

// 2024-03-05T07:08:09Z
const UtcTime kT0 = sys_days{2024y / March / 5} + 7h + 8min + 9s;

// A clock that moves on by 1 ms at every reading, from kT0.
UtcTime g_ticks = kT0;
// Advances first and then returns, so the first reading after a reset is kT0 + 1 ms. The counter
// is shared by all tests here; one that expects exact times must set it back to kT0 first.
UtcTime ticking() { return g_ticks += 1ms; }
// Reads the same at each call, which puts ".120Z" into the expected JSON and lets whole entries be
// compared for equality.
UtcTime fixed() { return kT0 + 120ms; }

const BusAddr kAddr = BusAddr::module(0, 7);

ExtendedDeviceInfo short_reply(Model m, Version v) { return ExtendedDeviceInfo::Short{m, v, 0x0AF}; }
ExtendedDeviceInfo full_reply() {
    return ExtendedDeviceInfo::Full{Model::Ioa, 3, 21, Version{1, 2, 0}, Version{4, 5, 6}, 100007};
}

// Wraps a result as the outcome of an enquiry step, for kAddr unless the test names another
// address.
StepOutcome enquiry(BusResult<ExtendedDeviceInfo> r, BusAddr a = kAddr) {
    return {a, StepOutcome::Enquiry{std::move(r)}};
}
StepOutcome name(BusResult<std::string> r, BusAddr a = kAddr) { return {a, StepOutcome::ModuleName{std::move(r)}}; }

std::string json_of(const ModuleInfo& info) { return text::json_text(module_info_json(info)); }

}  // namespace

TEST(AgentTime, FractionHasThreeSixOrNineDigitsOrNone) {
    // A leap day, so the date conversion is tested on 29 February too.
    const UtcTime midnight = sys_days{2024y / February / 29};
    const struct {
        UtcTime time;
        const char* text;
    } cases[] = {
        {midnight + 23h + 59min + 59s, "2024-02-29T23:59:59Z"},
        {midnight + 120'000'000ns, "2024-02-29T00:00:00.120Z"},
        {midnight + 123'456'700ns, "2024-02-29T00:00:00.123456700Z"},
        {midnight + 123'456'000ns, "2024-02-29T00:00:00.123456Z"},
        {midnight + 1ms, "2024-02-29T00:00:00.001Z"},
        {midnight + 1ns, "2024-02-29T00:00:00.000000001Z"},
        {UtcTime{}, "1970-01-01T00:00:00Z"},
        {UtcTime{} - 500ms, "1969-12-31T23:59:59.500Z"},
    };
    // The shortest group of three digits that loses nothing is expected: 123,456,700 ns needs all
    // nine digits and keeps its trailing zeros, while 123,456,000 ns fits in six. Half a second
    // before the epoch must round down to 23:59:59 and count .500 forward from there.
    for (const auto& c : cases) EXPECT_EQ(fmt_utc_time(c.time), c.text);
}

TEST(AgentStateJson, FreshStateAndOneSilentAddress) {
    AgentState state;
    // A default state is inactive and still writes its empty module map as an object.
    EXPECT_EQ(agent_state_json(state), R"({"active":false,"modules":{}})");

    state.active = true;
    // Even a silent address gets an entry. The error and its time stand in deviceType alone; the
    // other cells become notApplicable, which carries no time.
    update_module_map(enquiry(errors::err(BusError::Silent)), state.modules, fixed);
    EXPECT_EQ(agent_state_json(state),
              R"({"active":true,"modules":{"00:07":{"deviceType":{"error":{"type":"/errors/silent",)"
              R"("title":"Silent error","detail":"Module did not respond to the request"},)"
              R"("time":"2024-03-05T07:08:09.120Z"},"fwVer":"notApplicable","variant":"notApplicable",)"
              R"("option":"notApplicable","plcVer":"notApplicable","serialNr":"notApplicable"}}})");
}

TEST(AgentStateJson, CellsOfEachReplyForm) {
    // Two forms of absent value must stay apart: "none" marks a cell that a module name read may
    // still fill, "notApplicable" one for which nothing is expected. That is why the short reply
    // of a module-name model differs from that of the other models. The serial number
    // 18446744073709551615 is the largest 64-bit unsigned value and must come out digit for digit,
    // which a conversion to floating point would not allow.
    const struct {
        const char* what;
        ExtendedDeviceInfo reply;
        std::string json;
    } cases[] = {
        {"full form", full_reply(),
         R"({"deviceType":{"value":"IOA","time":"2024-03-05T07:08:09.120Z"},)"
         R"("fwVer":{"value":"1.2.0","time":"2024-03-05T07:08:09.120Z"},)"
         R"("variant":{"value":3,"time":"2024-03-05T07:08:09.120Z"},)"
         R"("option":{"value":21,"time":"2024-03-05T07:08:09.120Z"},)"
         R"("plcVer":{"value":"4.5.6","time":"2024-03-05T07:08:09.120Z"},)"
         R"("serialNr":{"value":100007,"time":"2024-03-05T07:08:09.120Z"}})"},
        {"full form without option and PLC version",
         ExtendedDeviceInfo::Full{Model::Dma, 0, std::nullopt, Version{3, 86, 0}, std::nullopt, 18446744073709551615u},
         R"({"deviceType":{"value":"DMA","time":"2024-03-05T07:08:09.120Z"},)"
         R"("fwVer":{"value":"3.86.0","time":"2024-03-05T07:08:09.120Z"},)"
         R"("variant":{"value":0,"time":"2024-03-05T07:08:09.120Z"},"option":"notApplicable",)"
         R"("plcVer":"notApplicable","serialNr":{"value":18446744073709551615,"time":"2024-03-05T07:08:09.120Z"}})"},
        {"short form of a model without a module name", short_reply(Model::Ioa, {2, 10, 0}),
         R"({"deviceType":{"value":"IOA","time":"2024-03-05T07:08:09.120Z"},)"
         R"("fwVer":{"value":"2.10.0","time":"2024-03-05T07:08:09.120Z"},)"
         R"("variant":"notApplicable","option":"notApplicable","plcVer":"notApplicable","serialNr":"notApplicable"})"},
        {"short form of a module-name model", short_reply(Model::Ioj, {1, 0, 0}),
         R"({"deviceType":{"value":"IOJ","time":"2024-03-05T07:08:09.120Z"},)"
         R"("fwVer":{"value":"1.0.0","time":"2024-03-05T07:08:09.120Z"},)"
         R"("variant":"none","option":"none","plcVer":"none","serialNr":"notApplicable"})"},
        {"short form of an unrecognised type", ExtendedDeviceInfo::Short{DeviceType::unknown(""), {1, 0, 0}, 0},
         R"({"deviceType":{"value":"Unknown","time":"2024-03-05T07:08:09.120Z"},)"
         R"("fwVer":{"value":"1.0.0","time":"2024-03-05T07:08:09.120Z"},)"
         R"("variant":"notApplicable","option":"notApplicable","plcVer":"notApplicable","serialNr":"notApplicable"})"},
    };
    // Comparing the text and not parsed JSON also fixes the order of the members.
    for (const auto& c : cases) EXPECT_EQ(json_of(device_type_cell(c.reply, fixed)), c.json) << c.what;
}

TEST(ModuleMapMerge, ModuleNameRead) {
    // In "DMB-2_004 V1.23" the 2 is the variant, 004 the option 4, and V1.23 the version 1.23.0
    // with its last part filled in as zero. "DMB_021" has no variant digit and gives variant 0
    // with option 21. When the name cannot be parsed or read, plcVer stays "none", while variant
    // and option take notApplicable or the error.
    const struct {
        const char* what;
        BusResult<std::string> name;
        std::string json;  // variant, option, plcVer after the read
    } cases[] = {
        {"a name with a version", std::string("DMB-2_004 V1.23"),
         R"({"value":2,"time":"2024-03-05T07:08:09.120Z"}|{"value":4,"time":"2024-03-05T07:08:09.120Z"}|)"
         R"({"value":"1.23.0","time":"2024-03-05T07:08:09.120Z"})"},
        {"a name without a version", std::string("DMB_021"),
         R"({"value":0,"time":"2024-03-05T07:08:09.120Z"}|{"value":21,"time":"2024-03-05T07:08:09.120Z"}|)"
         R"("notApplicable")"},
        {"a name that does not parse", std::string("hello"), R"("notApplicable"|"notApplicable"|"none")"},
        {"an empty name", std::string(""), R"("notApplicable"|"notApplicable"|"none")"},
        {"a failed read", errors::err(BusError::InvalidReply),
         R"({"error":{"type":"/errors/invalid-reply","title":"Invalid VADU reply","detail":"Invalid VADU reply"},)"
         R"("time":"2024-03-05T07:08:09.120Z"}|)"
         R"({"error":{"type":"/errors/invalid-reply","title":"Invalid VADU reply","detail":"Invalid VADU reply"},)"
         R"("time":"2024-03-05T07:08:09.120Z"}|"none")"},
    };
    for (const auto& c : cases) {
        ModuleMap map;
        // The enquiry is stamped by the ticking clock and the name read by the fixed one, so a
        // cell rewritten by the name read shows it by its time, even if its value is the same.
        update_module_map(enquiry(short_reply(Model::Dmb, {3, 86, 0})), map, ticking);
        // A copy, because the next update changes the entry in the map.
        const ModuleInfo before = map.at(kAddr);
        EXPECT_TRUE(needs_module_name(before));
        update_module_map(name(c.name), map, fixed);
        const ModuleInfo& after = map.at(kAddr);
        const auto member = [](const ModuleInfo& i, const char* key) {
            return text::json_text(module_info_json(i)[key]);
        };
        EXPECT_EQ(member(after, "variant") + "|" + member(after, "option") + "|" + member(after, "plcVer"), c.json)
            << c.what;
        // Holds for the failed and unparsable names too: one attempt settles the question, so the
        // same name is not asked for again and again.
        EXPECT_FALSE(needs_module_name(after)) << c.what;
        // The firmware version and the serial number never come from the name.
        EXPECT_EQ(after.fw_ver, before.fw_ver) << c.what;
        EXPECT_EQ(after.serial_nr, before.serial_nr) << c.what;
        // Only a name that parses confirms the model and renews the time of deviceType. After any
        // other outcome the cell must still be the enquiry's, time included.
        if (c.name.ok() && parse_module_name(c.name.value())) {
            EXPECT_EQ(after.device_type, ValueCell<DeviceType>::value(Model::Dmb, fixed())) << c.what;
        } else {
            EXPECT_EQ(after.device_type, before.device_type) << c.what;
        }
    }
}

TEST(ModuleMapMerge, EnquiryOutcomesOnAnExistingEntry) {
    // The expected times below count clock readings from kT0, so ticks left over from another test
    // would shift them.
    g_ticks = kT0;
    ModuleMap map;
    update_module_map(enquiry(short_reply(Model::Dma, {3, 86, 0})), map, ticking);
    update_module_map(name(std::string("DMA-2_004 V1.2")), map, ticking);
    const ModuleInfo named = map.at(kAddr);

    // The same short reply again: only the times of deviceType and fwVer move on.
    update_module_map(enquiry(short_reply(Model::Dma, {3, 86, 0})), map, ticking);
    ModuleInfo expected = named;
    // The first enquiry and the name read use up six readings, 1 to 6 ms, so the repeated enquiry
    // has to stamp deviceType with the seventh and fwVer with the eighth. One more reading of the
    // clock anywhere before would break these numbers.
    expected.device_type = ValueCell<DeviceType>::value(Model::Dma, kT0 + 7ms);
    expected.fw_ver = ValueCell<Version>::value(Version{3, 86, 0}, kT0 + 8ms);
    // Compares the whole entry: variant, option and plcVer must keep the values and the times that
    // the name read gave them.
    EXPECT_EQ(map.at(kAddr), expected);

    // Another firmware: a new module, whose name has to be read again.
    update_module_map(enquiry(short_reply(Model::Dma, {3, 87, 0})), map, ticking);
    // Going from 3.86.0 to 3.87.0 is enough to drop what the old name told, although the model and
    // the address are the same.
    EXPECT_TRUE(map.at(kAddr).variant.is_none());
    EXPECT_TRUE(map.at(kAddr).plc_ver.is_none());

    // A full reply replaces everything.
    update_module_map(enquiry(full_reply()), map, fixed);
    // The expected entry is built from the same reply with the same fixed clock, so any cell left
    // over from the earlier ticking updates would show as a difference.
    EXPECT_EQ(map.at(kAddr), device_type_cell(full_reply(), fixed));

    // A failed enquiry forgets what was learned.
    update_module_map(enquiry(errors::err(BusError::Silent)), map, fixed);
    // The entry is replaced and not removed: the model, versions and serial number are gone, and
    // the size stays 1.
    EXPECT_EQ(map.at(kAddr), failed_enquiry_info(BusError::Silent, fixed));
    EXPECT_EQ(map.size(), 1u);

    // A name outcome for an address without an entry creates none.
    update_module_map(name(std::string("DMA_001"), BusAddr::module(0, 8)), map, fixed);
    // Address 0, 8 has had no enquiry, so there is no entry for its name to complete.
    EXPECT_EQ(map.size(), 1u);
    // A short reply after the failure builds a fresh entry.
    update_module_map(enquiry(short_reply(Model::Dma, {3, 86, 0})), map, fixed);
    EXPECT_EQ(map.at(kAddr), device_type_cell(short_reply(Model::Dma, {3, 86, 0}), fixed));
}

TEST(ModuleMapMerge, NameOfAnotherModelAlternatesWithTheEnquiry) {
    ModuleMap map;
    // The first round starts from an empty map, the second from an entry whose model came from the
    // name. There the enquiry reports Dmc against the stored Dmd, which counts as another module,
    // so the name has to be read again; the name then sets Dmd once more, and the two keep
    // alternating.
    for (int round = 0; round < 2; ++round) {
        update_module_map(enquiry(short_reply(Model::Dmc, {1, 0, 0})), map, fixed);
        EXPECT_TRUE(needs_module_name(map.at(kAddr))) << round;
        update_module_map(name(std::string("DMD_004")), map, fixed);
        EXPECT_EQ(map.at(kAddr).device_type, ValueCell<DeviceType>::value(Model::Dmd, fixed())) << round;
        EXPECT_FALSE(needs_module_name(map.at(kAddr))) << round;
    }
}
