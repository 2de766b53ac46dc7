// Test main for the window-free tests: GoogleTest with a time limit on every test.
#include <gtest/gtest.h>

#include "test_time_limit.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    tarnwick::test::install_test_time_limit();
    return RUN_ALL_TESTS();
}
