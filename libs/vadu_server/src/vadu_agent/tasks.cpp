// The agent's schedule and the choice of the address of each step.
#include <algorithm>
#include <cstdint>

#include "vadu_agent/agent.hpp"

namespace vadu_server {
namespace {

constexpr vadu::BusAddr kFirstScanAddr = vadu::BusAddr::module(0, 1);

struct ScheduleItem {
    unsigned remaining;
    StepKind kind;
    unsigned weight;
};

// remaining / weight as an exact fraction, then the weight.
bool key_less(const ScheduleItem& a, const ScheduleItem& b) {
    const auto lhs = std::uint64_t{a.remaining} * b.weight;
    const auto rhs = std::uint64_t{b.remaining} * a.weight;
    if (lhs != rhs) return lhs < rhs;
    return a.weight < b.weight;
}

}  // namespace

const StepWeights& agent_step_weights() {
    static const StepWeights weights = {{StepKind::Enquire, 1}, {StepKind::ReadModuleName, 1}};
    return weights;
}

// Spreads each kind over one cycle, as often as its weight says, by repeatedly taking the item
// with the greatest share left. Weights A=3 and B=1 give A, B, A, A: after the first A its key
// falls to 2/3, below B's 1/1.
StepSchedule build_schedule(const StepWeights& weights) {
    std::vector<ScheduleItem> items;
    for (const auto& [kind, weight] : weights) {
        // A zero weight must stay out, since it would make both products in key_less zero.
        if (weight > 0) items.push_back({weight, kind, weight});
    }
    // Ascending order, so the greatest key sits at the back, where the loop pops it.
    std::stable_sort(items.begin(), items.end(), key_less);
    StepSchedule schedule;
    while (!items.empty()) {
        ScheduleItem item = items.back();
        items.pop_back();
        schedule.kinds.push_back(item.kind);
        if (item.remaining <= 1) continue;
        --item.remaining;
        items.push_back(item);
        // Back towards the front past every item with a greater key; it stays behind equals.
        for (std::size_t i = items.size() - 1; i > 0 && key_less(items[i], items[i - 1]); --i) {
            std::swap(items[i], items[i - 1]);
        }
    }
    return schedule;
}

// An active agent can enquire whatever the map holds, because pick_enquiry_addr returns an address
// in every case.
PossibleKinds possible_step_kinds(const AgentState& state) {
    PossibleKinds kinds;
    if (!state.active) return kinds;
    kinds.enquire = true;
    kinds.read_module_name = pick_module_name_addr(state.modules).has_value();
    return kinds;
}

// Tries each slot at most once, starting at the cursor kept in the schedule. The cursor also moves
// past skipped slots, so the next call resumes after the returned one. An empty schedule never
// reaches the modulo by zero.
std::optional<StepKind> next_step_kind(StepSchedule& schedule, const PossibleKinds& possible) {
    const std::size_t n = schedule.kinds.size();
    for (std::size_t looked = 0; looked < n; ++looked) {
        const StepKind kind = schedule.kinds[schedule.cursor];
        schedule.cursor = (schedule.cursor + 1) % n;
        if (possible.contains(kind)) return kind;
    }
    return std::nullopt;
}

// An address without a timed device type wins at once, in scan order; otherwise the oldest time
// does. Errors carry a time too, so a failed address waits its turn instead of being retried
// immediately.
vadu::BusAddr pick_enquiry_addr(const ModuleMap& modules) {
    std::optional<vadu::BusAddr> oldest_addr;
    UtcTime oldest_time{};
    for (std::optional<vadu::BusAddr> addr = kFirstScanAddr; addr; addr = vadu::next_scan_addr(*addr)) {
        auto it = modules.find(*addr);
        if (it == modules.end()) return *addr;
        const auto time = it->second.device_type.time();
        if (!time) return *addr;
        // The strict comparison leaves ties with the earlier scan address.
        if (!oldest_addr || *time < oldest_time) {
            oldest_addr = *addr;
            oldest_time = *time;
        }
    }
    return oldest_addr.value_or(kFirstScanAddr);
}

// Walks the scan order rather than the unordered map, so the choice does not depend on hashing.
// make_step treats nullopt as fatal, so the map must not lose its last pending name between
// possible_step_kinds and that call.
std::optional<vadu::BusAddr> pick_module_name_addr(const ModuleMap& modules) {
    if (modules.empty()) return std::nullopt;
    for (std::optional<vadu::BusAddr> addr = kFirstScanAddr; addr; addr = vadu::next_scan_addr(*addr)) {
        auto it = modules.find(*addr);
        if (it != modules.end() && needs_module_name(it->second)) return *addr;
    }
    return std::nullopt;
}

}  // namespace vadu_server
