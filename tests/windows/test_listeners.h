#pragma once
// What the Windows test programs add to every run: the skipped tests listed with their reasons,
// and the registry stand-in of a test ended.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "test_support.h"

namespace tarnwick::test {

// Prints every skipped test with its reason once the run is over, so a skip is never silent.
class SkipReport : public testing::EmptyTestEventListener {
  public:
    void OnTestEnd(const testing::TestInfo& info) override {
        const testing::TestResult* result = info.result();
        if (!result->Skipped()) return;
        std::string reason;
        for (int i = 0; i < result->total_part_count(); ++i) {
            const testing::TestPartResult& part = result->GetTestPartResult(i);
            if (part.skipped() && part.message()) reason = part.message();
        }
        skipped_.push_back(std::string(info.test_suite_name()) + "." + info.name() + ": " +
                           (reason.empty() ? "(no reason given)" : reason));
    }
    void OnTestProgramEnd(const testing::UnitTest&) override {
        if (skipped_.empty()) return;
        std::printf("\nSkipped on this system (%zu):\n", skipped_.size());
        for (const std::string& line : skipped_) std::printf("  %s\n", line.c_str());
        std::fflush(stdout);
    }

  private:
    std::vector<std::string> skipped_;
};

// A CD key one test gave is gone before the next test starts.
class RegistryStandInReset : public testing::EmptyTestEventListener {
  public:
    void OnTestEnd(const testing::TestInfo&) override { end_machine_registry_stand_in(); }
};

// Both, on the running program.
inline void add_windows_test_listeners() {
    testing::TestEventListeners& listeners = testing::UnitTest::GetInstance()->listeners();
    listeners.Append(new SkipReport);
    listeners.Append(new RegistryStandInReset);
}

}  // namespace tarnwick::test
