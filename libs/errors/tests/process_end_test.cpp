/*
 * Checks in child processes that hooks run in registration order, that one which throws does not
 * stop the next, and that the given code becomes the exit status.
 */
#include "errors/process_end.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>

namespace errors {
namespace {

TEST(EndProcessDeathTest, RunsTheHooksInOrderThenExitsWithTheCode) {
    EXPECT_EXIT(
        {
            on_process_end([] { std::fputs("first,", stderr); });
            on_process_end([] { throw std::runtime_error("swallowed"); });
            on_process_end([] { std::fputs("second,", stderr); });
            end_process(7);
        },
        ::testing::ExitedWithCode(7), "first,second,");
    // Hooks registered in the first child do not exist here.
    EXPECT_EXIT(end_process(0), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace errors
