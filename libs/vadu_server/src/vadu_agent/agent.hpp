#pragma once
// The bus agent of one connection: walks the bus through the connection's handler, keeps the
// module inventory and publishes a snapshot of its state after every step and every command.
//
// The agent holds its state alone. Others reach it only through its AgentHandle: the command
// queue (room for 100) and a subscription to the state broadcast (room for 100 snapshots),
// from which each watcher makes its own subscription with `state.resubscribe()`. The registry
// keeps a weak reference to the handle, watchers a share; when the last share goes, the agent
// sees its command queue closed (or publishes to nobody) and ends. Commands are applied one at
// a time in queue order.
//
// While active, exactly one step runs at a time and the next follows as soon as the last
// one's outcome is merged and published: an extended enquiry of the address picked from the
// scan order (groups 0, 61, 62, 63; stations 1 to 63), or the read of a module's name where
// a short enquiry reply left variant and option open. The two kinds alternate while both are
// possible. A step that cannot reach the handler logs the failure and ends the agent.

#include <cstddef>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "runtime/asio.hpp"
#include "runtime/broadcast.hpp"
#include "runtime/mpsc.hpp"
#include "vadu_agent/agent_state.hpp"
#include "vadu_handler/handler.hpp"

namespace vadu_server {

inline constexpr std::size_t AGENT_COMMAND_CAPACITY = 100;
inline constexpr std::size_t AGENT_STATE_CAPACITY = 100;

// Switches the walk on or off. JSON {"type":"setActive","active":true}.
struct SetActive {
    bool active = false;
    friend bool operator==(const SetActive&, const SetActive&) = default;
};
using AgentCommand = std::variant<SetActive>;

// A published state; never changes after it was sent.
using AgentSnapshot = std::shared_ptr<const AgentState>;

struct AgentHandle {
    // Fails (hands the command back) only once the agent has ended.
    runtime::MpscSender<AgentCommand> commands;
    // Never read; watchers subscribe from it with resubscribe().
    runtime::BroadcastReceiver<AgentSnapshot> state;
};

// --- Schedule and address picking ---

enum class StepKind : std::uint8_t { Enquire = 0, ReadModuleName = 1 };

// The weights of the kinds, in table order.
using StepWeights = std::vector<std::pair<StepKind, unsigned>>;
// Enquire 1, ReadModuleName 1.
const StepWeights& agent_step_weights();

struct StepSchedule {
    std::vector<StepKind> kinds;  // each kind as often as its weight
    std::size_t cursor = 0;
};

// Each kind as often as its weight, spread out: the kind with the largest share of its weight
// still to place goes next; among equal shares the heavier kind, among full ties the later one
// in the table. The cursor starts at 0.
StepSchedule build_schedule(const StepWeights& weights);

struct PossibleKinds {
    bool enquire = false;
    bool read_module_name = false;
    bool contains(StepKind k) const noexcept { return k == StepKind::Enquire ? enquire : read_module_name; }
    bool empty() const noexcept { return !enquire && !read_module_name; }
};

// Nothing while inactive; otherwise Enquire, and ReadModuleName while some module's name is
// pending.
PossibleKinds possible_step_kinds(const AgentState& state);

// The next possible kind from the cursor on (the cursor moves past every entry looked at), or
// none when no kind of the schedule is possible.
std::optional<StepKind> next_step_kind(StepSchedule& schedule, const PossibleKinds& possible);

// The first address in scan order without an entry or without a deviceType time; else the
// one whose deviceType was learned longest ago (the first of equals in scan order).
vadu::BusAddr pick_enquiry_addr(const ModuleMap& modules);
// The first address in scan order whose entry has variant or option not read yet.
std::optional<vadu::BusAddr> pick_module_name_addr(const ModuleMap& modules);

// --- Starting agents ---

// Start the agent task on `executor` (the caller's worker) and return its handle. The agent
// keeps a share of the handler's queue for its life; it sends the same tasks on either kind of
// connection.
AgentHandle start_agent(const runtime::asio::any_io_executor& executor, std::shared_ptr<TaskSender> sender);

// The loop itself.
runtime::awaitable<void> agent_loop(std::shared_ptr<TaskSender> sender, runtime::MpscReceiver<AgentCommand> commands,
                                    runtime::BroadcastSender<AgentSnapshot> states);

}  // namespace vadu_server
