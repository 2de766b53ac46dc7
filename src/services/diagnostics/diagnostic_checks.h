#pragma once
// The checks of the diagnostics dialog, without a window: each returns (passed, message) and
// writes its technical lines through a log sink (the dialog adds the time stamps and hands them
// to its log). They run on a background thread; pauses go through the injectable sleeper.
// The CD key is never logged, only masked.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system_info.h"
#include "services/core/async.h"
#include "services/core/result.h"
#include "services/game/dependency_checker.h"
#include "services/settings/config_manager.h"

namespace tarnwick {

using LogSink = std::function<void(std::string)>;

// Connectivity: per endpoint up to this many attempts, each a HEAD (and a GET after a 405) with
// this time-out; a pause after an attempt that got no answer.
inline constexpr int CONNECTIVITY_ATTEMPTS = 5;
inline constexpr std::chrono::milliseconds CONNECTIVITY_TIMEOUT{5000};
inline constexpr std::chrono::milliseconds CONNECTIVITY_RETRY_PAUSE{1000};
// Authentication: the lobby login, up to this many attempts with a pause before each further one.
inline constexpr int CREDENTIAL_ATTEMPTS = 5;
inline constexpr std::chrono::milliseconds CREDENTIAL_TIMEOUT{10000};
inline constexpr std::chrono::milliseconds CREDENTIAL_RETRY_PAUSE{2000};
// Test Execution: how long the game may run before it is ended.
inline constexpr std::chrono::milliseconds GAME_TEST_WAIT{3000};

// A value of the Windows version key, as query_os_version_value gives it.
using OsValueQueryFunction = std::function<platform::OsValueQuery(const std::string& value_name)>;

// The key with every character but the last four replaced by "*"; "None" when there is none.
// A key of four characters or fewer is masked whole, so no key is ever shown in full.
std::string mask_cd_key(const std::optional<std::string>& key);

// The data after the last "REG_SZ" of a "reg query" line, trimmed.
std::string reg_value_data(std::string_view line);

// Bytes that are not valid UTF-8 dropped.
std::string drop_invalid_utf8(std::string_view text);

class DiagnosticChecks {
  public:
    DiagnosticChecks(ConfigManager& config_manager, LogSink log, Sleeper sleeper = real_sleeper());

    OpResult check_game_path();
    OpResult check_filesystem();
    OpResult check_environment();
    OpResult check_os_version();
    OpResult check_connectivity();
    OpResult check_credentials();
    OpResult check_game_execution();

    // For tests: the source of the Windows version values, and the Test Execution wait.
    void set_os_value_query(OsValueQueryFunction query) { os_value_query_ = std::move(query); }
    void set_game_test_wait(std::chrono::milliseconds wait) { game_test_wait_ = wait; }

  private:
    void log(std::string line) const;
    // check's result; a check that throws logs log_prefix and the reason and gives failure.
    OpResult guarded(std::string_view log_prefix, OpResult failure,
                     const std::function<OpResult()>& check) const;
    bool _endpoint_reachable(const std::string& name, const std::string& url);

    ConfigManager& config_manager_;
    LogSink log_;
    Sleeper sleeper_;
    OsValueQueryFunction os_value_query_;
    std::chrono::milliseconds game_test_wait_ = GAME_TEST_WAIT;
};

// One entry of the diagnostics list.
struct DiagnosticItem {
    std::string name;
    std::function<OpResult()> check_func;
    std::function<void()> fix_action;  // empty: the row has no fix button
    std::string fix_label = "Fix";
    // Whether the fix can run now; empty: whenever the check fails. Asked on the interface
    // thread each time the row shows a failure.
    std::function<bool()> fix_available;
    std::string status = "pending";  // "pending", "running", "success", "error"
    std::string message;
};

// The fix actions that belong to the dialog (a file dialog, a new pass, a retry thread).
struct DiagnosticFixActions {
    std::function<void()> fix_game_path;
    std::function<void()> prompt_dx9_install;
    std::function<void()> retry_credentials;
};

inline constexpr std::size_t DIAGNOSTIC_ITEM_COUNT = 9;

// The nine checks in their fixed order. checks and dependencies must outlive the items.
std::vector<DiagnosticItem> make_diagnostic_items(DiagnosticChecks& checks,
                                                  DependencyChecker& dependencies,
                                                  const DiagnosticFixActions& fixes);

}  // namespace tarnwick
