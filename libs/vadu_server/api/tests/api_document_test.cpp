#include "vadu_server/api_document.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string read_source_file() {
    std::ifstream in(VADU_API_DOCUMENT_FILE, std::ios::binary);
    EXPECT_TRUE(in) << VADU_API_DOCUMENT_FILE;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ApiDocument, IsTheSourceFileByteForByte) {
    const std::string file = read_source_file();
    ASSERT_FALSE(file.empty());
    const std::string_view doc = vadu_server::api_document();
    ASSERT_EQ(doc.size(), file.size());
    EXPECT_TRUE(doc == file);
}

TEST(ApiDocument, IsOneConstantText) {
    const std::string_view a = vadu_server::api_document();
    const std::string_view b = vadu_server::api_document();
    EXPECT_EQ(a.data(), b.data());
    EXPECT_EQ(a.size(), b.size());
    EXPECT_TRUE(a.starts_with("openapi: 3.0.0\n"));
    EXPECT_TRUE(a.ends_with("security:\n  - authToken: []\n"));
    // Plain UTF-8 text: no byte order mark, no NUL inside the view.
    EXPECT_EQ(a.find('\0'), std::string_view::npos);
    EXPECT_FALSE(a.starts_with("\xEF\xBB\xBF"));
}

}  // namespace
