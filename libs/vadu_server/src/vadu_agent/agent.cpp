// The agent loop, the same on every kind of connection.
#include "vadu_agent/agent.hpp"

#include <exception>
#include <random>
#include <string>

#include "errors/fatal.hpp"
#include "runtime/runtime.hpp"
#include "runtime/select.hpp"
#include "runtime/task.hpp"
#include "vadu_agent/tasks.hpp"

namespace vadu_server {
namespace {

using StepTask = runtime::Task<std::optional<StepOutcome>>;

// Sends a copy of the state, which never changes after; false when nobody is subscribed any more.
bool publish(runtime::BroadcastSender<AgentSnapshot>& states, const AgentState& state) {
    return states.send(std::make_shared<const AgentState>(AgentState{state.active, clone_module_map(state.modules)}));
}

}  // namespace

runtime::awaitable<void> agent_loop(std::shared_ptr<TaskSender> sender, runtime::MpscReceiver<AgentCommand> commands,
                                    runtime::BroadcastSender<AgentSnapshot> states) {
    auto executor = co_await runtime::asio::this_coro::executor;
    AgentState state;
    StepSchedule schedule = build_schedule(agent_step_weights());
    StepTask step;
    std::mt19937_64 rng(std::random_device{}());

    for (;;) {
        if (!step.valid()) {
            if (auto kind = next_step_kind(schedule, possible_step_kinds(state))) {
                step = runtime::spawn(executor, agent_detail::make_step(*kind, state.modules, sender));
            }
        }
        const auto which = co_await runtime::select_ready(rng, &commands, step.valid() ? &step : nullptr);
        if (which == 0) {
            auto item = commands.try_take();
            if (!item) continue;
            if (!item->has_value()) break;  // every handle is gone
            const AgentCommand& command = **item;
            if (const auto* set = std::get_if<SetActive>(&command)) state.active = set->active;
            if (!publish(states, state)) break;
        } else {
            std::optional<StepOutcome> outcome;
            try {
                outcome = step.take();
            } catch (const std::exception& e) {
                errors::fatal(std::string("agent step failed: ") + e.what());
            }
            if (!outcome) break;  // the handler could not be reached; already logged
            update_module_map(*outcome, state.modules);
            if (!publish(states, state)) break;
        }
    }
    // The end: a running step is abandoned (its task is still carried out by the handler,
    // whose answer then finds nobody); the broadcast sender goes with the frame, so every
    // subscription sees the channel closed, and later commands fail.
    step = StepTask();
}

AgentHandle start_agent(const runtime::asio::any_io_executor& executor, std::shared_ptr<TaskSender> sender) {
    auto [command_tx, command_rx] = runtime::make_mpsc<AgentCommand>(AGENT_COMMAND_CAPACITY);
    auto [state_tx, state_rx] = runtime::make_broadcast<AgentSnapshot>(AGENT_STATE_CAPACITY);
    runtime::spawn_stoppable(executor, agent_loop(std::move(sender), std::move(command_rx), std::move(state_tx)),
                             [](std::exception_ptr e) {
                                 if (!e || runtime::is_cancellation(e)) return;  // a stopped worker
                                 try {
                                     std::rethrow_exception(e);
                                 } catch (const std::exception& ex) {
                                     errors::fatal(std::string("agent loop failed: ") + ex.what());
                                 }
                             });
    return AgentHandle{std::move(command_tx), std::move(state_rx)};
}

}  // namespace vadu_server
