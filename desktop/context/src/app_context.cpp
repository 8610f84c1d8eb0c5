/*
 * Parses, prints and orders semantic versions, and assembles the application context from
 * constants. generated_app_context takes the asset table from its caller, parses the development
 * URL and the version, and adds the generated access list and the built-in icon. A constant that
 * does not parse throws instead of giving a partial context. Version parsing accepts a text only
 * as a whole, and the ordering relies on this strictness when it compares numeric identifiers.
 */
#include "desktop_context/app_context.hpp"

#include <charconv>
#include <stdexcept>

namespace desktop_context {
namespace {

bool is_digits(std::string_view s) {
    if (s.empty()) return false;
    for (const char c : s) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

bool is_identifier(std::string_view s) {
    if (s.empty()) return false;
    for (const char c : s) {
        const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
        if (!ok) return false;
    }
    return true;
}

// Dot-separated identifiers, none empty; numeric ones without leading zeros when required.
bool valid_identifiers(std::string_view s, bool numeric_without_leading_zero) {
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = s.find('.', start);
        const std::string_view id = s.substr(start, dot == std::string_view::npos ? s.npos : dot - start);
        if (!is_identifier(id)) return false;
        if (numeric_without_leading_zero && is_digits(id) && id.size() > 1 && id[0] == '0') return false;
        if (dot == std::string_view::npos) return true;
        // After a trailing dot start equals the size, so the next identifier is empty and the text
        // is refused; substr accepts that position.
        start = dot + 1;
    }
}

std::optional<std::uint64_t> number(std::string_view s) {
    if (!is_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
    std::uint64_t v = 0;
    // from_chars reports a value beyond 64 bits as an error, so 18446744073709551616 is refused
    // rather than wrapped round.
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return v;
}

std::strong_ordering compare_pre_release(std::string_view a, std::string_view b) {
    if (a.empty() || b.empty()) return a.empty() <=> b.empty();  // a release sorts after its pre-releases
    while (true) {
        const std::size_t da = a.find('.'), db = b.find('.');
        const std::string_view ia = a.substr(0, da), ib = b.substr(0, db);
        const bool na = is_digits(ia), nb = is_digits(ib);
        std::strong_ordering c = std::strong_ordering::equal;
        if (na && nb) {
            // Without leading zeros a longer number is the larger one, so 9 sorts before 10 by
            // size alone, and numbers of any length compare without overflow. Equal lengths
            // compare digit by digit.
            c = ia.size() != ib.size() ? ia.size() <=> ib.size() : ia.compare(ib) <=> 0;
        } else if (na != nb) {
            c = na ? std::strong_ordering::less : std::strong_ordering::greater;  // numbers first
        } else {
            c = ia.compare(ib) <=> 0;
        }
        if (c != std::strong_ordering::equal) return c;
        // All identifiers so far are equal: the text that ends first sorts first, so "alpha" comes
        // before "alpha.1".
        if (da == std::string_view::npos || db == std::string_view::npos) {
            return (da == std::string_view::npos) == (db == std::string_view::npos)
                       ? std::strong_ordering::equal
                       : (da == std::string_view::npos ? std::strong_ordering::less : std::strong_ordering::greater);
        }
        a.remove_prefix(da + 1);
        b.remove_prefix(db + 1);
    }
}

}  // namespace

std::optional<SemanticVersion> SemanticVersion::parse(std::string_view text) {
    SemanticVersion v;
    // The build is cut off first because it may itself contain '-': "1.2.3-rc.1+b-7" gives build
    // "b-7", then pre-release "rc.1", then "1.2.3". A bare '+' or '-' at the end is refused, since
    // an empty field means none.
    const std::size_t plus = text.find('+');
    if (plus != std::string_view::npos) {
        v.build = std::string(text.substr(plus + 1));
        if (!valid_identifiers(v.build, false)) return std::nullopt;
        text = text.substr(0, plus);
    }
    const std::size_t dash = text.find('-');
    if (dash != std::string_view::npos) {
        v.pre_release = std::string(text.substr(dash + 1));
        if (!valid_identifiers(v.pre_release, true)) return std::nullopt;
        text = text.substr(0, dash);
    }
    const std::size_t d1 = text.find('.');
    const std::size_t d2 = d1 == std::string_view::npos ? d1 : text.find('.', d1 + 1);
    if (d2 == std::string_view::npos) return std::nullopt;
    const auto major = number(text.substr(0, d1));
    const auto minor = number(text.substr(d1 + 1, d2 - d1 - 1));
    const auto patch = number(text.substr(d2 + 1));
    if (!major || !minor || !patch) return std::nullopt;
    v.major = *major;
    v.minor = *minor;
    v.patch = *patch;
    return v;
}

std::string SemanticVersion::text() const {
    std::string out = std::to_string(major) + '.' + std::to_string(minor) + '.' + std::to_string(patch);
    if (!pre_release.empty()) out += '-' + pre_release;
    if (!build.empty()) out += '+' + build;
    return out;
}

// Equal here does not mean identical: 1.0.0+a and 1.0.0+b compare equal though their text()
// differs.
std::strong_ordering operator<=>(const SemanticVersion& a, const SemanticVersion& b) {
    if (auto c = a.major <=> b.major; c != 0) return c;
    if (auto c = a.minor <=> b.minor; c != 0) return c;
    if (auto c = a.patch <=> b.patch; c != 0) return c;
    return compare_pre_release(a.pre_release, b.pre_release);
}

namespace {

template <typename T>
T parsed(std::optional<T> value, std::string_view what) {
    // The texts below are constants that parse; a failure here is a broken build.
    if (!value) throw std::logic_error("application context constant does not parse: " + std::string(what));
    return std::move(*value);
}

}  // namespace

AppContext generated_app_context(std::unique_ptr<const AssetLookup> assets) {
    AppSettings settings;
    settings.product_name = "VADU Studio";
    settings.identifier = "com.example.VaduStudio";
    settings.development_url = parsed(parse_url("http://localhost:1420/"), "development URL");
    settings.frontend_dist = "../dist";
    settings.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                             "icons/icon.ico"};

    // VADU_STUDIO_VERSION must expand to a full semantic version: with "1.2" every call would
    // throw std::logic_error.
    AppPackageInfo package;
    package.name = "VADU Studio";
    package.version = parsed(SemanticVersion::parse(VADU_STUDIO_VERSION), "version");
    package.authors = "";
    package.description = "A multipurpose VADU application";
    package.package_name = "vadu-studio";

    AppContext context;
    context.settings = std::move(settings);
    context.package_info = std::move(package);
    context.access_list = generated_access_list();
    // Only a view of the pixels is stored; they live in static storage, so the view stays valid
    // however long the context lives.
    context.default_window_icon = default_window_icon();
    context.assets = std::move(assets);
    return context;
}

}  // namespace desktop_context
