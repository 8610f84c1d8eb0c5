/*
 * Renders a bus task as text for debugging and tells tasks for the central unit from the others.
 * debug_task is the way in: it gets the task's own text from debug_form, which visits the variant,
 * and for the Gateway transport it asks is_central_task whether to wrap that text. Task types that
 * carry a target serve both a module and the central unit, so unit_record picks the printed name
 * and decides whether an address is printed. The tasks are taken by const reference, and of a
 * reply sender nothing but its completion state is read.
 */
#include "vadu/tasks.hpp"

#include <fmt/format.h>

#include "errors/overloaded.hpp"
#include "text/debug_record.hpp"

namespace vadu {
namespace {

using errors::Overloaded;

using text::DebugRecord;

// "Sender { complete: true }" or "Sender { complete: false }".
template <class T>
std::string debug_sender(const ReplySender<T>& tx) {
    // The reply type T plays no part in the text, so the senders of all task types print alike.
    return DebugRecord("Sender").flag("complete", tx.is_complete()).finish();
}

// Used for message bytes as well as for parameter data: the values 192 and 5 give "[192, 5]", and
// an empty list gives "[]".
template <class List>
std::string decimal_list(const List& values) {
    std::string out = "[";
    bool first = true;
    for (auto v : values) {
        // The separator goes in front of a value, so the last one has no comma after it.
        if (!first) out += ", ";
        first = false;
        // format_int turns a byte into digits; appending the byte itself would add a character
        // instead. The pointer from c_str() belongs to a temporary, which lives until the end of
        // this statement, long enough for += to copy the digits.
        out += fmt::format_int(v).c_str();
    }
    out += ']';
    return out;
}

// A task for a unit: a module's task with its address first, the central unit's under its own
// name without one.
DebugRecord unit_record(const Target& target, std::string_view module_name, std::string_view central_name) {
    // A null pointer here means that the target is the central unit, which has no address to
    // print.
    if (const BusAddr* addr = target.module()) {
        DebugRecord r(module_name);
        // Added before the record is returned, so the fields that the callers chain on come after
        // the address.
        r.field("vadu_addr", debug_bus_addr(*addr));
        return r;
    }
    return DebugRecord(central_name);
}

std::string debug_form(const BusTask& task) {
    // There is no catch-all handler, so a task type newly added to the variant stops the build
    // here until it gets a text of its own.
    return std::visit(Overloaded{
                          [](const GeneralMessage& t) {
                              return DebugRecord("GeneralMessage")
                                  .field("message", decimal_list(t.message))
                                  .flag("expect_reply", t.expect_reply)
                                  .field("tx", debug_sender(t.tx))
                                  .finish();
                          },
                          [](const Disconnect&) { return std::string("Disconnect"); },
                          [](const TypeEnquire& t) {
                              // One task type, two names: a module's task prints as TypeEnquire
                              // with its address, the central unit's as TypeEnquireCentral.
                              return unit_record(t.target, "TypeEnquire", "TypeEnquireCentral")
                                  .field("tx", debug_sender(t.tx))
                                  .finish();
                          },
                          [](const ExtendedEnquire& t) {
                              // Holds an address directly instead of a target, so it has no second
                              // name for the central unit.
                              return DebugRecord("ExtendedEnquire")
                                  .field("vadu_addr", debug_bus_addr(t.vadu_addr))
                                  .field("tx", debug_sender(t.tx))
                                  .finish();
                          },
                          [](const ReadParam& t) {
                              return unit_record(t.target, "ReadParam", "ReadCentralParam")
                                  .field("mem_type", debug_mem_type(t.mem_type))
                                  .number("param", t.param)
                                  .field("tx", debug_sender(t.tx))
                                  .finish();
                          },
                          [](const ReadParamRange& t) {
                              return unit_record(t.target, "ReadParamRange", "ReadCentralParamRange")
                                  .field("mem_type", debug_mem_type(t.mem_type))
                                  .field("param_range", debug_param_range(t.param_range))
                                  .field("stop_condition", debug_stop_condition(t.stop_condition))
                                  .field("tx", debug_sender(t.tx))
                                  .finish();
                          },
                          [](const WriteParam& t) {
                              return unit_record(t.target, "WriteParam", "WriteCentralParam")
                                  .field("mem_type", debug_mem_type(t.mem_type))
                                  .number("param", t.param)
                                  .number("data", t.data)
                                  .field("tx", debug_sender(t.tx))
                                  .finish();
                          },
                          [](const WriteParamBit& t) {
                              return unit_record(t.target, "WriteParamBit", "WriteCentralParamBit")
                                  .field("mem_type", debug_mem_type(t.mem_type))
                                  .number("param", t.param)
                                  .number("bit", static_cast<unsigned>(t.bit))
                                  .flag("data", t.data)
                                  .field("tx", debug_sender(t.tx))
                                  .finish();
                          },
                          [](const WriteParamRange& t) {
                              // The data is written out in full, so the text grows with the length
                              // of the range.
                              return unit_record(t.target, "WriteParamRange", "WriteCentralParamRange")
                                  .field("mem_type", debug_mem_type(t.mem_type))
                                  .field("param_range", debug_param_range(t.param_range))
                                  .field("data", decimal_list(t.data))
                                  .field("tx", debug_sender(t.tx))
                                  .finish();
                          },
                          [](const GetCentralUnit& t) {
                              return DebugRecord("GetCentralUnit").field("tx", debug_sender(t.tx)).finish();
                          },
                          [](const ReadBusStatus& t) {
                              return DebugRecord("ReadBusStatus").field("tx", debug_sender(t.tx)).finish();
                          },
                          [](const ScanCentralUnitVaduAddr& t) {
                              // Prints an address like a module's task, yet is_central_task counts
                              // it as central, so it is not wrapped for the Gateway.
                              return DebugRecord("ScanCentralUnitVaduAddr")
                                  .field("vadu_addr", debug_bus_addr(t.vadu_addr))
                                  .field("tx", debug_sender(t.tx))
                                  .finish();
                          },
                      },
                      task);
}

}  // namespace

// The answer comes from the task's type where that settles it, and from its target otherwise. The
// branches are picked at compile time for each type in the variant.
bool is_central_task(const BusTask& task) noexcept {
    return std::visit(
        [](const auto& t) {
            using T = std::decay_t<decltype(t)>;
            // These two are central by type alone, whatever address they carry.
            if constexpr (std::is_same_v<T, ReadBusStatus> || std::is_same_v<T, ScanCentralUnitVaduAddr>) {
                return true;
            } else if constexpr (requires { t.target; }) {
                // Must stay behind the requires test: with if constexpr this line is not compiled
                // for a type that lacks a target, where a plain if would fail to build.
                return t.target.is_central();
            } else {
                // Types without a target end up here. A new one meant for the central unit has to
                // be named in the first test, since otherwise it answers false with no complaint
                // from the compiler.
                return false;
            }
        },
        task);
}

// For the Gateway, a TypeEnquire to a module reads "ModuleTask(TypeEnquire ...)", while the same
// enquiry to the central unit stays "TypeEnquireCentral ...". For other transports the text is
// never wrapped.
std::string debug_task(const BusTask& task, TransportKind kind) {
    if (kind == TransportKind::Gateway && !is_central_task(task)) return "ModuleTask(" + debug_form(task) + ")";
    return debug_form(task);
}

}  // namespace vadu
