#pragma once
// The tree read from a DFF file: objects with a class name, an object name, typed properties
// in stream order and child objects. All texts are UTF-8.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace dff_convert {

// Integers are held in a 128-bit field. The reader only produces values in the signed 64-bit
// range; a hand-built tree may hold more, which dff_node_to_json then refuses.
using DffInteger = __int128;

// One property value.
class DffValue {
public:
    enum class Kind : std::uint8_t { Nil, Integer, Float, String, Identifier, Bool, Binary, Set, List };

    DffValue() = default;  // Nil

    static DffValue nil() { return DffValue(); }
    static DffValue integer(DffInteger v) { return DffValue(std::in_place_index<1>, v); }
    static DffValue floating(double v) { return DffValue(std::in_place_index<2>, v); }
    static DffValue string(std::string text) { return DffValue(std::in_place_index<3>, std::move(text)); }
    static DffValue identifier(std::string text) { return DffValue(std::in_place_index<4>, std::move(text)); }
    static DffValue boolean(bool v) { return DffValue(std::in_place_index<5>, v); }
    static DffValue binary(std::vector<std::uint8_t> bytes) {
        return DffValue(std::in_place_index<6>, std::move(bytes));
    }
    static DffValue set(std::vector<std::string> members) {
        return DffValue(std::in_place_index<7>, std::move(members));
    }
    static DffValue list(std::vector<DffValue> elements) {
        return DffValue(std::in_place_index<8>, std::move(elements));
    }

    Kind kind() const noexcept { return static_cast<Kind>(v_.index()); }
    bool is(Kind k) const noexcept { return kind() == k; }

    // Accessors; each requires the matching kind (std::bad_variant_access otherwise).
    DffInteger as_integer() const { return std::get<1>(v_); }
    double as_float() const { return std::get<2>(v_); }
    // The text of a String or an Identifier.
    const std::string& text() const { return kind() == Kind::Identifier ? std::get<4>(v_) : std::get<3>(v_); }
    bool as_bool() const { return std::get<5>(v_); }
    const std::vector<std::uint8_t>& bytes() const { return std::get<6>(v_); }
    const std::vector<std::string>& members() const { return std::get<7>(v_); }
    const std::vector<DffValue>& elements() const { return std::get<8>(v_); }

    friend bool operator==(const DffValue& a, const DffValue& b) { return a.v_ == b.v_; }

private:
    template <std::size_t I, class... A>
    explicit DffValue(std::in_place_index_t<I> i, A&&... a) : v_(i, std::forward<A>(a)...) {}

    std::variant<std::monostate, DffInteger, double, std::string, std::string, bool, std::vector<std::uint8_t>,
                 std::vector<std::string>, std::vector<DffValue>>
        v_;
};

// The properties of one object: insertion order kept, names unique. Names are looked up through
// a hash index once an object has more than a few dozen properties; the usual handful is
// searched in place, which is faster than hashing.
class DffProperties {
public:
    using value_type = std::pair<std::string, DffValue>;
    using const_iterator = std::vector<value_type>::const_iterator;

    // Appends name = value; returns false and changes nothing when the name is there already.
    bool insert(std::string name, DffValue value);
    const DffValue* find(std::string_view name) const;
    bool contains(std::string_view name) const { return find(name) != nullptr; }

    std::size_t size() const noexcept { return entries_.size(); }
    bool empty() const noexcept { return entries_.empty(); }
    const_iterator begin() const noexcept { return entries_.begin(); }
    const_iterator end() const noexcept { return entries_.end(); }

    friend bool operator==(const DffProperties& a, const DffProperties& b) { return a.entries_ == b.entries_; }

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
    };
    static constexpr std::size_t kIndexFrom = 32;

    std::vector<value_type> entries_;
    std::unordered_map<std::string, std::size_t, Hash, std::equal_to<>> index_;  // when large
};

// One object of the stream.
struct DffNode {
    std::string name;  // may be empty
    std::string type;  // the class name
    DffProperties properties;
    std::vector<DffNode> children;

    friend bool operator==(const DffNode&, const DffNode&) = default;
};

}  // namespace dff_convert
