#include "vadu/devices.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "matching.hpp"

namespace vadu {
namespace {

using detail::digit_run;
using detail::is_digit;

bool is_ascii_letter(char32_t c) noexcept { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }
bool is_ascii_alnum(char32_t c) noexcept { return is_ascii_letter(c) || (c >= U'0' && c <= U'9'); }
bool is_one_of(char32_t c, char32_t a, char32_t b) noexcept { return c == a || c == b; }

// The end positions of the optional prefix "[Vv][Ee]?[Rr]?" from `pos`, in the order a
// backtracking matcher tries them (longest first); `pos` itself is not included.
std::vector<std::size_t> version_prefix_ends(std::u32string_view t, std::size_t pos) {
    std::vector<std::size_t> ends;
    if (pos >= t.size() || !is_one_of(t[pos], U'V', U'v')) return ends;
    std::size_t p = pos + 1;
    const bool e = p < t.size() && is_one_of(t[p], U'E', U'e');
    for (std::size_t with_e : {std::size_t{1}, std::size_t{0}}) {
        if (with_e && !e) continue;
        const std::size_t q = p + with_e;
        const bool r = q < t.size() && is_one_of(t[q], U'R', U'r');
        if (r) ends.push_back(q + 1);
        ends.push_back(q);
    }
    return ends;
}

}  // namespace

DeviceType parse_device_type(std::string_view text) {
    for (std::size_t i = 0; i < MODEL_COUNT; ++i) {
        if (MODEL_CODES[i] == text) return DeviceType(static_cast<Model>(i));
    }
    return DeviceType::unknown(std::string(text));
}

std::string fmt_device_type(const DeviceType& t) {
    if (const auto m = t.model()) return std::string(model_code(*m));
    if (t.unknown_text().empty()) return "Unknown";
    return t.unknown_text();
}

bool has_module_name(const DeviceType& t) noexcept {
    const auto m = t.model();
    return m && std::find(MODELS_WITH_MODULE_NAME.begin(), MODELS_WITH_MODULE_NAME.end(), *m) !=
                    MODELS_WITH_MODULE_NAME.end();
}

std::optional<Version> parse_version(std::string_view text) {
    std::uint16_t parts[3] = {0, 0, 0};
    std::size_t count = 0;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = text.find('.', start);
        const std::string_view number = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
        if (count == 3) return std::nullopt;
        const auto n = text::parse_unsigned<std::uint16_t>(number);
        if (!n) return std::nullopt;
        parts[count++] = *n;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    if (count < 2) return std::nullopt;
    return Version{parts[0], parts[1], parts[2]};
}

std::string fmt_version(const Version& v) { return fmt::format("{}.{}.{}", v.major, v.minor, v.patch); }

std::optional<DeviceInfo> parse_type_reply(std::string_view text) {
    const std::u32string cps = text::utf8_to_code_points(text);
    const std::u32string_view t = cps;
    // (...): three characters other than a line feed, then a blank.
    if (t.size() < 4) return std::nullopt;
    for (std::size_t i = 0; i < 3; ++i) {
        if (t[i] == U'\n') return std::nullopt;
    }
    if (t[3] != U' ') return std::nullopt;
    // [Vv][Ee]?[Rr]? ?  Each optional part is taken when present: leaving one out can never
    // let the next element match, since none of them is a digit.
    std::size_t p = 4;
    if (p >= t.size() || !is_one_of(t[p], U'V', U'v')) return std::nullopt;
    ++p;
    if (p < t.size() && is_one_of(t[p], U'E', U'e')) ++p;
    if (p < t.size() && is_one_of(t[p], U'R', U'r')) ++p;
    if (p < t.size() && t[p] == U' ') ++p;
    // \d+\.\d+(\.\d+)?
    const std::size_t v_start = p;
    const std::size_t major_len = digit_run(t, p);
    if (major_len == 0) return std::nullopt;
    p += major_len;
    if (p >= t.size() || t[p] != U'.') return std::nullopt;
    const std::size_t minor_len = digit_run(t, p + 1);
    if (minor_len == 0) return std::nullopt;
    p += 1 + minor_len;
    if (p < t.size() && t[p] == U'.') {
        const std::size_t patch_len = digit_run(t, p + 1);
        if (patch_len > 0) p += 1 + patch_len;
    }
    const std::u32string_view version_text = t.substr(v_start, p - v_start);
    // (:([0-9a-fA-F]{3}))?
    std::optional<std::uint16_t> suffix;
    if (p + 4 <= t.size() && t[p] == U':' && text::is_ascii_hex_digit(t[p + 1]) && text::is_ascii_hex_digit(t[p + 2]) &&
        text::is_ascii_hex_digit(t[p + 3])) {
        suffix = static_cast<std::uint16_t>((text::hex_value(t[p + 1]) << 8) | (text::hex_value(t[p + 2]) << 4) |
                                            text::hex_value(t[p + 3]));
    }

    // A digit of another script matches the pattern but fails the conversion.
    const auto version = parse_version(text::code_points_to_utf8(version_text));
    if (!version) return std::nullopt;
    return DeviceInfo{parse_device_type(text::code_points_to_utf8(t.substr(0, 3))), *version, suffix};
}

const DeviceType& ExtendedDeviceInfo::device_type() const noexcept {
    return std::visit([](const auto& f) -> const DeviceType& { return f.device_type; }, form);
}

const Version& ExtendedDeviceInfo::firmware_version() const noexcept {
    if (const auto* f = std::get_if<Full>(&form)) return f->fw_ver;
    return std::get<Short>(form).version;
}

namespace {
template <class Json>
void central_to_json(Json& j, const CentralUnitResponse& r) {
    j = Json::object();
    j["device_type"] = fmt_device_type(r.device_type);
    if (r.version) {
        j["version"] = fmt_version(*r.version);
    } else {
        j["version"] = nullptr;
    }
}
}  // namespace

void to_json(nlohmann::ordered_json& j, const CentralUnitResponse& r) { central_to_json(j, r); }
void to_json(nlohmann::json& j, const CentralUnitResponse& r) { central_to_json(j, r); }

namespace {

// The groups of the module-name pattern that the result is made of (positions in code points).
struct NameMatch {
    std::size_t variant_begin = 0, variant_end = 0;  // digits after "-"; empty without a variant
    std::size_t option_begin = 0;                    // three digits
    bool has_version = false;
    bool short_version = false;     // one digit, optional "." or ",", digits
    std::size_t major_pos = 0;      // short form: the single digit
    std::size_t minor_begin = 0;    // short form: the digits after it
    std::size_t version_begin = 0;  // long form: "\d+\.\d+\.\d+"

    void set_short(std::size_t major, std::size_t minor) {
        has_version = true;
        short_version = true;
        major_pos = major;
        minor_begin = minor;
    }
    void set_long(std::size_t begin) {
        has_version = true;
        short_version = false;
        version_begin = begin;
    }
};

// Precomputed runs, so that every anchored tail test is O(1).
struct Runs {
    std::vector<std::size_t> digits;  // digits[i]: length of the digit run from i
    explicit Runs(std::u32string_view t) : digits(t.size() + 1, 0) {
        for (std::size_t i = t.size(); i-- > 0;) digits[i] = is_digit(t[i]) ? digits[i + 1] + 1 : 0;
    }
    std::size_t run(std::size_t i) const { return i < digits.size() ? digits[i] : 0; }
    // One or more digits from i to the end of the text.
    bool digits_to_end(std::size_t i) const { return i < digits.size() - 1 && i + digits[i] == digits.size() - 1; }
};

// The version part "(([Vv][Ee]?[Rr]?)?((\d)[.,]?(\d+)|\d+\.\d+\.\d+))?$" from `pos`, in the
// order of a backtracking matcher.
bool match_version_tail(std::u32string_view t, const Runs& runs, std::size_t pos, NameMatch& m) {
    const std::size_t n = t.size();
    std::vector<std::size_t> starts = version_prefix_ends(t, pos);
    starts.push_back(pos);  // the prefix left out
    for (std::size_t q : starts) {
        // (\d)[.,]?(\d+)$
        if (q < n && is_digit(t[q])) {
            if (q + 1 < n && (t[q + 1] == U'.' || t[q + 1] == U',') && runs.digits_to_end(q + 2)) {
                m.set_short(q, q + 2);
                return true;
            }
            if (runs.digits_to_end(q + 1)) {
                m.set_short(q, q + 1);
                return true;
            }
        }
        // \d+\.\d+\.\d+$  (a digit run is always taken whole: "." is no digit)
        const std::size_t a = runs.run(q);
        if (a > 0 && q + a < n && t[q + a] == U'.') {
            const std::size_t b_pos = q + a + 1;
            const std::size_t b = runs.run(b_pos);
            if (b > 0 && b_pos + b < n && t[b_pos + b] == U'.' && runs.digits_to_end(b_pos + b + 1)) {
                m.set_long(q);
                return true;
            }
        }
    }
    // The whole version part left out.
    if (pos == n) {
        m.has_version = false;
        return true;
    }
    return false;
}

bool match_module_name(std::u32string_view t, NameMatch& m) {
    const std::size_t n = t.size();
    // ([a-zA-Z][a-zA-Z0-9]{2})
    if (n < 3 || !is_ascii_letter(t[0]) || !is_ascii_alnum(t[1]) || !is_ascii_alnum(t[2])) return false;
    const Runs runs(t);

    // (-\d+)?: the longest variant first, then shorter ones, then none.
    std::vector<std::pair<std::size_t, std::size_t>> variants;  // digit range
    if (n > 3 && t[3] == U'-') {
        for (std::size_t k = runs.run(4); k >= 1; --k) variants.emplace_back(4, 4 + k);
    }
    variants.emplace_back(3, 3);  // no variant: empty range at 3

    for (const auto& [vb, ve] : variants) {
        const std::size_t p1 = ve;
        // [_ ]?
        for (int sep1 = 1; sep1 >= 0; --sep1) {
            if (sep1 && !(p1 < n && (t[p1] == U'_' || t[p1] == U' '))) continue;
            const std::size_t p2 = p1 + static_cast<std::size_t>(sep1);
            // (\d{3})
            if (runs.run(p2) < 3) continue;
            const std::size_t p3 = p2 + 3;
            // [_ ]?
            for (int sep2 = 1; sep2 >= 0; --sep2) {
                if (sep2 && !(p3 < n && (t[p3] == U'_' || t[p3] == U' '))) continue;
                m.variant_begin = vb;
                m.variant_end = ve;
                m.option_begin = p2;
                if (match_version_tail(t, runs, p3 + static_cast<std::size_t>(sep2), m)) return true;
            }
        }
    }
    return false;
}

}  // namespace

std::optional<ParsedModuleName> parse_module_name(std::string_view text) {
    const std::u32string cps = text::utf8_to_code_points(text);
    const std::u32string_view t = cps;
    NameMatch m;
    if (!match_module_name(t, m)) return std::nullopt;

    ParsedModuleName out;
    out.device_type = parse_device_type(text::code_points_to_utf8(t.substr(0, 3)));
    if (m.variant_end > m.variant_begin) {
        const auto v = detail::to_unsigned<std::uint8_t>(t.substr(m.variant_begin, m.variant_end - m.variant_begin));
        if (!v) return std::nullopt;
        out.variant = *v;
    }
    const auto option = detail::to_unsigned<std::uint16_t>(t.substr(m.option_begin, 3));
    if (!option) return std::nullopt;
    out.option = *option;
    if (m.has_version) {
        if (m.short_version) {
            const auto major = detail::to_unsigned<std::uint16_t>(t.substr(m.major_pos, 1));
            const auto minor = detail::to_unsigned<std::uint16_t>(t.substr(m.minor_begin));
            if (!major || !minor) return std::nullopt;
            out.version = Version{*major, *minor, 0};
        } else {
            const auto v = parse_version(text::code_points_to_utf8(t.substr(m.version_begin)));
            if (!v) return std::nullopt;
            out.version = *v;
        }
    }
    if (out.device_type.is(MODEL_DAMPER) && out.variant == 0 &&
        (out.option == 20 || out.option == 21 || out.option == 25 || out.option == 123)) {
        out.variant = 1;
    }
    return out;
}

}  // namespace vadu
