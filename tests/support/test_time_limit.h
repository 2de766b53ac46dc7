// A time limit for every test: a test still running after its limit ends the test program with
// a message that names it, so one hung test cannot hold up the rest of the run.
#pragma once

namespace tarnwick::test {

constexpr int DEFAULT_TEST_SECONDS = 60;

// Adds the limit to the test program; call once after InitGoogleTest.
void install_test_time_limit();

// Gives the running test `seconds` from now instead of the default. Call it at the start of a
// test that needs longer, with a comment that says why.
void allow_test_seconds(int seconds);

}  // namespace tarnwick::test
