#pragma once
// The agent's bus steps: one task sent to the connection's handler and awaited, the same on
// both connection kinds.

#include <memory>
#include <optional>
#include <string_view>

#include "errors/fatal.hpp"
#include "logging/log.hpp"
#include "runtime/oneshot.hpp"
#include "vadu/byte_text.hpp"
#include "vadu/tasks.hpp"
#include "vadu_agent/agent.hpp"
#include "vadu_handler/cfg_stream.hpp"
#include "vadu_handler/handler.hpp"

namespace vadu_server::agent_detail {

inline constexpr std::string_view kTasksTarget = "vadu_server::vadu_agent::tasks";

// The module name: EEPROM 256 to 271, read up to the first word with a zero byte.
inline constexpr vadu::ParamRange MODULE_NAME_RANGE{256, 272};

// Sends `task` and waits for its reply; nullopt (after logging why) when the handler could not
// be reached.
template <class T>
runtime::awaitable<std::optional<vadu::BusResult<T>>> send_and_receive(std::shared_ptr<TaskSender> sender,
                                                                       vadu::BusTask task, vadu::ReplyReceiver<T> rx) {
    auto refused = co_await sender->queue.send(std::move(task));
    if (refused) {
        logging::log(logging::Level::Error, kTasksTarget, handler_failure_text(HandlerFailure::SendFailed));
        co_return std::nullopt;
    }
    std::optional<vadu::BusResult<T>> reply = co_await rx.recv();
    if (!reply) {
        logging::log(logging::Level::Error, kTasksTarget, handler_failure_text(HandlerFailure::ReceiveFailed));
    }
    co_return reply;
}

// An extended enquiry of `addr`.
inline runtime::awaitable<std::optional<StepOutcome>> enquire_step(std::shared_ptr<TaskSender> sender,
                                                                   vadu::BusAddr addr) {
    auto channel = runtime::make_oneshot<vadu::BusResult<vadu::ExtendedDeviceInfo>>();
    vadu::ReplyReceiver<vadu::ExtendedDeviceInfo> rx = std::move(channel.second);
    vadu::BusTask task = vadu::ExtendedEnquire{addr, std::move(channel.first)};
    auto reply = co_await send_and_receive<vadu::ExtendedDeviceInfo>(std::move(sender), std::move(task), std::move(rx));
    std::optional<StepOutcome> outcome;
    if (reply) outcome.emplace(StepOutcome{addr, StepOutcome::Enquiry{std::move(*reply)}});
    co_return outcome;
}

// The module name of `addr`, as text.
inline runtime::awaitable<std::optional<StepOutcome>> read_module_name_step(std::shared_ptr<TaskSender> sender,
                                                                            vadu::BusAddr addr) {
    auto channel = runtime::make_oneshot<vadu::BusResult<vadu::Words>>();
    vadu::ReplyReceiver<vadu::Words> rx = std::move(channel.second);
    vadu::BusTask task = vadu::ReadParamRange{addr, vadu::MemType::Eeprom, MODULE_NAME_RANGE,
                                              vadu::StopCondition::NullByte, std::move(channel.first)};
    auto reply = co_await send_and_receive<vadu::Words>(std::move(sender), std::move(task), std::move(rx));
    std::optional<StepOutcome> outcome;
    if (reply) {
        if (reply->ok()) {
            vadu::BusResult<std::string> text(vadu::params_to_string(reply->value()));
            outcome.emplace(StepOutcome{addr, StepOutcome::ModuleName{std::move(text)}});
        } else {
            vadu::BusResult<std::string> failed(errors::err(reply->error()));
            outcome.emplace(StepOutcome{addr, StepOutcome::ModuleName{std::move(failed)}});
        }
    }
    co_return outcome;
}

// The step of `kind`, addressed from the map. ReadModuleName is offered only when an address
// is pending, so it always finds one.
inline runtime::awaitable<std::optional<StepOutcome>> make_step(StepKind kind, const ModuleMap& modules,
                                                                std::shared_ptr<TaskSender> sender) {
    if (kind == StepKind::Enquire) return enquire_step(std::move(sender), pick_enquiry_addr(modules));
    auto addr = pick_module_name_addr(modules);
    if (!addr) errors::fatal("Module name step without an address");
    return read_module_name_step(std::move(sender), *addr);
}

}  // namespace vadu_server::agent_detail
