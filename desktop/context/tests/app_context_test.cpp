#include "desktop_context/app_context.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>

namespace desktop_context {
namespace {

class FakeAssets : public AssetLookup {
public:
    std::optional<std::span<const std::uint8_t>> find(std::string_view path) const override {
        if (path == "/index.html") return std::span<const std::uint8_t>(bytes_);
        return std::nullopt;
    }

private:
    std::array<std::uint8_t, 3> bytes_{1, 2, 3};
};

TEST(AppContext, HoldsTheApplicationsIdentity) {
    const AppContext ctx = generated_app_context(std::make_unique<FakeAssets>());
    const AppSettings& s = ctx.settings;
    EXPECT_EQ(s.product_name, "VADU Studio");
    EXPECT_TRUE(s.identifier.ends_with(".VaduStudio")) << s.identifier;
    EXPECT_GE(std::count(s.identifier.begin(), s.identifier.end(), '.'), 2);
    EXPECT_FALSE(s.version);
    EXPECT_EQ(s.development_url.text(), "http://localhost:1420/");
    EXPECT_EQ(s.development_url.port, 1420);
    EXPECT_EQ(s.frontend_dist, "../dist");
    EXPECT_EQ(s.bundle_icons,
              (std::vector<std::filesystem::path>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                                  "icons/icon.icns", "icons/icon.ico"}));
    EXPECT_TRUE(s.windows.empty());
    EXPECT_FALSE(s.content_security_policy);
    EXPECT_TRUE(s.plugin_settings.empty());

    const AppPackageInfo& p = ctx.package_info;
    EXPECT_EQ(p.name, "VADU Studio");
    EXPECT_EQ(p.package_name, "vadu-studio");  // not derived from the product name
    EXPECT_EQ(p.authors, "");
    EXPECT_EQ(p.description, "A multipurpose VADU application");
    EXPECT_EQ(p.version.major, 1u);
    EXPECT_EQ(p.version.minor, 21u);
    EXPECT_EQ(p.version.patch, 0u);
    EXPECT_TRUE(p.version.pre_release.empty());
    EXPECT_TRUE(p.version.build.empty());
    EXPECT_EQ(p.version.text(), "1.21.0");
    EXPECT_GT(p.version, *SemanticVersion::parse("1.2.0"));
    EXPECT_GT(p.version, *SemanticVersion::parse("1.21.0-rc.1"));
    EXPECT_LT(p.version, *SemanticVersion::parse("1.210.0"));

    ASSERT_TRUE(ctx.assets);
    EXPECT_EQ(ctx.assets->find("/index.html")->size(), 3u);
    EXPECT_FALSE(ctx.assets->find("/missing"));
    EXPECT_EQ(ctx.access_list.allowed_commands.size(), 141u);
    EXPECT_FALSE(ctx.access_list.application_commands_listed);
}

TEST(AppContext, DefaultWindowIconIs32By32Rgba) {
    const WindowIcon icon = generated_app_context(nullptr).default_window_icon;
    EXPECT_EQ(icon.width, 32u);
    EXPECT_EQ(icon.height, 32u);
    ASSERT_EQ(icon.rgba.size(), 4096u);
    auto alpha = [&](int x, int y) { return icon.rgba[(y * 32 + x) * 4 + 3]; };
    EXPECT_EQ(alpha(0, 0), 0);  // transparent corners
    EXPECT_EQ(alpha(31, 31), 0);
    EXPECT_EQ(alpha(16, 4), 255);  // opaque inside
    EXPECT_EQ(alpha(4, 16), 255);
}

TEST(SemanticVersion, ParsesStrictlyAndOrdersByPrecedence) {
    for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.3-", "1.2.3+", "1.2.3-01", "1.2.3-a..b",
                            "1.2.3-a_b", "v1.2.3", "1.2.-3", "18446744073709551616.0.0"}) {
        EXPECT_FALSE(SemanticVersion::parse(bad)) << bad;
    }
    const auto v = SemanticVersion::parse("1.2.3-rc.1+build.007");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->pre_release, "rc.1");
    EXPECT_EQ(v->build, "build.007");
    EXPECT_EQ(v->text(), "1.2.3-rc.1+build.007");
    // Ascending precedence, each lower than the next.
    const char* order[] = {"1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                           "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",       "1.0.0",
                           "1.0.1",        "1.2.0",         "1.21.0",           "2.0.0"};
    for (std::size_t i = 0; i + 1 < std::size(order); ++i) {
        EXPECT_LT(*SemanticVersion::parse(order[i]), *SemanticVersion::parse(order[i + 1]))
            << order[i] << " < " << order[i + 1];
    }
    EXPECT_EQ(*SemanticVersion::parse("1.0.0+a"), *SemanticVersion::parse("1.0.0+b"));
}

// The source tree, from CTest (VADU_SOURCE_ROOT).
std::filesystem::path source_dir() {
    const char* dir = std::getenv("VADU_SOURCE_ROOT");
    if (dir == nullptr || *dir == '\0') throw std::runtime_error("VADU_SOURCE_ROOT is not set");
    return dir;
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t be32(const std::string& s, std::size_t at) {
    return std::uint32_t(std::uint8_t(s[at])) << 24 | std::uint32_t(std::uint8_t(s[at + 1])) << 16 |
           std::uint32_t(std::uint8_t(s[at + 2])) << 8 | std::uint32_t(std::uint8_t(s[at + 3]));
}

// The files that the settings and the web interface name are in the tree.
TEST(AppContext, IconAndResourceFilesExist) {
    const std::filesystem::path root = source_dir();
    const std::map<std::string, std::uint32_t> pngs = {{"desktop/icons/32x32.png", 32},
                                                       {"desktop/icons/128x128.png", 128},
                                                       {"desktop/icons/128x128@2x.png", 256},
                                                       {"resources/default_icon.png", 0},
                                                       {"resources/dff_icon.png", 0}};
    for (const auto& [file, size] : pngs) {
        const std::string data = read_file(root / file);
        ASSERT_GT(data.size(), 33u) << file;
        EXPECT_EQ(data.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << file;
        EXPECT_EQ(data.substr(12, 4), "IHDR") << file;
        if (size != 0) {
            EXPECT_EQ(be32(data, 16), size) << file;
            EXPECT_EQ(be32(data, 20), size) << file;
        }
    }
    EXPECT_EQ(read_file(root / "desktop/icons/icon.icns").substr(0, 4), "icns");
    EXPECT_EQ(read_file(root / "desktop/icons/icon.ico").substr(0, 4), std::string("\0\0\1\0", 4));
    for (const auto& icon : generated_app_context(nullptr).settings.bundle_icons) {
        EXPECT_TRUE(std::filesystem::is_regular_file(root / "desktop" / icon)) << icon;
    }
}

// The window icon in the executable is the picture of the bundle's 32x32.png, pixel for pixel
// (both drawn by the same shapes; see icons/make_images.py).
TEST(AppContext, DefaultWindowIconIsTheBundlesSmallIcon) {
    const std::string png = read_file(source_dir() / "desktop/icons/32x32.png");
    std::string idat;
    for (std::size_t at = 8; at + 8 <= png.size();) {
        const std::uint32_t length = be32(png, at);
        ASSERT_LE(at + 12 + length, png.size());
        if (png.compare(at + 4, 4, "IDAT") == 0) idat += png.substr(at + 8, length);
        at += 12 + length;
    }
    std::string raw(32 * (1 + 32 * 4), '\0');
    uLongf raw_size = raw.size();
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(raw.data()), &raw_size, reinterpret_cast<const Bytef*>(idat.data()),
                         idat.size()),
              Z_OK);
    ASSERT_EQ(raw_size, raw.size());
    const WindowIcon icon = default_window_icon();
    for (std::size_t row = 0; row < 32; ++row) {
        ASSERT_EQ(raw[row * 129], '\0') << "row filter";
        EXPECT_EQ(0, std::memcmp(raw.data() + row * 129 + 1, icon.rgba.data() + row * 128, 128)) << "row " << row;
    }
}

}  // namespace
}  // namespace desktop_context
