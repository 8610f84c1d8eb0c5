// The central unit over the simulator's gateway: its type with the 20 s cache, the resolution
// of its bus address, its parameter reads and writes with read-back, ranges, bus status and
// every central task with its cache update.
#include <gtest/gtest.h>

#include "net_test_support.hpp"
#include "logging/log.hpp"
#include "vadu/bus_ops.hpp"

using namespace vadu;
using namespace net_test;

namespace {

// Fixture for the central unit behind the simulated gateway. Its helpers change the simulator
// through commands and run the operations to completion on the shared conn_, cache_ and clock_, so
// a test can check the answer, the cached state and the traffic one after another.
class CentralRoad : public GatewayRoad {
protected:
    void central(json fields) {
        fields["cmd"] = "set_central";
        sim_.command(fields);
    }
    void add_module(std::string addr, std::string type_text) {
        sim_.command({{"cmd", "add_module"}, {"addr", addr}, {"type_text", type_text}});
    }

    // Runs one central task and gives its answer and its cache update.
    template <class T>
    struct Outcome {
        BusResult<T> reply;
        // Empty when the task has nothing to store in the cache, as with the bus status and the
        // address scan.
        std::optional<CacheUpdate> update;
    };
    // The sender is inside the task and rx is its other end. The task runs to its end first and
    // the answer is collected afterwards. It is dereferenced unchecked, so this helper suits only
    // tasks that do send an answer.
    template <class T, class Task>
    Outcome<T> task(Task t, ReplyReceiver<T> rx) {
        auto update = run(execute_task(std::move(t), conn_, cache_));
        auto reply = run(rx.recv());
        return {std::move(*reply), std::move(update)};
    }
    BusResult<std::uint16_t> read(MemType mem, Param p) { return run(read_central_param(conn_, mem, p)); }
    BusResult<WriteReply> write(MemType mem, Param p, std::uint16_t v) {
        return run(write_central_param(conn_, mem, p, v));
    }
    BusResult<BusAddr> resolve() { return run(resolve_central_addr(conn_)); }

    void clear() { sim_.clear_log(); }
    // Connects and opens the bus, so that traffic shows no "01" afterwards.
    void open() {
        // The ASSERT macros return from the enclosing function without a value, which is why
        // open() is void and reports through the test's failure state.
        ASSERT_TRUE(run(connect_gateway(conn_)));
        ASSERT_TRUE(run(open_bus(conn_)));
        clear();
    }
};

constexpr BusAddr At(int g, int s) {
    return BusAddr::module(static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(s));
}

}  // namespace

TEST_F(CentralRoad, CentralTypeIsKeptForTwentySeconds) {
    // The test moves clock_ by hand, so the edges of the cache time can be hit to the nanosecond
    // without waiting.
    const auto t0 = clock_;
    const CentralUnitResponse ctr{DeviceType(Model::Ctr), Version{2, 12, 0}};
    EXPECT_EQ(run(central_type_enquiry(conn_)), BusResult<CentralUnitResponse>(ctr));
    // The last instant at which the entry still counts as fresh; the single "28" in the trail
    // shows that the second answer came from memory.
    clock_ = t0 + 20s - 1ns;
    EXPECT_EQ(run(central_type_enquiry(conn_)), BusResult<CentralUnitResponse>(ctr));
    EXPECT_EQ(trail(), std::vector<std::string>{"28"});

    // At exactly 20 s the command goes out again.
    clock_ = t0 + 20s;
    // The unit now reports another version, so the new answer proves a real read and not merely an
    // extra command.
    central({{"type_text", "CTR V2.13.1"}});
    EXPECT_EQ(run(central_type_enquiry(conn_)),
              BusResult<CentralUnitResponse>(CentralUnitResponse{DeviceType(Model::Ctr), Version{2, 13, 1}}));
    EXPECT_EQ(trail(), (std::vector<std::string>{"28", "28"}));
    ASSERT_TRUE(conn_.central_info);
    EXPECT_EQ(conn_.central_info->read_at, t0 + 20s);

    // Failures are not kept, and leave the older entry in place.
    clock_ = t0 + 45s;
    // The entry was read at t0 + 20 s and is 25 s old at t0 + 45 s, so each of the next three
    // enquiries goes out. Each fault serves one command: first a text that does not parse gives
    // VaduNetError, then a missing field gives NetworkError.
    gateway_fault({{"kind", "fields"}, {"command", "28"}, {"fields", {"not a type", ""}}, {"once", true}});
    EXPECT_EQ(run(central_type_enquiry(conn_)), BusResult<CentralUnitResponse>(errors::err(BusError::VaduNetError)));
    EXPECT_EQ(conn_.central_info->read_at, t0 + 20s);
    gateway_fault({{"kind", "missing_field"}, {"command", "28"}, {"once", true}});
    EXPECT_EQ(run(central_type_enquiry(conn_)), BusResult<CentralUnitResponse>(errors::err(BusError::NetworkError)));
    EXPECT_TRUE(run(central_type_enquiry(conn_)));
    // Two commands from before plus the two failures and the success after them. A stored failure
    // would have made the number smaller.
    EXPECT_EQ(trail().size(), 5u);
}

// The method is a flag and a candidate list. With the flag set the address is asked for with "35";
// otherwise the candidates are tried in order with "26".
TEST(CentralAddrMethod, FollowsTheCentralUnitsTypeAndVersion) {
    const std::vector<BusAddr> at60{At(0, 60)}, at63{At(0, 63)}, both{At(0, 60), At(0, 63)};
    const CentralAddrMethod query{true, {}};
    struct Case {
        DeviceType type;
        std::optional<Version> version;
        CentralAddrMethod method;
    };
    // Rows sit on both sides of each limit: MODEL_GATEWAY may be asked from 1.33.0 and
    // MODEL_CENTRAL_UNIT from 2.2.0, while 1.32.9 and 2.1.9 still use a fixed address. A missing
    // version counts as an old one. Types without a rule of their own get both addresses, 00:60
    // before 00:63.
    const Case cases[] = {
        {DeviceType(MODEL_CENTRAL_AT_63), Version{9, 9, 9}, {false, at63}},
        {DeviceType(MODEL_GATEWAY), Version{0, 99, 0}, {false, at63}},
        {DeviceType(MODEL_GATEWAY), Version{1, 32, 9}, {false, at63}},
        {DeviceType(MODEL_GATEWAY), Version{1, 33, 0}, query},
        {DeviceType(MODEL_GATEWAY), Version{2, 0, 0}, query},
        {DeviceType(MODEL_GATEWAY), std::nullopt, {false, at63}},
        {DeviceType(MODEL_CENTRAL_UNIT), Version{1, 50, 0}, {false, at60}},
        {DeviceType(MODEL_CENTRAL_UNIT), Version{2, 1, 9}, {false, at60}},
        {DeviceType(MODEL_CENTRAL_UNIT), Version{2, 2, 0}, query},
        {DeviceType(MODEL_CENTRAL_UNIT), Version{2, 12, 0}, query},
        {DeviceType(MODEL_CENTRAL_UNIT), Version{3, 0, 0}, query},
        {DeviceType(MODEL_CENTRAL_UNIT), std::nullopt, {false, at60}},
        {DeviceType(Model::Dma), Version{3, 86, 0}, {false, both}},
        {DeviceType::unknown("XYZ"), Version{1, 0, 0}, {false, both}},
        {DeviceType(), std::nullopt, {false, both}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(central_addr_method(c.type, c.version), c.method)
            << fmt_device_type(c.type) << " " << (c.version ? fmt_version(*c.version) : "-");
    }
}

TEST_F(CentralRoad, ResolvesTheAddressByTypeAndVersion) {
    struct Case {
        const char* type_text;
        const char* central_at;
        // Extra modules for this case, placed at candidate addresses to answer "26" in the central
        // unit's stead.
        std::vector<std::pair<const char*, const char*>> modules;
        BusResult<BusAddr> result;
        std::vector<std::string> trail;
    };
    const std::vector<Case> cases = {
        // "35" is trusted as it is, also at an address no candidate rule knows.
        {"CTR V2.12.0", "00:61", {}, At(0, 61), {"28", "35"}},
        {"CTR V2.1.9", "00:60", {}, At(0, 60), {"28", "26@00:60"}},
        {"GTW V1.32", "00:63", {}, At(0, 63), {"28", "26@00:63"}},
        {"GTW V1.33", "00:62", {}, At(0, 62), {"28", "35"}},
        {"GTV V1.0", "00:63", {}, At(0, 63), {"28", "26@00:63"}},
        // The general rule: 00:60 (silent), then 00:63.
        {"IOA V1.0.0", "00:63", {}, At(0, 63), {"28", "26@00:60", "26@00:63"}},
        {"XYZ V1.0", "00:63", {}, At(0, 63), {"28", "26@00:60", "26@00:63"}},
        // Another patch number at the candidate: no match.
        {"IOA V1.0.0",
         "00:61",
         {{"00:63", "IOA V1.0.1"}},
         errors::err(BusError::UnknownCentralVaduAddr),
         {"28", "26@00:60", "26@00:63"}},
        // A text that does not parse passes over the candidate.
        {"IOA V1.0.0", "00:63", {{"00:60", "garbage"}}, At(0, 63), {"28", "26@00:60", "26@00:63"}},
        // The same version written with two numbers is patch 0.
        {"IOA V1.0.0", "00:61", {{"00:60", "IOA V1.0"}}, At(0, 60), {"28", "26@00:60"}},
    };
    // Opening the bus once before the loop keeps "01" out of the expected trails.
    open();
    for (const auto& c : cases) {
        central({{"addr", c.central_at}, {"type_text", c.type_text}});
        for (const auto& [addr, text] : c.modules) add_module(addr, text);
        // The clock stands still during the loop, so without dropping both the type and the
        // address a later case would be answered from the previous one's results and send nothing.
        conn_.central_info.reset();
        conn_.central_addr = {};
        clear();
        EXPECT_EQ(resolve(), c.result) << c.type_text;
        EXPECT_EQ(trail(), c.trail) << c.type_text;
        // A failed resolution is stored too: it has a time but no address, which sets it apart
        // from a state that was never resolved.
        ASSERT_TRUE(conn_.central_addr.resolved_at);
        EXPECT_EQ(conn_.central_addr.addr.has_value(), c.result.ok());
        // Modules are removed again so that they cannot answer at a candidate address of the next
        // case.
        for (const auto& [addr, text] : c.modules) sim_.command({{"cmd", "remove_module"}, {"addr", addr}});
    }
}

// Silence means that nobody is at a candidate and the search goes on. Here the gateway itself
// gives no answer at 00:60, so the search stops although the unit sits at 00:63, the next
// candidate.
TEST_F(CentralRoad, AnErrorOtherThanSilentEndsTheResolution) {
    central({{"addr", "00:63"}, {"type_text", "IOA V1.0"}});
    open();
    gateway_fault({{"kind", "no_answer"}, {"command", "26"}, {"once", true}});
    EXPECT_EQ(resolve(), BusResult<BusAddr>(errors::err(BusError::NetworkError)));
    EXPECT_EQ(trail(), (std::vector<std::string>{"28", "26@00:60"}));
    EXPECT_TRUE(conn_.central_addr.is_failed());
}

TEST_F(CentralRoad, AStaleAddressIsTriedFirstWhenNoCandidateHasIt) {
    struct Case {
        const char* type_text;
        BusAddr stale;
        std::vector<std::string> trail;
    };
    // An address outside the candidates is put in front, as 00:61 in the first row. One that is
    // already a candidate changes nothing: 00:63 keeps its second place. In the last row the type
    // has the single candidate 00:63, so the stale 00:60 precedes it.
    const Case cases[] = {
        {"IOA V1.0", At(0, 61), {"28", "26@00:61", "26@00:60", "26@00:63"}},
        {"IOA V1.0", At(0, 63), {"28", "26@00:60", "26@00:63"}},
        {"GTV V1.0", At(0, 60), {"28", "26@00:60", "26@00:63"}},
    };
    // The central unit is at none of the addresses tried: every candidate is silent.
    open();
    for (const auto& c : cases) {
        central({{"addr", "00:40"}, {"type_text", c.type_text}});
        conn_.central_info.reset();
        // At 21 s the address is too old to be used as it is, but it still serves as a hint for
        // the new search.
        conn_.central_addr = {c.stale, clock_ - 21s};
        clear();
        EXPECT_EQ(resolve(), BusResult<BusAddr>(errors::err(BusError::UnknownCentralVaduAddr))) << c.type_text;
        EXPECT_EQ(trail(), c.trail) << c.type_text;
        // The failure is stored: the stale address is gone from the next list.
        EXPECT_TRUE(conn_.central_addr.is_failed());
    }
}

TEST_F(CentralRoad, TheAddressIsKeptForTwentySecondsAndForgottenAfterWritingParameterOne) {
    open();
    const auto t0 = clock_;
    EXPECT_EQ(resolve(), BusResult<BusAddr>(At(0, 60)));
    clock_ = t0 + 20s - 1ns;
    EXPECT_EQ(resolve(), BusResult<BusAddr>(At(0, 60)));
    EXPECT_EQ(trail(), (std::vector<std::string>{"28", "35"}));

    // Writing another parameter reuses the address; writing parameter 1 makes the read-back
    // find it afresh ("28" is still fresh, so "35" alone).
    clear();
    // A write is followed by a read of the same parameter. RAM uses "22" and "21", EEPROM "24" and
    // "23".
    EXPECT_EQ(write(MemType::Ram, 7, 9), BusResult<WriteReply>(WriteReply{9, true}));
    // EEPROM parameter 1 invalidates the stored address, even though the value written equals the
    // present station 60.
    EXPECT_EQ(write(MemType::Eeprom, 1, 60), BusResult<WriteReply>(WriteReply{60, true}));
    EXPECT_EQ(trail(),
              (std::vector<std::string>{"22@00:60 p7=9", "21@00:60 p7", "24@00:60 p1=60", "35", "23@00:60 p1"}));

    // At exactly 20 s after it was found, the resolution runs again.
    clear();
    // The address was found again at t0 + 20 s - 1 ns, so the clock now stands at t0 + 40 s - 1
    // ns. The type read at t0 has expired as well, hence "28" before "35".
    clock_ = *conn_.central_addr.resolved_at + 20s;
    EXPECT_TRUE(resolve());
    EXPECT_EQ(trail(), (std::vector<std::string>{"28", "35"}));
}

TEST_F(CentralRoad, ScanComparesWithAFoundAddressOfAnyAge) {
    // An hour is far beyond the 20 s that a resolution accepts, yet a scan still compares with
    // this address and sends nothing.
    conn_.central_addr = {At(0, 63), clock_ - 1h};
    EXPECT_EQ(run(scan_central_addr(conn_, At(0, 60))), BusResult<bool>(false));
    EXPECT_EQ(run(scan_central_addr(conn_, At(0, 63))), BusResult<bool>(true));
    EXPECT_TRUE(trail().empty());

    // Nothing known: resolve, then compare.
    conn_.central_addr = {};
    EXPECT_EQ(run(scan_central_addr(conn_, At(0, 61))), BusResult<bool>(false));
    EXPECT_EQ(trail(), (std::vector<std::string>{"28", "35"}));
}

TEST_F(CentralRoad, ScanAfterAFailedResolutionAsksTheAddress) {
    // An old central unit whose address no candidate rule finds.
    central({{"addr", "00:20"}, {"type_text", "CTR V2.1.0"}});
    add_module("00:21", "garbage");
    add_module("00:22", "DMA V3.86");
    EXPECT_EQ(resolve(), BusResult<BusAddr>(errors::err(BusError::UnknownCentralVaduAddr)));

    struct Case {
        BusAddr addr;
        BusResult<bool> answer;
    };
    // The positive row has to be last. It stores a found address, after which a scan compares with
    // that address and would no longer send the "26" expected for each row. Silence is a plain
    // "no" here, while a text that does not parse is an error.
    const Case cases[] = {
        {At(0, 30), false},                                // silent
        {At(0, 21), errors::err(BusError::InvalidReply)},  // a text that does not parse
        {At(0, 22), false},                                // another type
        {At(0, 20), true},                                 // the central unit's type
    };
    for (const auto& c : cases) {
        clear();
        EXPECT_EQ(run(scan_central_addr(conn_, c.addr)), c.answer) << fmt_bus_addr(c.addr);
        EXPECT_EQ(trail(), std::vector<std::string>{"26@" + fmt_bus_addr(c.addr)});  // "28" is fresh
    }
    // The positive scan made 00:20 the cached address: no traffic for the next resolution.
    clear();
    EXPECT_EQ(resolve(), BusResult<BusAddr>(At(0, 20)));
    EXPECT_TRUE(trail().empty());
    // Another error passes through.
    conn_.central_addr = {std::nullopt, clock_};
    gateway_fault({{"kind", "bad_checksum"}, {"command", "26"}, {"once", true}});
    EXPECT_EQ(run(scan_central_addr(conn_, At(0, 20))), BusResult<bool>(errors::err(BusError::VaduNetError)));
}

TEST_F(CentralRoad, ReadsAndWritesWithReadBack) {
    // The read starts with nothing cached, so it also resolves the address and opens the bus
    // before its own command.
    EXPECT_EQ(read(MemType::Ram, 5), BusResult<std::uint16_t>(4660));
    auto seen = requests();
    ASSERT_EQ(seen.size(), 4u);  // "28", "35", "01", "21"
    // Fields are ASCII text, each closed by 01: 32 31 is "21", and 30 and 36 30 are group 0 and
    // station 60. The last byte is the low byte of the sum of those before it: they add up to
    // 0x19C, which leaves 9C.
    EXPECT_EQ(seen[3]["hex"], "02 32 31 01 35 01 31 01 30 01 36 30 01 35 01 9C");

    EXPECT_EQ(write(MemType::Ram, 5, 1234), BusResult<WriteReply>(WriteReply{1234, true}));
    EXPECT_EQ(sim_.get_memory("central", "ram", 5), 1234);

    // The write accepted, the read-back shows another value.
    sim_.command({{"cmd", "set_central"}, {"readonly", {"eeprom:9"}}});
    sim_.command({{"cmd", "set_memory"}, {"addr", "central"}, {"mem", "eeprom"}, {"param", 9}, {"value", 77}});
    // A value that did not stick is not an error: the reply carries the 77 that was read back and
    // a false flag.
    EXPECT_EQ(write(MemType::Eeprom, 9, 5), BusResult<WriteReply>(WriteReply{77, false}));

    struct Case {
        const char* command;
        std::vector<std::string> fields;
        BusError error;
    };
    // The last field is the silent flag, "T" for no answer from the unit. A read has the value
    // before it, and 70000 does not fit into 16 bits. A write answers with the flag alone, so a
    // second field makes the reply invalid.
    const Case failing[] = {
        {"21", {"0", "T"}, BusError::Silent},
        {"21", {"", "T"}, BusError::VaduNetError},  // the value must decode even when silent
        {"21", {"70000", "F"}, BusError::VaduNetError},
        {"22", {"T"}, BusError::Silent},
        {"22", {"F", "F"}, BusError::VaduNetError},
    };
    for (const auto& c : failing) {
        gateway_fault({{"kind", "fields"}, {"command", c.command}, {"fields", c.fields}, {"once", true}});
        if (std::string(c.command) == "21") {
            EXPECT_EQ(read(MemType::Ram, 5), BusResult<std::uint16_t>(errors::err(c.error))) << json(c.fields).dump();
        } else {
            EXPECT_EQ(write(MemType::Ram, 5, 1), BusResult<WriteReply>(errors::err(c.error))) << json(c.fields).dump();
        }
    }
}

TEST_F(CentralRoad, AnAddressThatCannotBeResolvedSendsNoParameterCommand) {
    central({{"addr", "00:20"}, {"type_text", "CTR V2.1.0"}});
    // Both calls run the resolution, since a stored failure is not reused the way a found address
    // is; that is why "26" appears twice while the type is still fresh.
    EXPECT_EQ(read(MemType::Ram, 5), BusResult<std::uint16_t>(errors::err(BusError::UnknownCentralVaduAddr)));
    EXPECT_EQ(write(MemType::Ram, 5, 1), BusResult<WriteReply>(errors::err(BusError::UnknownCentralVaduAddr)));
    // Only the resolution's own traffic: "28" once (kept), and "26" at the one candidate twice.
    EXPECT_EQ(trail(), (std::vector<std::string>{"28", "01", "26@00:60", "26@00:60"}));
}

TEST_F(CentralRoad, RangeReads) {
    // The middle word 0x4300 has a zero low byte, which gives the NullByte case below something to
    // stop at.
    sim_.command({{"cmd", "set_memory"},
                  {"addr", "central"},
                  {"mem", "eeprom"},
                  {"param", 10},
                  {"values", {0x4142, 0x4300, 0x4445}}});
    open();
    // Resolving beforehand leaves nothing but parameter reads in the trails that follow.
    ASSERT_TRUE(resolve());
    clear();
    {
        auto [tx, rx] = runtime::make_oneshot<BusResult<Words>>();
        // The end of a range is exclusive: {10, 13} reads 10, 11 and 12, with one command for each
        // parameter.
        auto o = task(ReadParamRange{CENTRAL_UNIT, MemType::Eeprom, {10, 13}, StopCondition::None, std::move(tx)},
                      std::move(rx));
        EXPECT_EQ(o.reply, BusResult<Words>(Words{0x4142, 0x4300, 0x4445}));
        EXPECT_EQ(trail(), (std::vector<std::string>{"23@00:60 p10", "23@00:60 p11", "23@00:60 p12"}));
        ASSERT_TRUE(o.update && std::holds_alternative<cache_update::ReadParamRange>(*o.update));
        auto& u = std::get<cache_update::ReadParamRange>(*o.update);
        EXPECT_EQ(u.start, 10);
        EXPECT_EQ(u.end, 13);
        EXPECT_EQ(u.result, o.reply);
    }
    {
        clear();
        auto [tx, rx] = runtime::make_oneshot<BusResult<Words>>();
        // The word that holds the zero byte is still part of the answer, and reading ends after
        // it: 0x4300 is returned and parameter 12 is not asked for.
        auto o = task(ReadParamRange{CENTRAL_UNIT, MemType::Eeprom, {10, 13}, StopCondition::NullByte, std::move(tx)},
                      std::move(rx));
        EXPECT_EQ(o.reply, BusResult<Words>(Words{0x4142, 0x4300}));
        EXPECT_EQ(trail().size(), 2u);
    }
    {
        // An error at the second parameter: the error and no list.
        gateway_fault({{"kind", "fields"}, {"command", "23"}, {"fields", {"16706", "F"}}, {"once", true}});
        gateway_fault({{"kind", "fields"}, {"command", "23"}, {"fields", {"0", "T"}}, {"once", true}});
        auto [tx, rx] = runtime::make_oneshot<BusResult<Words>>();
        auto o = task(ReadParamRange{CENTRAL_UNIT, MemType::Eeprom, {10, 13}, StopCondition::None, std::move(tx)},
                      std::move(rx));
        EXPECT_EQ(o.reply, BusResult<Words>(errors::err(BusError::Silent)));
        ASSERT_TRUE(o.update);
        // The cache update carries the error as well, so the cache learns of the failed read and
        // not just of good values.
        EXPECT_EQ(std::get<cache_update::ReadParamRange>(*o.update).result, o.reply);
    }
    {
        // A range whose start is not below its end: an empty list, nothing sent.
        clear();
        auto [tx, rx] = runtime::make_oneshot<BusResult<Words>>();
        auto o =
            task(ReadParamRange{CENTRAL_UNIT, MemType::Ram, {7, 7}, StopCondition::None, std::move(tx)}, std::move(rx));
        EXPECT_EQ(o.reply, BusResult<Words>(Words{}));
        EXPECT_TRUE(trail().empty());
    }
}

TEST_F(CentralRoad, RangeAndBitWrites) {
    open();
    ASSERT_TRUE(resolve());
    struct Case {
        ParamRange range;
        std::size_t values;
        std::vector<int> written;
    };
    // The shorter of range and data decides. Three values for the five parameters 5 to 9 write 5,
    // 6 and 7; eight values write five and leave the last three unused.
    const Case cases[] = {
        {{5, 10}, 3, {5, 6, 7}},
        {{5, 10}, 8, {5, 6, 7, 8, 9}},
    };
    for (const auto& c : cases) {
        clear();
        Words data;
        for (std::size_t i = 0; i < c.values; ++i) data.push_back(static_cast<std::uint16_t>(100 + i));
        auto [tx, rx] = runtime::make_oneshot<BusResult<WriteRangeReply>>();
        auto o = task(WriteParamRange{CENTRAL_UNIT, MemType::Ram, c.range, data, std::move(tx)}, std::move(rx));
        Words back(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(c.written.size()));
        EXPECT_EQ(o.reply, BusResult<WriteRangeReply>(WriteRangeReply{back, true}));
        std::vector<std::string> expected;
        // Each write is read back before the next one goes out, so the trail alternates: p5=100,
        // p5, p6=101, p6 and so on.
        for (std::size_t i = 0; i < c.written.size(); ++i) {
            expected.push_back(fmt::format("22@00:60 p{}={}", c.written[i], data[i]));
            expected.push_back(fmt::format("21@00:60 p{}", c.written[i]));
        }
        EXPECT_EQ(trail(), expected);
        ASSERT_TRUE(o.update);
        // A range write updates the cache in the form of a range read, filled with the values read
        // back. Its bounds are the requested 5 and 10 even when only three values were written.
        auto& u = std::get<cache_update::ReadParamRange>(*o.update);
        EXPECT_EQ(u.result, BusResult<Words>(back));
        EXPECT_EQ(std::make_pair(u.start, u.end), std::make_pair(c.range.start, c.range.end));
    }
    {
        // A failed third write: the error; the first two stay written.
        sim_.command(
            {{"cmd", "set_memory"}, {"addr", "central"}, {"mem", "ram"}, {"param", 20}, {"values", {0, 0, 0}}});
        // These faults replace the answer, not the write itself: the simulator still stores 1 and
        // 2, as the memory checks show. Two writes are reported as answered and the third as
        // silent, which ends the range.
        gateway_fault({{"kind", "fields"}, {"command", "22"}, {"fields", {"F"}}, {"count", 2}});
        gateway_fault({{"kind", "fields"}, {"command", "22"}, {"fields", {"T"}}, {"once", true}});
        auto [tx, rx] = runtime::make_oneshot<BusResult<WriteRangeReply>>();
        auto o = task(WriteParamRange{CENTRAL_UNIT, MemType::Ram, {20, 23}, {1, 2, 3}, std::move(tx)}, std::move(rx));
        EXPECT_EQ(o.reply, BusResult<WriteRangeReply>(errors::err(BusError::Silent)));
        EXPECT_EQ(sim_.get_memory("central", "ram", 20), 1);
        EXPECT_EQ(sim_.get_memory("central", "ram", 21), 2);
    }
    {
        // Setting bit 3 of 0x0008 writes 0x0008 again.
        sim_.command({{"cmd", "set_memory"}, {"addr", "central"}, {"mem", "ram"}, {"param", 30}, {"value", 8}});
        clear();
        auto [tx, rx] = runtime::make_oneshot<BusResult<WriteReply>>();
        // A bit write reads the word, changes the bit and writes the whole word back, then reads
        // it again. With bit 3 already set, 8 | 8 is 8, and the write is sent all the same.
        auto o = task(WriteParamBit{CENTRAL_UNIT, MemType::Ram, 30, 3, true, std::move(tx)}, std::move(rx));
        EXPECT_EQ(o.reply, BusResult<WriteReply>(WriteReply{8, true}));
        EXPECT_EQ(trail(), (std::vector<std::string>{"21@00:60 p30", "22@00:60 p30=8", "21@00:60 p30"}));
        ASSERT_TRUE(o.update);
        EXPECT_EQ(std::get<cache_update::ReadParam>(*o.update).result, BusResult<std::uint16_t>(8));
    }
    {
        // Clearing bit 0 of 0x00FF where the unit keeps its value: read back unchanged, false.
        sim_.command({{"cmd", "set_memory"}, {"addr", "central"}, {"mem", "ram"}, {"param", 31}, {"value", 0xFF}});
        sim_.command({{"cmd", "set_central"}, {"readonly", {"ram:31"}}});
        auto [tx, rx] = runtime::make_oneshot<BusResult<WriteReply>>();
        // Clearing bit 0 of 0xFF sends 0xFE. The parameter is read-only in the simulator, so the
        // read-back gives 0xFF and the flag is false.
        auto o = task(WriteParamBit{CENTRAL_UNIT, MemType::Ram, 31, 0, false, std::move(tx)}, std::move(rx));
        EXPECT_EQ(o.reply, BusResult<WriteReply>(WriteReply{0xFF, false}));
    }
}

TEST_F(CentralRoad, TypeEnquiryOfTheCentralUnit) {
    {
        auto [tx, rx] = runtime::make_oneshot<BusResult<std::string>>();
        auto o = task(TypeEnquire{CENTRAL_UNIT, std::move(tx)}, std::move(rx));
        EXPECT_EQ(o.reply, BusResult<std::string>(std::string("CTR V2.12.0")));
        ASSERT_TRUE(o.update && std::holds_alternative<cache_update::TypeEnquire>(*o.update));
        // The gateway's own commands "28" and "35" go out before the bus is opened with "01"; the
        // enquiry over the bus needs the address they provide.
        EXPECT_EQ(trail(), (std::vector<std::string>{"28", "35", "01", "26@00:60"}));
        EXPECT_TRUE(conn_.central_addr.is_found());
    }
    {
        // "26" names another type than "28": answered as it came, the address forgotten.
        gateway_fault({{"kind", "fields"}, {"command", "26"}, {"fields", {"DMA V3.86", "F"}}, {"once", true}});
        auto [tx, rx] = runtime::make_oneshot<BusResult<std::string>>();
        EXPECT_EQ(task(TypeEnquire{CENTRAL_UNIT, std::move(tx)}, std::move(rx)).reply,
                  BusResult<std::string>(std::string("DMA V3.86")));
        // The address returns to the unresolved state, without a time, and not to the failed one.
        // The type is still fresh, so the next resolution needs "35" alone.
        EXPECT_FALSE(conn_.central_addr.resolved_at);
        clear();
        EXPECT_TRUE(resolve());
        EXPECT_EQ(trail(), std::vector<std::string>{"35"});
    }
    {
        // "28" fails: the "26" answer stands and the address stays.
        conn_.central_info->read_at = clock_ - 21s;
        gateway_fault({{"kind", "fields"}, {"command", "28"}, {"fields", {"junk", ""}}, {"once", true}});
        gateway_fault({{"kind", "fields"}, {"command", "26"}, {"fields", {"", "T"}}, {"once", true}});
        auto [tx, rx] = runtime::make_oneshot<BusResult<std::string>>();
        EXPECT_EQ(task(TypeEnquire{CENTRAL_UNIT, std::move(tx)}, std::move(rx)).reply,
                  BusResult<std::string>(errors::err(BusError::Silent)));
        EXPECT_TRUE(conn_.central_addr.is_found());
    }
    {
        // The type enquiry of All sends group 64, station 0.
        clear();
        EXPECT_EQ(run(gateway_type_enquiry(conn_, BusAddr::all())),
                  BusResult<std::string>(errors::err(BusError::Silent)));
        EXPECT_EQ(trail(), std::vector<std::string>{"26@64:00"});
    }
}

TEST_F(CentralRoad, BusStatusAndTasksWithoutCacheUpdate) {
    struct Case {
        const char* status;
        BusResult<BusStatus> result;
    };
    // The status is four characters, each 0 or 1, taken in order as the four flags. Another
    // length, another character or an empty text is an invalid message and not a partly filled
    // status.
    const Case cases[] = {
        {"0000", BusStatus{}},
        {"0101", BusStatus{false, true, false, true}},
        {"1010", BusStatus{true, false, true, false}},
        {"01010", errors::err(BusError::VaduNetError)},
        {"01a1", errors::err(BusError::VaduNetError)},
        {"", errors::err(BusError::VaduNetError)},
    };
    for (const auto& c : cases) {
        gateway_fault({{"kind", "fields"}, {"command", "32"}, {"fields", {c.status}}, {"once", true}});
        auto [tx, rx] = runtime::make_oneshot<BusResult<BusStatus>>();
        auto o = task(ReadBusStatus{std::move(tx)}, std::move(rx));
        EXPECT_EQ(o.reply, c.result) << c.status;
        EXPECT_FALSE(o.update);
    }
    auto [tx, rx] = runtime::make_oneshot<BusResult<bool>>();
    // With no address known, the scan resolves it first and finds 00:60. The result stays in the
    // connection's state, so there is no cache update to hand out.
    auto o = task(ScanCentralUnitVaduAddr{At(0, 60), std::move(tx)}, std::move(rx));
    EXPECT_EQ(o.reply, BusResult<bool>(true));
    EXPECT_FALSE(o.update);
}
