#pragma once
// The web interface's files as the executable carries them: each file of the web build under
// its path ("/index.html", "/assets/index-....js"), brotli-compressed, in path order. The table
// is generated at build time by vadu-asset-gen from the web build (or from the small test page
// of C++-only builds).

#include <cstdint>
#include <span>
#include <string_view>

namespace desktop_assets {

struct EmbeddedAsset {
    std::string_view path;
    std::span<const std::uint8_t> brotli;
};

std::span<const EmbeddedAsset> embedded_asset_table();

// The page's Content-Security-Policy, as its index.html declares it; empty when it has none.
std::string_view content_security_policy();

// The SHA-256 digests of the inline scripts of index.html, in the policy's quoted "sha256-"
// form. Kept as data: the served policy is the page's own, since a hash in "script-src" would
// switch its 'unsafe-inline' off (the bridge is a user script, which the policy never blocks).
std::span<const std::string_view> csp_script_hashes();

}  // namespace desktop_assets
