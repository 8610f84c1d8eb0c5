/*
 * Checks base64 encoding and strict decoding on short byte strings with and without padding, and
 * lists texts the decoder must refuse.
 */
#include "text/base64.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using text::base64_decode_strict;
using text::base64_encode;

TEST(Base64, StrictRoundTripsAndRejections) {
    const std::vector<std::uint8_t> man{'M', 'a', 'n'};
    EXPECT_EQ(base64_encode(man), "TWFu");
    EXPECT_EQ(base64_encode(std::vector<std::uint8_t>{'M'}), "TQ==");
    EXPECT_EQ(base64_encode({}), "");
    EXPECT_EQ(base64_decode_strict("TWFu"), man);
    EXPECT_EQ(base64_decode_strict("TWE="), (std::vector<std::uint8_t>{'M', 'a'}));
    EXPECT_EQ(base64_decode_strict("TQ=="), (std::vector<std::uint8_t>{'M'}));
    // "TR==" is padded correctly, but R is 010001 and its low four bits, which belong to no byte,
    // are not zero.
    for (const char* bad : {"TWE", "TQ=", "T===", "TR==", "TWF=", "TW\nE", "=TWE", "TQ==TQ=="}) {
        EXPECT_FALSE(base64_decode_strict(bad)) << bad;
    }
}

}  // namespace
