/*
 * Keeps properties in insertion order under unique names. Small sets are scanned linearly; from
 * kIndexFrom entries on, lookups go through index_, which maps a name to its position in entries_,
 * so insert and find must switch at the same size.
 */
#include "dff_convert/dff_node.hpp"

#include <algorithm>

namespace dff_convert {

bool DffProperties::insert(std::string name, DffValue value) {
    if (contains(name)) return false;
    const std::size_t position = entries_.size();
    if (position + 1 == kIndexFrom) {
        // Large enough to index; from now on every name goes into the index too.
        index_.reserve(2 * kIndexFrom);
        for (std::size_t i = 0; i < position; ++i) index_.emplace(entries_[i].first, i);
    }
    // The index takes the name before the next line moves it away.
    if (position + 1 >= kIndexFrom) index_.emplace(name, position);
    entries_.emplace_back(std::move(name), std::move(value));
    return true;
}

const DffValue* DffProperties::find(std::string_view name) const {
    if (entries_.size() >= kIndexFrom) {
        auto it = index_.find(name);
        return it == index_.end() ? nullptr : &entries_[it->second].second;
    }
    auto it = std::find_if(entries_.begin(), entries_.end(), [name](const value_type& e) { return e.first == name; });
    return it == entries_.end() ? nullptr : &it->second;
}

}  // namespace dff_convert
