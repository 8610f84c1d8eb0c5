// The bus agent: its schedule and address picking, and whole walks through the registry
// against the simulated bus, where the wire log shows the order of its steps.
#include "vadu_agent/agent.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "text/json_text.hpp"
#include "logging/log.hpp"
#include "runtime/runtime.hpp"
#include "registry_state.hpp"
#include "registry.hpp"
#include "vadu_testing/sim_process.hpp"

using namespace vadu;
using namespace vadu_server;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

constexpr StepKind Enq = StepKind::Enquire;
constexpr StepKind Name = StepKind::ReadModuleName;

const UtcTime kAgentT0 = std::chrono::sys_days{std::chrono::year{2024} / 3 / 5};
// Nothing in these tests moves this clock, so entries built through now_fn all carry the same
// time. The picking tests rely on that: ties have to be settled by scan order, and only entries
// set by hand are older.
UtcTime g_now = kAgentT0;
UtcTime now_fn() { return g_now; }

// The address after `a` in scan order, `n` times.
BusAddr scan_addr(std::size_t n) {
    // The scan starts at 00:01, so n counts from zero: scan_addr(0) is 00:01 and scan_addr(3) is
    // 00:04. The successor is dereferenced unchecked, so n must stay below the 252 addresses of a
    // full scan.
    BusAddr a = BusAddr::module(0, 1);
    while (n--) a = *next_scan_addr(a);
    return a;
}

// --- Watching an agent from the test thread ---

struct Received {
    AgentSnapshot state;  // null when nothing came
    // Three outcomes are told apart: a state came, the channel was closed (null with closed set),
    // or the time ran out (null with closed unset).
    bool closed = false;
};

// Polls with short sleeps because the test thread is no coroutine and cannot await the receiver.
// Tests that expect silence pass a short limit, since the whole limit then has to run out.
Received next_state(runtime::BroadcastReceiver<AgentSnapshot>& sub, std::chrono::milliseconds limit = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        auto r = sub.try_recv();
        if (auto* s = std::get_if<AgentSnapshot>(&r)) return {*s, false};
        if (std::holds_alternative<runtime::Closed>(r)) return {nullptr, true};
        // A lost state is recorded as a failure, but the wait goes on with what is still queued.
        // The walks compare one state per step, so a gap would shift every later comparison.
        if (auto* lag = std::get_if<runtime::Lagged>(&r)) ADD_FAILURE() << "lost " << lag->missed << " states";
        std::this_thread::sleep_for(1ms);
    }
    return {};
}

// The state's JSON with every time stamp checked and replaced by "T".
std::string masked_json(const AgentState& state) {
    // Accepts a UTC stamp with no fraction or with exactly 3, 6 or 9 digits. A stamp in another
    // form is left as it is, so the comparison with "T" then fails; the masking is thus also a
    // format check.
    static const std::regex time(R"re("time":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?Z")re");
    return std::regex_replace(agent_state_json(state), time, R"("time":"T")");
}

// Builds a state that holds just this one entry and the active flag. An address without an entry
// gives an empty "modules" object, so a missing entry shows up as a text difference.
std::string masked_entry(const AgentState& state, const char* addr) {
    auto parsed = parse_bus_addr(addr);
    AgentState one;
    one.active = state.active;
    auto it = state.modules.find(parsed.value());
    if (it != state.modules.end()) one.modules.emplace(it->first, it->second);
    return masked_json(one);
}

// "ext 00:01", "range 00:01", ...: the requests of one road, consecutive repeats (the chunks
// of one range read) folded.
std::vector<std::string> steps_on_wire(const json& log, const std::string& side) {
    // Keeps incoming requests of the given side only. Folding joins neighbours alone: range 00:01,
    // range 00:01, ext 00:02 gives two steps, while the same request coming back after another one
    // counts again.
    std::vector<std::string> out;
    for (const auto& e : log) {
        if (e["side"] != side || e["dir"] != "in" || !e.contains("req")) continue;
        std::string step = e["req"].get<std::string>() + " " + e["addr"].get<std::string>();
        if (out.empty() || out.back() != step) out.push_back(step);
    }
    return out;
}

// A short reply from a module-name model at 00:01, a full reply at 00:03, nothing else.
const json kBus = {
    {"modules",
     {{{"addr", "00:01"}, {"model", "DMA"}, {"version", "3.86"}, {"extended", "short"}},
      {{"addr", "00:03"},
       {"model", "IOA"},
       {"version", "1.2"},
       {"variant", 2},
       {"option", 7},
       {"plc_version", "4.5"},
       {"serial_number", 4242}}}},
};

class AgentWalk : public ::testing::Test {
protected:
    // The flags choose which roads the simulator offers. Each test using this fixture drives one
    // road, serial by default, and drain() depends on that.
    explicit AgentWalk(std::vector<std::string> flags = {"--serial"})
        : sim_(kBus, std::move(flags)), state_(make_state()) {}
    // Runs before the members are destroyed, while the simulator, the workers and the registry
    // still exist to finish the queued jobs.
    ~AgentWalk() override { drain(); }

    // Waits until the handler has finished every job queued so far (a step abandoned by an
    // ended agent may still be running): one more read queues behind them.
    void drain() {
        // The queue, the task and the receiver are parameters, so they live in the coroutine's own
        // frame while it is suspended. The reply is awaited only if the queue took the task, since
        // nobody would answer a refused one.
        auto job = [](auto queue, auto task, ReplyReceiver<std::uint16_t> rx) -> runtime::awaitable<void> {
            auto refused = co_await queue->queue.send(std::move(task));
            if (!refused) co_await rx.recv();
        };
        auto [tx, rx] = runtime::make_oneshot<BusResult<std::uint16_t>>();
        // The value read does not matter, only that a reply arrives. 00:03 is one of the two
        // modules on the simulated bus.
        BusTask read = ReadParam{BusAddr::module(0, 3), MemType::Ram, 999, std::move(tx)};
        // Asks the registry whether a handler of this type exists. Without this check the
        // get_or_spawn calls below would start one merely to drain it.
        auto any_of = [&](ConnectionType type) {
            return state_->handlers.read([&](const auto& m) {
                for (const auto& entry : m) {
                    if (connection_type_of(entry.first) == type) return true;
                }
                return false;
            });
        };
        const bool serial = any_of(ConnectionType::Serial);
        const bool net = any_of(ConnectionType::Net);
        if (serial) {
            // Path and 300 have to match serial_handle(), otherwise this would start a second
            // handler and wait on the wrong queue.
            auto q = get_or_spawn_serial_handler(*state_, executor(), sim_.serial_path(), 300);
            runtime::asio::co_spawn(pool_.worker(1), job(q, std::move(read), std::move(rx)), runtime::asio::use_future)
                .get();
        } else if (net) {
            GatewayAddr gw{runtime::asio::ip::make_address("127.0.0.1"), sim_.gateway_port()};
            auto q = get_or_spawn_net_handler(*state_, executor(), gw);
            BusTask task = std::move(read);
            runtime::asio::co_spawn(pool_.worker(1), job(q, std::move(task), std::move(rx)), runtime::asio::use_future)
                .get();
        }
    }

    // Agents and handlers are started on worker 0, while command() and drain() send from worker 1.
    // Queue traffic therefore crosses threads, and the blocking waits happen on the test thread,
    // never on a worker.
    runtime::asio::any_io_executor executor() { return pool_.worker(0).get_executor(); }

    std::string serial_handle() const { return sim_.serial_path() + ":300"; }

    // The ASSERT macros cannot be used in a function that returns a value, so a failure is
    // recorded here and null is returned. Callers check for null before going on.
    std::shared_ptr<AgentHandle> agent(ConnectionType type, const std::string& handle) {
        auto r = get_or_start_agent(*state_, executor(), type, handle);
        EXPECT_TRUE(r.ok());
        return r.ok() ? r.value() : nullptr;
    }

    // Sends a command from the other worker, as a WebSocket connection on another thread does.
    bool command(const std::shared_ptr<AgentHandle>& h, bool active) {
        // The coroutine holds its own reference to the handle, so the agent cannot end for lack of
        // handles while the send is pending. True means that the queue took the command, not that
        // the agent has acted on it.
        auto job = [](std::shared_ptr<AgentHandle> h, bool active) -> runtime::awaitable<bool> {
            AgentCommand c = SetActive{active};
            auto refused = co_await h->commands.send(std::move(c));
            co_return !refused.has_value();
        };
        return runtime::asio::co_spawn(pool_.worker(1), job(h, active), runtime::asio::use_future).get();
    }

    // Switches the agent off and waits for the outcome of the step that was running, so that
    // no bus work is left when the test ends.
    void switch_off(const std::shared_ptr<AgentHandle>& h, runtime::BroadcastReceiver<AgentSnapshot>& sub) {
        ASSERT_TRUE(command(h, false));
        // Two inactive states are due: one published at once by the switch-off and one when the
        // running step has been merged. Active states queued earlier may come first, hence the
        // allowance of 20 reads.
        int inactive = 0;
        for (int i = 0; i < 20 && inactive < 2; ++i) {
            auto got = next_state(sub);
            ASSERT_TRUE(got.state);
            inactive += !got.state->active;
        }
        EXPECT_EQ(inactive, 2);
    }

    // Members are destroyed in reverse order: the fixture's reference to the registry state goes
    // first, then the worker pool, and the simulator last. Keep this order, so that the bus
    // outlives whatever may still talk to it.
    vadu_testing::SimProcess sim_;
    runtime::WorkerPool pool_{2};
    std::shared_ptr<State> state_;
};

}  // namespace

// --- Schedule and picking ---

TEST(AgentSchedule, SpreadsKindsByWeight) {
    // The expected orders can be checked by hand: put the k-th of w turns at (2k+1)/(2w), counting
    // k from 0, and let Name win ties. Weights 3 and 1 put Enq at 1/6, 1/2 and 5/6 and Name at
    // 1/2, which gives Enq, Name, Enq, Enq.
    const struct {
        StepWeights weights;
        std::vector<StepKind> kinds;
    } cases[] = {
        {{{Enq, 1}, {Name, 1}}, {Name, Enq}},
        {{{Enq, 3}, {Name, 1}}, {Enq, Name, Enq, Enq}},
        {{{Enq, 2}, {Name, 3}}, {Name, Enq, Name, Enq, Name}},
        {{{Enq, 1}}, {Enq}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        auto s = build_schedule(c.weights);
        EXPECT_EQ(s.kinds, c.kinds);
        EXPECT_EQ(s.cursor, 0u);
    }
    // With the agent's own weights a name read comes before the next enquiry. The walks depend on
    // this: 00:01 is read completely before 00:02 is asked.
    EXPECT_EQ(build_schedule(agent_step_weights()).kinds, (std::vector<StepKind>{Name, Enq}));
}

TEST(AgentSchedule, NextKindSkipsWhatIsNotPossible) {
    const PossibleKinds none{}, only_e{true, false}, only_r{false, true}, both{true, true};
    StepSchedule s{{Name, Enq}, 0};
    // All rows share one schedule, so each starts at the cursor the previous one left. From 0,
    // only_e skips Name, takes Enq at index 1 and wraps the cursor to 0. The last only_r starts at
    // 1, skips Enq, wraps round to Name at index 0 and leaves 1 again. When nothing is possible
    // the cursor stays put.
    const struct {
        PossibleKinds possible;
        std::optional<StepKind> kind;
        std::size_t cursor;
    } steps[] = {
        {only_e, Enq, 0}, {both, Name, 1},         {both, Enq, 0},    {both, Name, 1},
        {only_e, Enq, 0}, {none, std::nullopt, 0}, {only_r, Name, 1}, {only_r, Name, 1},
    };
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        EXPECT_EQ(next_step_kind(s, steps[i].possible), steps[i].kind) << i;
        EXPECT_EQ(s.cursor, steps[i].cursor) << i;
    }
    // A schedule without kinds yields nothing even when both kinds are possible, and must not try
    // to index or wrap.
    StepSchedule empty;
    EXPECT_EQ(next_step_kind(empty, both), std::nullopt);
}

TEST(AgentSchedule, PossibleKindsFollowTheStateAndPendingNames) {
    AgentState state;
    state.modules.emplace(BusAddr::module(0, 4),
                          device_type_cell(ExtendedDeviceInfo::Short{Model::Dmb, {1, 0, 0}, 0}, now_fn));
    EXPECT_TRUE(possible_step_kinds(state).empty()) << "an inactive agent makes no step";
    state.active = true;
    auto kinds = possible_step_kinds(state);
    EXPECT_TRUE(kinds.enquire);
    EXPECT_TRUE(kinds.read_module_name);
    // Variant and option are settled one after the other: the name read stays possible while
    // either is pending. A value and "not applicable" both count as settled.
    state.modules.at(BusAddr::module(0, 4)).option = ValueCell<std::uint16_t>::value(1, kAgentT0);
    EXPECT_TRUE(possible_step_kinds(state).read_module_name) << "variant still pending";
    state.modules.at(BusAddr::module(0, 4)).variant = ValueCell<std::uint8_t>::not_applicable();
    EXPECT_FALSE(possible_step_kinds(state).read_module_name);
}

TEST(AgentPicking, EnquiryTakesTheFirstGapThenTheOldest) {
    ModuleMap map;
    EXPECT_EQ(pick_enquiry_addr(map), BusAddr::module(0, 1));
    // Fills 00:01 to 00:03, so the first gap is 00:04.
    for (std::size_t i = 0; i < 3; ++i) map.emplace(scan_addr(i), failed_enquiry_info(BusError::Silent, now_fn));
    EXPECT_EQ(pick_enquiry_addr(map), BusAddr::module(0, 4));
    // An entry whose deviceType holds no time is taken like a gap.
    map[BusAddr::module(0, 2)].device_type = ValueCell<DeviceType>::none();
    EXPECT_EQ(pick_enquiry_addr(map), BusAddr::module(0, 2));

    // All 252 known: the oldest deviceType time, the first in scan order among equals.
    map.clear();
    std::size_t n = 0;
    for (std::optional<BusAddr> a = BusAddr::module(0, 1); a; a = next_scan_addr(*a), ++n) {
        map.emplace(*a, failed_enquiry_info(BusError::Silent, now_fn));
    }
    EXPECT_EQ(n, 252u);
    EXPECT_EQ(pick_enquiry_addr(map), BusAddr::module(0, 1));
    // This entry and the next are equally old, one second before the rest, so scan order picks
    // 61:05 over 62:10. One holds a value and the other an error, which shows that the time of a
    // failed enquiry counts just the same.
    map[BusAddr::module(62, 10)].device_type = ValueCell<DeviceType>::value(Model::Ioa, kAgentT0 - 1s);
    map[BusAddr::module(61, 5)].device_type = ValueCell<DeviceType>::error(BusError::Silent, kAgentT0 - 1s);
    EXPECT_EQ(pick_enquiry_addr(map), BusAddr::module(61, 5));
    // Older by a single nanosecond, and that is enough to beat both entries above although they
    // come earlier in the scan. Ages must not be rounded before they are compared.
    map[BusAddr::module(63, 63)].device_type = ValueCell<DeviceType>::value(Model::Ioa, kAgentT0 - 1ns - 1s);
    EXPECT_EQ(pick_enquiry_addr(map), BusAddr::module(63, 63));
}

TEST(AgentPicking, ModuleNameTakesTheFirstPendingInScanOrder) {
    ModuleMap map;
    EXPECT_EQ(pick_module_name_addr(map), std::nullopt);
    const auto named = device_type_cell(ExtendedDeviceInfo::Short{Model::Ioj, {1, 0, 0}, 0}, now_fn);
    // Inserted against the scan order on purpose: the pick must follow the order of addresses, not
    // that of insertion.
    map.emplace(BusAddr::module(61, 1), named);
    map.emplace(BusAddr::module(0, 63), named);
    // A failed enquiry marks variant and option as not applicable, so this entry is passed over
    // although it comes first in scan order.
    map.emplace(BusAddr::module(0, 2), failed_enquiry_info(BusError::Silent, now_fn));
    EXPECT_EQ(pick_module_name_addr(map), BusAddr::module(0, 63));
    map[BusAddr::module(0, 63)].variant = ValueCell<std::uint8_t>::value(1, kAgentT0);
    EXPECT_EQ(pick_module_name_addr(map), BusAddr::module(0, 63)) << "its option is still pending";
    // An error settles a cell as a value does. Both cells of this entry are now done and the pick
    // moves on to 61:01; otherwise a module that never answers would hold up the names of all
    // later ones.
    map[BusAddr::module(0, 63)].option = ValueCell<std::uint16_t>::error(BusError::Silent, kAgentT0);
    EXPECT_EQ(pick_module_name_addr(map), BusAddr::module(61, 1));
}

// --- Walks against the simulator ---

TEST_F(AgentWalk, WalksInScanOrderReadsNamesAndStopsAfterTheRunningStep) {
    auto handle = agent(ConnectionType::Serial, serial_handle());
    ASSERT_TRUE(handle);
    // Subscribed before the first command is sent, so that the sequence of states is seen from its
    // very beginning.
    auto sub = handle->state.resubscribe();
    EXPECT_FALSE(next_state(sub, 150ms).state) << "nothing is published before the first command";
    EXPECT_TRUE(sim_.wire_log().empty()) << "an inactive agent makes no step";

    ASSERT_TRUE(command(handle, true));
    auto first = next_state(sub);
    ASSERT_TRUE(first.state);
    // Switching on publishes by itself, before any step has a result, hence the empty inventory.
    EXPECT_EQ(agent_state_json(*first.state), R"({"active":true,"modules":{}})");

    // One state per step: the address each step added or changed, and that entry's JSON.
    const std::string silent =
        R"({"deviceType":{"error":{"type":"/errors/silent","title":"Silent error",)"
        R"("detail":"Module did not respond to the request"},"time":"T"},"fwVer":"notApplicable",)"
        R"("variant":"notApplicable","option":"notApplicable","plcVer":"notApplicable","serialNr":"notApplicable"})";
    // 00:01 appears twice because its short reply leaves variant, option and plcVer at "none"
    // until the name read fills them. 00:03 sends a full reply and is complete after one step, so
    // no name read follows it.
    const struct {
        const char* addr;
        std::string entry;
    } steps[] = {
        {"00:01", R"({"deviceType":{"value":"DMA","time":"T"},"fwVer":{"value":"3.86.0","time":"T"},)"
                  R"("variant":"none","option":"none","plcVer":"none","serialNr":"notApplicable"})"},
        {"00:01", R"({"deviceType":{"value":"DMA","time":"T"},"fwVer":{"value":"3.86.0","time":"T"},)"
                  R"("variant":{"value":0,"time":"T"},"option":{"value":1,"time":"T"},)"
                  R"("plcVer":{"value":"3.86.0","time":"T"},"serialNr":"notApplicable"})"},
        {"00:02", silent},
        {"00:03", R"({"deviceType":{"value":"IOA","time":"T"},"fwVer":{"value":"1.2.0","time":"T"},)"
                  R"("variant":{"value":2,"time":"T"},"option":{"value":7,"time":"T"},)"
                  R"("plcVer":{"value":"4.5.0","time":"T"},"serialNr":{"value":4242,"time":"T"}})"},
        {"00:04", silent},
    };
    AgentSnapshot last = first.state;
    AgentSnapshot after_first_step;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.addr);
        auto got = next_state(sub);
        ASSERT_TRUE(got.state);
        EXPECT_TRUE(got.state->active);
        EXPECT_EQ(masked_entry(*got.state, step.addr),
                  R"({"active":true,"modules":{")" + std::string(step.addr) + R"(":)" + step.entry + "}}");
        // Nothing else changed.
        AgentState rest = *got.state;
        AgentState before = *last;
        rest.modules.erase(parse_bus_addr(step.addr).value());
        before.modules.erase(parse_bus_addr(step.addr).value());
        EXPECT_EQ(rest.modules, before.modules);
        last = got.state;
        if (!after_first_step) after_first_step = got.state;
    }
    // Five steps but four entries, as the name read changed 00:01 instead of adding an address.
    EXPECT_EQ(last->modules.size(), 4u);
    // A published state stays as it was sent while the agent goes on.
    ASSERT_TRUE(after_first_step);
    EXPECT_EQ(masked_json(*after_first_step), R"({"active":true,"modules":{"00:01":)" + steps[0].entry + "}}");

    // A step is always running while the agent is on (here normally the one to 00:05, which
    // waits out the whole time-out). Switching off publishes at once with the modules as they
    // were, and once more when the running step's outcome has been merged; then nothing.
    ASSERT_TRUE(command(handle, false));
    // Follows the last active state, since another step may finish before the switch-off is
    // handled. The first inactive state must have exactly the modules of that one.
    AgentSnapshot before_off = last;
    Received off;
    for (int i = 0; i < 10; ++i) {
        off = next_state(sub);
        ASSERT_TRUE(off.state);
        if (!off.state->active) break;
        before_off = off.state;
    }
    ASSERT_FALSE(off.state->active);
    EXPECT_EQ(off.state->modules, before_off->modules);
    auto merged = next_state(sub);
    ASSERT_TRUE(merged.state);
    EXPECT_FALSE(merged.state->active);
    const std::size_t known = merged.state->modules.size();
    // The running step is an enquiry to an address without an entry, so merging its outcome adds
    // exactly one module, even if the outcome is an error.
    EXPECT_EQ(known, before_off->modules.size() + 1);
    EXPECT_FALSE(next_state(sub, 300ms).state) << "no step follows";

    // The bus saw the steps in that order: one per published step, nothing more.
    auto wire = steps_on_wire(sim_.wire_log(), "serial");
    // One enquiry per known address plus the single name read of 00:01. At least four modules were
    // known before the switch-off and one was merged after it, so known is 5 or more and the six
    // elements taken below exist.
    ASSERT_EQ(wire.size(), known + 1);
    EXPECT_EQ(
        std::vector<std::string>(wire.begin(), wire.begin() + 6),
        (std::vector<std::string>{"ext 00:01", "range 00:01", "ext 00:02", "ext 00:03", "ext 00:04", "ext 00:05"}));
    for (const auto& e : sim_.wire_log()) {
        if (e["dir"] == "in" && e.value("req", "") == "range") {
            // The chunks of the name read must stay within EEPROM parameters 256 to 271: start
            // plus count may reach 272 at most, and that end is exclusive.
            EXPECT_EQ(e["mem"], "eeprom");
            EXPECT_GE(e["param"].get<int>(), 256);
            EXPECT_LT(e["param"].get<int>() + e["count"].get<int>(), 273);
        }
    }

    // Switching on again resumes at the first address without an entry; the same value again
    // still publishes, before or after that step's state.
    sim_.clear_log();
    ASSERT_TRUE(command(handle, true));
    auto on = next_state(sub);
    ASSERT_TRUE(on.state);
    EXPECT_TRUE(on.state->active);
    EXPECT_EQ(on.state->modules, merged.state->modules);
    ASSERT_TRUE(command(handle, true));
    auto s1 = next_state(sub), s2 = next_state(sub);
    ASSERT_TRUE(s1.state && s2.state);
    EXPECT_TRUE(s1.state->active && s2.state->active);
    // Two orders are possible. If the command is handled first, s1 repeats the modules of "on" and
    // s2 adds the step's entry; if the step ends first, s1 has the new entry and s2 repeats it.
    // Either way one state equals its predecessor, and s2 holds the resumed address.
    EXPECT_TRUE(s1.state->modules == on.state->modules || s2.state->modules == s1.state->modules);
    // The known entries fill the scan from its start without gaps, so the index equal to their
    // number is the first free address: with 5 known it is 00:06.
    const BusAddr resumed = scan_addr(known);
    EXPECT_TRUE(s2.state->modules.contains(resumed));
    switch_off(handle, sub);
    EXPECT_EQ(steps_on_wire(sim_.wire_log(), "serial").at(0), "ext " + fmt_bus_addr(resumed));
}

TEST_F(AgentWalk, HandlesComeFromTheRegistryAndTheLastOneEndsTheAgent) {
    // A handle text that does not parse creates nothing.
    for (auto [type, text] : {std::pair{ConnectionType::Serial, std::string("COM3:1234")},
                              std::pair{ConnectionType::Serial, std::string("")},
                              std::pair{ConnectionType::Net, std::string("127.0.0.300")}}) {
        // The serial texts fail on the baud rate and on being empty, the net text on an address
        // part above 255. The counts below show that no handler or agent was registered on the
        // way.
        auto r = get_or_start_agent(*state_, executor(), type, text);
        EXPECT_FALSE(r.ok()) << text;
    }
    EXPECT_EQ(get_or_start_agent(*state_, executor(), ConnectionType::Serial, "COM3:1234").error(),
              HandleParseError::invalid_baudrate_increment());
    auto count = [](auto& guarded) { return guarded.read([](const auto& m) { return m.size(); }); };
    EXPECT_EQ(count(state_->handlers), 0u);
    EXPECT_EQ(count(state_->agents), 0u);

    // Two first requests at once, from two threads, start one handler and one agent.
    std::shared_ptr<AgentHandle> a, b;
    // Real threads are used so that the two lookups can overlap in the registry. Each writes its
    // own variable, and both are read only after the joins.
    std::thread t1([&] { a = agent(ConnectionType::Serial, serial_handle()); });
    std::thread t2([&] { b = agent(ConnectionType::Serial, serial_handle()); });
    t1.join();
    t2.join();
    ASSERT_TRUE(a);
    EXPECT_EQ(a, b);
    EXPECT_EQ(agent(ConnectionType::Serial, serial_handle()), a);
    EXPECT_EQ(count(state_->handlers), 1u);
    // Kept for comparison later, when a new agent has to be given this same handler.
    auto handler = get_or_spawn_serial_handler(*state_, executor(), sim_.serial_path(), 300);
    EXPECT_EQ(count(state_->handlers), 1u) << "an ordinary request finds the agent's handler";

    // Two watchers see the same states.
    auto sub_a = a->state.resubscribe();
    auto sub_b = b->state.resubscribe();
    ASSERT_TRUE(command(b, true));
    for (int i = 0; i < 2; ++i) {
        auto x = next_state(sub_a), y = next_state(sub_b);
        ASSERT_TRUE(x.state && y.state);
        EXPECT_EQ(x.state, y.state);
    }

    // Letting go of every handle ends the agent at once, also with a step running.
    a.reset();
    b.reset();
    Received end;
    // States published before the end may still be queued, so several reads can be needed before
    // the closing is seen.
    for (int i = 0; i < 10 && !end.closed; ++i) end = next_state(sub_a, 1s);
    EXPECT_TRUE(end.closed);
    EXPECT_EQ(count(state_->agents), 1u) << "a dead entry stays until it is replaced";

    // The next request starts a new agent with an empty inventory, on the same handler.
    auto c = agent(ConnectionType::Serial, serial_handle());
    auto sub_c = c->state.resubscribe();
    ASSERT_TRUE(command(c, true));
    auto fresh = next_state(sub_c);
    ASSERT_TRUE(fresh.state);
    EXPECT_EQ(agent_state_json(*fresh.state), R"({"active":true,"modules":{}})");
    EXPECT_EQ(get_or_spawn_serial_handler(*state_, executor(), sim_.serial_path(), 300), handler);
    EXPECT_EQ(count(state_->handlers), 1u);
    // Still one entry: the new agent took the place of the dead one instead of being added beside
    // it.
    EXPECT_EQ(count(state_->agents), 1u);
    switch_off(c, sub_c);
}

TEST(AgentFailure, AStepThatCannotReachTheHandlerEndsTheAgent) {
    runtime::WorkerPool pool(1);
    const struct {
        bool handler_runs;  // takes tasks and drops them unanswered; else its queue is closed
        const char* text;
    } cases[] = {
        {false, "Error sending task to handler"},
        {true, "Error receiving result"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Created anew for each case, so that the entries checked at the end belong to this case
        // alone.
        logging::LogCapture logs;
        auto [tx, rx] = runtime::make_mpsc<BusTask>(10);
        if (c.handler_runs) {
            runtime::asio::co_spawn(
                pool.worker(0),
                [](runtime::MpscReceiver<BusTask> rx) -> runtime::awaitable<void> {
                    // Each task is destroyed as soon as it has been taken, and its reply sender
                    // goes with it. The agent thus sees a queue that accepts work but a result
                    // that never comes.
                    while (auto task = co_await rx.recv()) {}
                }(std::move(rx)),
                runtime::asio::detached);
        } else {
            // Moving the receiver into this block's local destroys it at the closing brace, so the
            // queue is already closed when the agent starts.
            auto gone = std::move(rx);
        }
        // Started directly, without registry or simulator, so that the test decides what stands at
        // the other end of the task queue.
        auto handle = std::make_shared<AgentHandle>(
            start_agent(pool.worker(0).get_executor(), std::make_shared<TaskSender>(TaskSender{tx})));
        // Drops the test's own sender and leaves the agent's as the last one, so that the draining
        // coroutine can finish when the agent ends.
        tx = {};
        auto sub = handle->state.resubscribe();
        auto send = [&](bool active) {
            auto job = [](std::shared_ptr<AgentHandle> h, bool active) -> runtime::awaitable<bool> {
                AgentCommand cmd = SetActive{active};
                auto refused = co_await h->commands.send(std::move(cmd));
                co_return !refused.has_value();
            };
            return runtime::asio::co_spawn(pool.worker(0), job(handle, active), runtime::asio::use_future).get();
        };
        ASSERT_TRUE(send(true));
        auto first = next_state(sub);
        ASSERT_TRUE(first.state);
        EXPECT_TRUE(first.state->active);
        // The channel closes right after the first state: a step that cannot be carried out
        // publishes nothing and leaves no error entry in the inventory.
        EXPECT_TRUE(next_state(sub).closed);
        EXPECT_FALSE(send(false)) << "commands fail once the agent has ended";
        // Exactly one entry is expected. Its text names the stage that failed, sending the task or
        // receiving the result.
        EXPECT_EQ(logs.entries("vadu_server::vadu_agent"),
                  (std::vector<logging::LogCapture::Entry>{
                      {logging::Level::Error, "vadu_server::vadu_agent::tasks", c.text}}));
    }
}

class GatewayAgentWalk : public AgentWalk {
protected:
    GatewayAgentWalk() : AgentWalk({"--gateway"}) {}
};

TEST_F(GatewayAgentWalk, SendsItsStepsAsModuleTasks) {
    auto handle = agent(ConnectionType::Net, "127.0.0.1:" + std::to_string(sim_.gateway_port()));
    ASSERT_TRUE(handle);
    auto sub = handle->state.resubscribe();
    ASSERT_TRUE(command(handle, true));
    AgentSnapshot last;
    // Five states are the one from switching on and four steps: enquiry and name read of 00:01,
    // then the enquiries to 00:02 and 00:03.
    for (int i = 0; i < 5; ++i) {
        auto got = next_state(sub);
        ASSERT_TRUE(got.state) << i;
        last = got.state;
    }
    // The silent addresses answer at once over the gateway, so the step that runs when the
    // switch-off arrives may be a later one: take states up to the first inactive one.
    ASSERT_TRUE(command(handle, false));
    Received off;
    for (int i = 0; i < 10; ++i) {
        off = next_state(sub);
        ASSERT_TRUE(off.state);
        if (!off.state->active) break;
    }
    ASSERT_FALSE(off.state->active);
    auto merged = next_state(sub);
    ASSERT_TRUE(merged.state);
    EXPECT_FALSE(merged.state->active);
    EXPECT_EQ(merged.state->modules.size(), off.state->modules.size() + 1);
    EXPECT_FALSE(next_state(sub, 300ms).state) << "no step follows";
    EXPECT_EQ(
        masked_entry(*merged.state, "00:01"),
        R"({"active":false,"modules":{"00:01":{"deviceType":{"value":"DMA","time":"T"},)"
        R"("fwVer":{"value":"3.86.0","time":"T"},"variant":{"value":0,"time":"T"},)"
        R"("option":{"value":1,"time":"T"},"plcVer":{"value":"3.86.0","time":"T"},"serialNr":"notApplicable"}}})");
    auto wire = steps_on_wire(sim_.wire_log(), "gateway");
    // Four steps were seen finished and a fifth was at least running at the switch-off, so five
    // requests are certain. How many follow depends on timing, so the log is cut to these five
    // before it is compared.
    ASSERT_GE(wire.size(), 5u);
    wire.resize(5);
    EXPECT_EQ(wire, (std::vector<std::string>{"ext 00:01", "range 00:01", "ext 00:02", "ext 00:03", "ext 00:04"}));
}

TEST(AgentLifetime, PublishingToNobodyEndsTheAgent) {
    runtime::WorkerPool pool(1);
    auto [task_tx, task_rx] = runtime::make_mpsc<BusTask>(10);
    auto [command_tx, command_rx] = runtime::make_mpsc<AgentCommand>(AGENT_COMMAND_CAPACITY);
    auto [state_tx, state_rx] = runtime::make_broadcast<AgentSnapshot>(AGENT_STATE_CAPACITY);
    { auto gone = std::move(state_rx); }
    // The loop is run directly to get a future for its return, which makes the end of the agent
    // itself observable. Its only state receiver was destroyed beforehand.
    auto ended = runtime::asio::co_spawn(pool.worker(0),
                                         agent_loop(std::make_shared<TaskSender>(TaskSender{std::move(task_tx)}),
                                                    std::move(command_rx), std::move(state_tx)),
                                         runtime::asio::use_future);
    EXPECT_EQ(ended.wait_for(100ms), std::future_status::timeout) << "an agent without commands waits";
    auto send = [&](bool active) {
        auto job = [](runtime::MpscSender<AgentCommand> tx, bool active) -> runtime::awaitable<bool> {
            AgentCommand c = SetActive{active};
            auto refused = co_await tx.send(std::move(c));
            co_return !refused.has_value();
        };
        return runtime::asio::co_spawn(pool.worker(0), job(command_tx, active), runtime::asio::use_future).get();
    };
    // Switching off an agent that is already off starts no step but still publishes. With nobody
    // subscribed that publishing fails, and this alone has to end the loop.
    EXPECT_TRUE(send(false));
    ASSERT_EQ(ended.wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(send(true)) << "the command queue is gone with the agent";
    // The receiver was kept open all along, so an empty queue proves that no task was sent, rather
    // than that one was refused.
    EXPECT_EQ(task_rx.size(), 0u) << "it made no step";
}
