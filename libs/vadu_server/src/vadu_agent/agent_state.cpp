/*
 * Keeps the agent's module inventory up to date and renders it as JSON. Each step outcome enters
 * through update_module_map, which merges an enquiry reply or a module name into the entry of its
 * address and stamps the cells it learns with the given clock. A cell left as none marks a value
 * still to be read from the module name, which is what needs_module_name looks for. The JSON
 * functions nest from single cell to module, map and whole state, and change nothing.
 */
#include "vadu_agent/agent_state.hpp"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "text/json_text.hpp"

namespace vadu_server {

using vadu::BusError;
using vadu::DeviceType;
using vadu::ExtendedDeviceInfo;
using vadu::Version;

UtcTime utc_now() noexcept {
    return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
}

// The fraction has 0, 3, 6 or 9 digits, the fewest of these that lose nothing: 500,000,000 ns
// gives ".500", 1,000 ns gives ".000001" and 1,500 ns gives ".000001500".
std::string fmt_utc_time(UtcTime t) {
    using namespace std::chrono;
    // Rounding down rather than towards zero keeps the time of day non-negative before 1970: one
    // second before the epoch becomes 1969-12-31 with 23:59:59 left over.
    const auto day = floor<days>(t);
    const year_month_day ymd{day};
    const hh_mm_ss<nanoseconds> hms{t - day};
    const auto nanos = static_cast<long long>(hms.subseconds().count());

    char buf[48];
    int n = std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(ymd.year()),
                          static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                          static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                          static_cast<int>(hms.seconds().count()));
    // The text is copied out here because buf is used again for the fraction.
    std::string out(buf, static_cast<std::size_t>(n));
    if (nanos != 0) {
        // The coarsest unit is tested first, since a multiple of 1,000,000 is also a multiple of
        // 1,000 and would otherwise get six digits.
        if (nanos % 1'000'000 == 0) n = std::snprintf(buf, sizeof buf, ".%03lld", nanos / 1'000'000);
        else if (nanos % 1'000 == 0) n = std::snprintf(buf, sizeof buf, ".%06lld", nanos / 1'000);
        else n = std::snprintf(buf, sizeof buf, ".%09lld", nanos);
        out.append(buf, static_cast<std::size_t>(n));
    }
    out += 'Z';
    return out;
}

// Builds a whole new entry from one reply, carrying nothing over from an earlier one. Cells the
// reply says nothing about keep the state a default ModuleInfo gives them.
ModuleInfo device_type_cell(const ExtendedDeviceInfo& reply, UtcClock clock) {
    ModuleInfo info;
    if (const auto* full = std::get_if<ExtendedDeviceInfo::Full>(&reply.form)) {
        info.device_type = timed_value_cell(full->device_type, clock);
        info.fw_ver = timed_value_cell(full->fw_ver, clock);
        info.variant = timed_value_cell(full->variant, clock);
        if (full->option) info.option = timed_value_cell(*full->option, clock);
        if (full->plc_ver) info.plc_ver = timed_value_cell(*full->plc_ver, clock);
        info.serial_nr = timed_value_cell(full->serial_nr, clock);
        return info;
    }
    const auto& brief = std::get<ExtendedDeviceInfo::Short>(reply.form);
    info.device_type = timed_value_cell(brief.device_type, clock);
    info.fw_ver = timed_value_cell(brief.version, clock);
    // A short reply has no variant, option or PLC version. For types that have a module name these
    // become none, so that needs_module_name holds and the name gets read.
    if (vadu::has_module_name(brief.device_type)) {
        info.variant = ValueCell<std::uint8_t>::none();
        info.option = ValueCell<std::uint16_t>::none();
        info.plc_ver = ValueCell<Version>::none();
    }
    return info;
}

ModuleInfo failed_enquiry_info(BusError error, UtcClock clock) {
    ModuleInfo info;
    info.device_type = ValueCell<DeviceType>::error(error, clock());
    return info;
}

namespace {

// A short reply from the module the entry already describes: same type, same firmware.
bool is_same_module(const ModuleInfo& info, const ExtendedDeviceInfo::Short& reply) {
    // An entry whose last enquiry failed holds an error instead of a type value, so it never
    // matches and the next short reply rebuilds it.
    const auto* type = info.device_type.get_value();
    const auto* fw = info.fw_ver.get_value();
    return type && fw && type->value == reply.device_type && fw->value == reply.version;
}

void merge_enquiry(const vadu::BusAddr& addr, const vadu::BusResult<ExtendedDeviceInfo>& result, ModuleMap& modules,
                   UtcClock clock) {
    if (!result.ok()) {
        // A failure replaces the entire entry, so variant, option and serial number learned
        // earlier are dropped along with the type.
        modules.insert_or_assign(addr, failed_enquiry_info(result.error(), clock));
        return;
    }
    const ExtendedDeviceInfo& reply = result.value();
    auto it = modules.find(addr);
    if (it != modules.end()) {
        // Only the type and firmware cells get a new time here. Rebuilding the entry would set
        // variant and option back to none, and the name would have to be read again after every
        // short reply.
        if (const auto* brief = std::get_if<ExtendedDeviceInfo::Short>(&reply.form);
            brief && is_same_module(it->second, *brief)) {
            it->second.device_type = timed_value_cell(brief->device_type, clock);
            it->second.fw_ver = timed_value_cell(brief->version, clock);
            return;
        }
        it->second = device_type_cell(reply, clock);
        return;
    }
    modules.emplace(addr, device_type_cell(reply, clock));
}

void merge_module_name(const vadu::BusAddr& addr, const vadu::BusResult<std::string>& result, ModuleMap& modules,
                       UtcClock clock) {
    auto it = modules.find(addr);
    // A name only completes an existing entry; it never creates one.
    if (it == modules.end()) return;
    ModuleInfo& info = it->second;
    if (!result.ok()) {
        // An error cell is not none, so the name no longer counts as pending and is not requested
        // again until an enquiry rebuilds the entry.
        info.variant = ValueCell<std::uint8_t>::error(result.error(), clock());
        info.option = ValueCell<std::uint16_t>::error(result.error(), clock());
        return;
    }
    auto parsed = vadu::parse_module_name(result.value());
    if (!parsed) {
        // A name that does not parse also settles both cells; the type and firmware from the
        // enquiry stay as they are.
        info.variant = ValueCell<std::uint8_t>::not_applicable();
        info.option = ValueCell<std::uint16_t>::not_applicable();
        return;
    }
    // The type cell gets a new time as well, and enquiry addresses are picked by the oldest such
    // time, so this module moves back in that order. The firmware cell is left alone.
    info.device_type = timed_value_cell(parsed->device_type, clock);
    info.variant = timed_value_cell(parsed->variant, clock);
    info.option = timed_value_cell(parsed->option, clock);
    if (parsed->version) info.plc_ver = timed_value_cell(*parsed->version, clock);
    else info.plc_ver = ValueCell<Version>::not_applicable();
}

}  // namespace

// The map is changed in place; agent_loop calls this before it publishes, so each snapshot already
// contains the step's outcome.
void update_module_map(const StepOutcome& outcome, ModuleMap& modules, UtcClock clock) {
    if (const auto* enquiry = std::get_if<StepOutcome::Enquiry>(&outcome.outcome)) {
        merge_enquiry(outcome.addr, enquiry->result, modules, clock);
    } else {
        merge_module_name(outcome.addr, std::get<StepOutcome::ModuleName>(outcome.outcome).result, modules, clock);
    }
}

bool needs_module_name(const ModuleInfo& info) noexcept { return info.variant.is_none() || info.option.is_none(); }

// --- JSON ---

namespace {

using ojson = nlohmann::ordered_json;

ojson value_json(const DeviceType& t) { return vadu::fmt_device_type(t); }
ojson value_json(const Version& v) { return vadu::fmt_version(v); }
// Takes the plain numbers; for DeviceType and Version the non-template overloads above win.
template <class N>
ojson value_json(N n) {
    return n;
}

// A cell without a value becomes a bare string, one with a value or an error an object with its
// time. The two string states must be ruled out first, because the last branch uses the error
// pointer unchecked.
template <class T>
ojson cell_json(const ValueCell<T>& cell) {
    if (cell.is_not_applicable()) return "notApplicable";
    if (cell.is_none()) return "none";
    ojson j = ojson::object();
    if (const auto* v = cell.get_value()) {
        j["value"] = value_json(v->value);
        j["time"] = fmt_utc_time(v->time);
    } else {
        const auto* e = cell.get_error();
        j["error"] = vadu::problem_detail_json(e->error);
        j["time"] = fmt_utc_time(e->time);
    }
    return j;
}

}  // namespace

// An ordered_json keeps insertion order, so the order of these assignments is the order of the
// keys in the output.
ojson module_info_json(const ModuleInfo& info) {
    ojson j = ojson::object();
    j["deviceType"] = cell_json(info.device_type);
    j["fwVer"] = cell_json(info.fw_ver);
    j["variant"] = cell_json(info.variant);
    j["option"] = cell_json(info.option);
    j["plcVer"] = cell_json(info.plc_ver);
    j["serialNr"] = cell_json(info.serial_nr);
    return j;
}

// A full copy, so that later merges into the agent's own map cannot alter a snapshot already
// published.
ModuleMap clone_module_map(const ModuleMap& modules) { return modules; }

ojson serialize_module_map(const ModuleMap& modules) {
    // Starting from an object makes an empty map come out as {} rather than null.
    ojson j = ojson::object();
    for (const auto& [addr, info] : modules) j[vadu::fmt_bus_addr(addr)] = module_info_json(info);
    return j;
}

ojson agent_state_to_json(const AgentState& state) {
    ojson j = ojson::object();
    j["active"] = state.active;
    j["modules"] = serialize_module_map(state.modules);
    return j;
}

std::string agent_state_json(const AgentState& state) { return text::json_text(agent_state_to_json(state)); }

}  // namespace vadu_server
