#include "vadu/tasks.hpp"

#include <fmt/format.h>

namespace vadu {
namespace {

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
    Record& sender(const ReplySender<T>& tx) {
        return field("tx", tx.is_complete() ? "Sender { complete: true }" : "Sender { complete: false }");
    }

    std::string finish() {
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

std::string debug(const GeneralMessage& t) {
    return Record("GeneralMessage")
        .field("message", decimal_list(t.message))
        .boolean("expect_reply", t.expect_reply)
        .sender(t.tx)
        .finish();
}
std::string debug(const Disconnect&) { return "Disconnect"; }
std::string debug(const TypeEnquire& t) {
    return Record("TypeEnquire").field("vadu_addr", debug_bus_addr(t.vadu_addr)).sender(t.tx).finish();
}
std::string debug(const ExtendedEnquire& t) {
    return Record("ExtendedEnquire").field("vadu_addr", debug_bus_addr(t.vadu_addr)).sender(t.tx).finish();
}
std::string debug(const ReadParam& t) {
    return Record("ReadParam")
        .field("vadu_addr", debug_bus_addr(t.vadu_addr))
        .field("mem_type", debug_mem_type(t.mem_type))
        .number("param", t.param)
        .sender(t.tx)
        .finish();
}
std::string debug(const ReadParamRange& t) {
    return Record("ReadParamRange")
        .field("vadu_addr", debug_bus_addr(t.vadu_addr))
        .field("mem_type", debug_mem_type(t.mem_type))
        .field("param_range", debug_param_range(t.param_range))
        .field("stop_condition", debug_stop_condition(t.stop_condition))
        .sender(t.tx)
        .finish();
}
std::string debug(const WriteParam& t) {
    return Record("WriteParam")
        .field("vadu_addr", debug_bus_addr(t.vadu_addr))
        .field("mem_type", debug_mem_type(t.mem_type))
        .number("param", t.param)
        .number("data", t.data)
        .sender(t.tx)
        .finish();
}
std::string debug(const WriteParamBit& t) {
    return Record("WriteParamBit")
        .field("vadu_addr", debug_bus_addr(t.vadu_addr))
        .field("mem_type", debug_mem_type(t.mem_type))
        .number("param", t.param)
        .number("bit", static_cast<unsigned>(t.bit))
        .boolean("data", t.data)
        .sender(t.tx)
        .finish();
}
std::string debug(const WriteParamRange& t) {
    return Record("WriteParamRange")
        .field("vadu_addr", debug_bus_addr(t.vadu_addr))
        .field("mem_type", debug_mem_type(t.mem_type))
        .field("param_range", debug_param_range(t.param_range))
        .field("data", decimal_list(t.data))
        .sender(t.tx)
        .finish();
}
std::string debug(const GetCentralUnit& t) { return Record("GetCentralUnit").sender(t.tx).finish(); }

std::string debug(const ModuleTask& t) { return "ModuleTask(" + debug_bus_task(t.task) + ")"; }
std::string debug(const TypeEnquireCentral& t) { return Record("TypeEnquireCentral").sender(t.tx).finish(); }
std::string debug(const ReadCentralParam& t) {
    return Record("ReadCentralParam")
        .field("mem_type", debug_mem_type(t.mem_type))
        .number("param", t.param)
        .sender(t.tx)
        .finish();
}
std::string debug(const ReadCentralParamRange& t) {
    return Record("ReadCentralParamRange")
        .field("mem_type", debug_mem_type(t.mem_type))
        .field("param_range", debug_param_range(t.param_range))
        .field("stop_condition", debug_stop_condition(t.stop_condition))
        .sender(t.tx)
        .finish();
}
std::string debug(const WriteCentralParam& t) {
    return Record("WriteCentralParam")
        .field("mem_type", debug_mem_type(t.mem_type))
        .number("param", t.param)
        .number("data", t.data)
        .sender(t.tx)
        .finish();
}
std::string debug(const WriteCentralParamBit& t) {
    return Record("WriteCentralParamBit")
        .field("mem_type", debug_mem_type(t.mem_type))
        .number("param", t.param)
        .number("bit", static_cast<unsigned>(t.bit))
        .boolean("data", t.data)
        .sender(t.tx)
        .finish();
}
std::string debug(const WriteCentralParamRange& t) {
    return Record("WriteCentralParamRange")
        .field("mem_type", debug_mem_type(t.mem_type))
        .field("param_range", debug_param_range(t.param_range))
        .field("data", decimal_list(t.data))
        .sender(t.tx)
        .finish();
}
std::string debug(const ReadBusStatus& t) { return Record("ReadBusStatus").sender(t.tx).finish(); }
std::string debug(const ScanCentralUnitVaduAddr& t) {
    return Record("ScanCentralUnitVaduAddr").field("vadu_addr", debug_bus_addr(t.vadu_addr)).sender(t.tx).finish();
}

}  // namespace

std::string debug_bus_task(const BusTask& task) {
    return std::visit([](const auto& t) { return debug(t); }, task);
}

std::string debug_central_task(const CentralTask& task) {
    return std::visit([](const auto& t) { return debug(t); }, task);
}

}  // namespace vadu
