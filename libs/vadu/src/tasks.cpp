#include "vadu/tasks.hpp"

#include <fmt/format.h>

#include "errors/overloaded.hpp"

namespace vadu {
namespace {

using errors::Overloaded;

// Writes "Name { field: value, ... }" one field at a time.
class Record {
public:
    explicit Record(std::string_view name) : out_(name) { out_ += " { "; }

    Record& field(std::string_view name, std::string_view value) {
        if (!first_) out_ += ", ";
        first_ = false;
        out_ += name;
        out_ += ": ";
        out_ += value;
        return *this;
    }
    template <class T>
    Record& number(std::string_view name, T value) {
        return field(name, fmt::format_int(value).str());
    }
    Record& boolean(std::string_view name, bool value) { return field(name, value ? "true" : "false"); }
    template <class T>
    std::string sender(const ReplySender<T>& tx) {
        field("tx", tx.is_complete() ? "Sender { complete: true }" : "Sender { complete: false }");
        out_ += " }";
        return std::move(out_);
    }

private:
    std::string out_;
    bool first_ = true;
};

template <class List>
std::string decimal_list(const List& values) {
    std::string out = "[";
    bool first = true;
    for (auto v : values) {
        if (!first) out += ", ";
        first = false;
        out += fmt::format_int(v).c_str();
    }
    out += ']';
    return out;
}

// A task for a unit: a module's task with its address first, the central unit's under its own
// name without one.
Record unit_record(const Target& target, std::string_view module_name, std::string_view central_name) {
    if (const BusAddr* addr = target.module()) {
        Record r(module_name);
        r.field("vadu_addr", debug_bus_addr(*addr));
        return r;
    }
    return Record(central_name);
}

std::string debug_form(const BusTask& task) {
    return std::visit(
        Overloaded{
            [](const GeneralMessage& t) {
                return Record("GeneralMessage")
                    .field("message", decimal_list(t.message))
                    .boolean("expect_reply", t.expect_reply)
                    .sender(t.tx);
            },
            [](const Disconnect&) { return std::string("Disconnect"); },
            [](const TypeEnquire& t) {
                return unit_record(t.target, "TypeEnquire", "TypeEnquireCentral").sender(t.tx);
            },
            [](const ExtendedEnquire& t) {
                return Record("ExtendedEnquire").field("vadu_addr", debug_bus_addr(t.vadu_addr)).sender(t.tx);
            },
            [](const ReadParam& t) {
                return unit_record(t.target, "ReadParam", "ReadCentralParam")
                    .field("mem_type", debug_mem_type(t.mem_type))
                    .number("param", t.param)
                    .sender(t.tx);
            },
            [](const ReadParamRange& t) {
                return unit_record(t.target, "ReadParamRange", "ReadCentralParamRange")
                    .field("mem_type", debug_mem_type(t.mem_type))
                    .field("param_range", debug_param_range(t.param_range))
                    .field("stop_condition", debug_stop_condition(t.stop_condition))
                    .sender(t.tx);
            },
            [](const WriteParam& t) {
                return unit_record(t.target, "WriteParam", "WriteCentralParam")
                    .field("mem_type", debug_mem_type(t.mem_type))
                    .number("param", t.param)
                    .number("data", t.data)
                    .sender(t.tx);
            },
            [](const WriteParamBit& t) {
                return unit_record(t.target, "WriteParamBit", "WriteCentralParamBit")
                    .field("mem_type", debug_mem_type(t.mem_type))
                    .number("param", t.param)
                    .number("bit", static_cast<unsigned>(t.bit))
                    .boolean("data", t.data)
                    .sender(t.tx);
            },
            [](const WriteParamRange& t) {
                return unit_record(t.target, "WriteParamRange", "WriteCentralParamRange")
                    .field("mem_type", debug_mem_type(t.mem_type))
                    .field("param_range", debug_param_range(t.param_range))
                    .field("data", decimal_list(t.data))
                    .sender(t.tx);
            },
            [](const GetCentralUnit& t) { return Record("GetCentralUnit").sender(t.tx); },
            [](const ReadBusStatus& t) { return Record("ReadBusStatus").sender(t.tx); },
            [](const ScanCentralUnitVaduAddr& t) {
                return Record("ScanCentralUnitVaduAddr").field("vadu_addr", debug_bus_addr(t.vadu_addr)).sender(t.tx);
            },
        },
        task);
}

}  // namespace

bool is_central_task(const BusTask& task) noexcept {
    return std::visit(
        [](const auto& t) {
            using T = std::decay_t<decltype(t)>;
            if constexpr (std::is_same_v<T, ReadBusStatus> || std::is_same_v<T, ScanCentralUnitVaduAddr>) {
                return true;
            } else if constexpr (requires { t.target; }) {
                return t.target.is_central();
            } else {
                return false;
            }
        },
        task);
}

std::string debug_task(const BusTask& task, TransportKind kind) {
    if (kind == TransportKind::Gateway && !is_central_task(task)) return "ModuleTask(" + debug_form(task) + ")";
    return debug_form(task);
}

}  // namespace vadu
