/*
 * Checks how typed text splits into an address and a port, and how a base URL becomes the
 * registration URL, by comparing returned values only.
 */
#include "services/browser/add_server.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tarnwick {
namespace {

TEST(ServerEntry, ParsesAddressAndPort) {
    struct Case {
        std::string typed;
        std::optional<ServerEntry> expected;
    };
    // Outer blanks are trimmed and a missing port becomes 27885; a blank before the port, a second
    // colon or an empty part gives nullopt.
    const std::vector<Case> cases{
        {"1.2.3.4", ServerEntry{"1.2.3.4", "27885"}},
        {" \t1.2.3.4:27888 \n", ServerEntry{"1.2.3.4", "27888"}},
        {"host.example:1", ServerEntry{"host.example", "1"}},
        {"1.2.3.4:ab", std::nullopt},
        {"1.2.3.4:", std::nullopt},
        {":27888", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"1.2.3.4:27888:5", std::nullopt},
        {"1.2.3.4: 27888", std::nullopt},
        {"1.2.3.4:-1", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_server_entry(c.typed), c.expected) << c.typed;
}

TEST(AddServerUrl, AppendsTheRegistrationPath) {
    EXPECT_EQ(add_server_url("https://a.example/"),
              "https://a.example/api/serverlistmanager/process_add_server_result.php");
    // With or without a trailing slash on the base, exactly one slash comes before api.
    EXPECT_EQ(add_server_url("https://127.0.0.1:8443"),
              "https://127.0.0.1:8443/api/serverlistmanager/process_add_server_result.php");
}

}  // namespace
}  // namespace tarnwick
