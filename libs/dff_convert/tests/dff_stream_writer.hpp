#pragma once
// Writes DFF files from a description, for the tests: a tree of objects whose property values
// are given as already-encoded tagged values (see the v_* helpers), wrapped in the resource
// header with an honest stream size.

#include <cassert>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dff_test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes& operator+=(Bytes& a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
inline Bytes operator+(Bytes a, const Bytes& b) { return a += b; }

inline Bytes le(std::uint64_t v, int width) {
    Bytes out;
    for (int i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return out;
}

inline Bytes raw(std::string_view s) { return Bytes(s.begin(), s.end()); }

// A length byte and the bytes; the text is taken as windows-1252 bytes already.
inline Bytes short_str(std::string_view s) {
    assert(s.size() <= 255);
    return Bytes{static_cast<std::uint8_t>(s.size())} + raw(s);
}

// --- Tagged values -----------------------------------------------------------------------

inline Bytes v_int8(std::int8_t v) { return {2, static_cast<std::uint8_t>(v)}; }
inline Bytes v_int16(std::int16_t v) { return Bytes{3} + le(static_cast<std::uint16_t>(v), 2); }
inline Bytes v_int32(std::int32_t v) { return Bytes{4} + le(static_cast<std::uint32_t>(v), 4); }
inline Bytes v_int64(std::int64_t v) { return Bytes{19} + le(static_cast<std::uint64_t>(v), 8); }

// An 80-bit float from its mantissa and its sign/exponent word.
inline Bytes v_ext(std::uint64_t mantissa, std::uint16_t word) { return Bytes{5} + le(mantissa, 8) + le(word, 2); }
// A finite double, exactly, as an 80-bit float (normalised, explicit leading bit).
inline Bytes v_float(double x) {
    if (x == 0) return v_ext(0, 0);
    int k = 0;
    const double f = std::frexp(std::fabs(x), &k);  // f in [0.5, 1)
    const auto m = static_cast<std::uint64_t>(std::ldexp(f, 64));
    auto word = static_cast<std::uint16_t>(k - 1 + 16383);
    if (x < 0) word |= 0x8000;
    return v_ext(m, word);
}

inline Bytes v_str(std::string_view s) { return Bytes{6} + short_str(s); }
inline Bytes v_ident(std::string_view s) { return Bytes{7} + short_str(s); }
inline Bytes v_bool(bool b) { return {static_cast<std::uint8_t>(b ? 9 : 8)}; }
inline Bytes v_nil() { return {13}; }
inline Bytes v_binary(const Bytes& b) { return Bytes{10} + le(b.size(), 4) + b; }
inline Bytes v_long_str(std::string_view s) { return Bytes{12} + le(s.size(), 4) + raw(s); }
inline Bytes v_utf8(std::string_view s) { return Bytes{20} + le(s.size(), 4) + raw(s); }
// UTF-16 code units under tag 18 or 21.
inline Bytes v_wide(std::u16string_view units, std::uint8_t tag = 18) {
    Bytes out = Bytes{tag} + le(units.size(), 4);
    for (char16_t u : units) out += le(u, 2);
    return out;
}
inline Bytes v_set(std::initializer_list<std::string_view> members) {
    Bytes out{11};
    for (auto m : members) {
        assert(!m.empty());
        out += short_str(m);
    }
    out.push_back(0);
    return out;
}
inline Bytes v_list(std::initializer_list<Bytes> elements) {
    Bytes out{1};
    for (const auto& e : elements) out += e;
    out.push_back(0);
    return out;
}

// --- Objects and files -------------------------------------------------------------------

struct Obj {
    std::string type;
    std::string name;
    std::vector<std::pair<std::string, Bytes>> props;
    std::vector<Obj> children;
};

inline Bytes object(const Obj& o) {
    Bytes out = short_str(o.type) + short_str(o.name);
    for (const auto& [name, value] : o.props) {
        assert(!name.empty());
        out += short_str(name) + value;
    }
    out.push_back(0);
    for (const auto& c : o.children) {
        assert(!c.type.empty());
        out += object(c);
    }
    out.push_back(0);
    return out;
}

// Header, stream size, "TPF0" and the given root record bytes.
inline Bytes file(const Bytes& root_record, std::string_view resource = "MAIN") {
    Bytes stream = raw("TPF0") + root_record;
    return Bytes{0xFF, 0x0A, 0x00} + raw(resource) + Bytes{0x00, 0x30, 0x10} + le(stream.size(), 4) + stream;
}
inline Bytes file(const Obj& root, std::string_view resource = "MAIN") { return file(object(root), resource); }

}  // namespace dff_test
