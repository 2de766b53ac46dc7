// The scoped environment variable the other tests lean on: whatever it set or removed is put back
// exactly, including "was not set at all".
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "host.h"
#include "test_support.h"

namespace tarnwick {
namespace {

std::optional<std::string> env(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

TEST(ScopedEnv, PutsBackWhatWasThereBefore) {
    constexpr const char* NAME = "TARNWICK_SCOPED_ENV_CHECK";
    struct Case {
        std::optional<std::string> before;
        const char* inside;  // null: removed inside the scope
    };
    const Case cases[] = {
        {std::nullopt, "set"}, {std::nullopt, nullptr}, {"old", "new"},
        {"old", nullptr},      {"", "filled"},          {"same", "same"},
    };
    for (const Case& c : cases) {
        if (c.before)
            test::set_env(NAME, *c.before);
        else
            test::unset_env(NAME);
        {
            test::ScopedEnv scoped(NAME, c.inside);
            EXPECT_EQ(env(NAME), c.inside ? std::optional<std::string>(c.inside) : std::nullopt);
        }
        // Windows' C runtime holds no empty variable: setting one removes it.
        const bool removed_before = !c.before || (test::ON_WINDOWS && c.before->empty());
        EXPECT_EQ(env(NAME), removed_before ? std::nullopt : c.before)
            << (c.inside ? c.inside : "(removed)");
    }
    test::unset_env(NAME);
}

}  // namespace
}  // namespace tarnwick
