#pragma once

#include "desktop_context/access.hpp"
#include "desktop_context/url.hpp"

#include <compare>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace desktop_context {

// A semantic version (major.minor.patch[-pre-release][+build]).
struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre_release;  // empty: none
    std::string build;        // empty: none; ignored when comparing

    // Strict: no leading zeros in numbers, identifiers of [0-9A-Za-z-], none empty.
    static std::optional<SemanticVersion> parse(std::string_view text);
    std::string text() const;

    // Precedence: numbers first, then a pre-release sorts before the release itself.
    friend std::strong_ordering operator<=>(const SemanticVersion& a, const SemanticVersion& b);
    friend bool operator==(const SemanticVersion& a, const SemanticVersion& b) {
        return (a <=> b) == std::strong_ordering::equal;
    }
};

// A window that the settings would create at start-up. VADU Studio defines none: the desktop
// shell creates every window at run time.
struct WindowSettings {
    std::string label;
    std::string title;
    std::string url;
};

struct AppSettings {
    std::string product_name;
    std::string identifier;              // reverse-domain form
    std::optional<std::string> version;  // not set: the package information carries it
    Url development_url;
    std::filesystem::path frontend_dist;              // relative to the desktop directory
    std::vector<std::filesystem::path> bundle_icons;  // relative to the desktop directory
    std::vector<WindowSettings> windows;
    std::optional<std::string> content_security_policy;
    std::map<std::string, std::string> plugin_settings;  // plugin name to its settings as JSON
};

struct AppPackageInfo {
    std::string name;
    SemanticVersion version;
    std::string_view authors;
    std::string_view description;
    std::string_view package_name;
};

// An RGBA image, 4 bytes per pixel, rows from the top.
struct WindowIcon {
    std::span<const std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The default window icon: 32 x 32 pixels, a constant in the executable.
WindowIcon default_window_icon() noexcept;

// The web interface's embedded files (compressed), looked up by path.
class AssetLookup {
public:
    virtual ~AssetLookup() = default;
    virtual std::optional<std::span<const std::uint8_t>> find(std::string_view path) const = 0;
};

struct AppContext {
    AppSettings settings;
    std::unique_ptr<const AssetLookup> assets;
    WindowIcon default_window_icon;
    AppPackageInfo package_info;
    AccessList access_list;
};

// Builds the context of VADU Studio from constants, taking ownership of the asset table. Reads
// no file, setting or environment value, and gives the same content on every call. The shell
// pairs the access list with the resource directory in an AccessAuthority.
AppContext generated_app_context(std::unique_ptr<const AssetLookup> assets);

}  // namespace desktop_context
