/*
 * Compares the API document built into the program with its source file, whose path comes from an
 * environment variable.
 */
#include "vadu_server/api_document.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// The document in the source tree, from CTest (VADU_API_DOCUMENT).
std::string read_source_file() {
    const char* path = std::getenv("VADU_API_DOCUMENT");
    if (path == nullptr) {
        ADD_FAILURE() << "VADU_API_DOCUMENT is not set";
        return {};
    }
    // Binary mode keeps line ends as stored; a converting read could change both size and content.
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ApiDocument, IsTheSourceFileByteForByte) {
    const std::string file = read_source_file();
    ASSERT_FALSE(file.empty());
    const std::string_view doc = vadu_server::api_document();
    ASSERT_EQ(doc.size(), file.size());
    EXPECT_TRUE(doc == file);
}

}  // namespace
