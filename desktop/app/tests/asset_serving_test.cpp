// The page scheme's pure parts: request paths, MIME types, brotli.
#include "asset_serving.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace desktop_app::detail;

// Escapes are decoded before the path is judged: "%20" comes out as a space, and "%2e%2e" is
// refused just like "..". Also refused are a missing leading slash, a NUL byte, a backslash and an
// incomplete or non-hex escape.
TEST(AssetServing, RequestPathsMapToTablePathsAndNothingWalksOrHides) {
    EXPECT_EQ(asset_path(""), "/index.html");
    EXPECT_EQ(asset_path("/"), "/index.html");
    EXPECT_EQ(asset_path("/assets/index-1a2b.js"), "/assets/index-1a2b.js");
    EXPECT_EQ(asset_path("/fonts/Open%20Sans.woff2"), "/fonts/Open Sans.woff2");
    for (const char* bad : {"index.html", "/../etc/passwd", "/assets/../../x", "/./index.html", "/a/%2e%2e/b", "/a%00b",
                            "/a%5cb", "/a\\b", "/bad%2", "/bad%zz", "/assets/.."}) {
        EXPECT_EQ(asset_path(bad), std::nullopt) << bad;
    }
}

TEST(AssetServing, AWindowsOwnPageFileIsServedForItsPageWhenTheTableHasIt) {
    // Plays the asset table, with two page files in it; a name it does not know makes served_path
    // fall back to the page itself.
    const auto has = [](std::string_view file) { return file == "/frame-dff.sv.html" || file == "/frame-dev.en.html"; };
    struct Case {
        const char* path;
        const char* page_file;
        const char* language;
        const char* served;
    };
    for (const Case& c : std::vector<Case>{
             {"/index.html", "frame-dff.{language}.html", "sv", "/frame-dff.sv.html"},
             {"/index.html", "frame-dev.{language}.html", "en", "/frame-dev.en.html"},
             {"/index.html", "frame-dev.en.html", "", "/frame-dev.en.html"},
             // A language without its file, no language, no file named: the page itself.
             {"/index.html", "frame-dff.{language}.html", "de", "/index.html"},
             {"/index.html", "frame-dff.{language}.html", "", "/index.html"},
             {"/index.html", "", "sv", "/index.html"},
             // Other files are served as they are; a file name that would walk is not taken.
             {"/assets/index-1a2b.js", "frame-dff.{language}.html", "sv", "/assets/index-1a2b.js"},
             {"/frame-dff.sv.html", "frame-dev.{language}.html", "en", "/frame-dff.sv.html"},
             {"/index.html", "../frame-dff.sv.html", "", "/index.html"},
         }) {
        // "{language}" is filled in before the lookup: with "sv" the name becomes
        // "/frame-dff.sv.html", which the table has, while with "de" it is not found and
        // "/index.html" stays.
        EXPECT_EQ(served_path(c.path, "index.html", c.page_file, c.language, has), c.served)
            << c.path << " " << c.page_file << " " << c.language;
    }
    EXPECT_EQ(primary_language("en-GB"), "en");
    // Only the part before the first separator counts, in lower case.
    EXPECT_EQ(primary_language("SV_se.UTF-8"), "sv");
    EXPECT_EQ(primary_language("fi"), "fi");
    EXPECT_EQ(primary_language(""), "");
}

TEST(AssetServing, MimeTypesByExtensionInEitherCase) {
    EXPECT_EQ(mime_type("/index.html"), "text/html; charset=utf-8");
    EXPECT_EQ(mime_type("/assets/index.JS"), "text/javascript; charset=utf-8");
    EXPECT_EQ(mime_type("/assets/a.css"), "text/css; charset=utf-8");
    EXPECT_EQ(mime_type("/fonts/x.woff2"), "font/woff2");
    EXPECT_EQ(mime_type("/logo.svg"), "image/svg+xml");
    EXPECT_EQ(mime_type("/noext"), "application/octet-stream");
    // A leading dot does not start an extension, and neither does a dot in a folder's name, as the
    // next case shows.
    EXPECT_EQ(mime_type("/.hidden"), "application/octet-stream");
    EXPECT_EQ(mime_type("/dir.d/file"), "application/octet-stream");
}

TEST(AssetServing, BrotliRoundTripsAndRefusesBrokenTruncatedOrOversizedStreams) {
    std::string text;
    for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i) + "\n";
    std::vector<std::uint8_t> packed(BrotliEncoderMaxCompressedSize(text.size()));
    // Goes in as the buffer's capacity and comes back as the number of bytes written.
    std::size_t size = packed.size();
    ASSERT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                                      reinterpret_cast<const std::uint8_t*>(text.data()), &size, packed.data()));
    // Cuts off the unused end of the worst-case buffer, since bytes behind the stream would make
    // the decoder refuse it.
    packed.resize(size);

    auto back = brotli_decompress(packed);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, text);
    // Half a stream must be an error, not the text decoded up to there.
    EXPECT_FALSE(brotli_decompress(std::span(packed).first(packed.size() / 2)));
    // The second argument limits the output, so a limit one byte below the text's length is enough
    // to refuse it.
    EXPECT_FALSE(brotli_decompress(packed, text.size() - 1));
    auto trailing = packed;
    // A single byte behind a complete stream is refused as well.
    trailing.push_back(0);
    EXPECT_FALSE(brotli_decompress(trailing));
    const std::vector<std::uint8_t> garbage{0xff, 0xff, 0xff, 0xff};
    EXPECT_FALSE(brotli_decompress(garbage));
}
