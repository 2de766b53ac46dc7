#pragma once
// What the diagnostics dialog's workers use: the dialog's own settings store, the dependency
// checker over it and the checks. Shared, so a pass or a retry still running after the dialog
// has gone keeps them alive until it ends.
#include <chrono>
#include <memory>
#include <vector>

#include "modules/diagnostics/diagnostic_window.h"
#include "services/diagnostics/diagnostic_checks.h"
#include "services/diagnostics/diagnostic_passes.h"
#include "services/game/dependency_checker.h"
#include "services/settings/config_manager.h"

namespace tarnwick::ui {

struct DiagnosticWindow::Session : std::enable_shared_from_this<DiagnosticWindow::Session> {
    Session(LogSink log, std::chrono::milliseconds game_test_wait, DependencyPaths paths,
            DependencyOptions dependency_options)
        : dependencies(config, std::move(paths), std::move(dependency_options)),
          checks(config, std::move(log)) {
        checks.set_game_test_wait(game_test_wait);
    }

    // The nine items in their fixed order, with the dialog's fix actions (for the rows).
    std::vector<DiagnosticItem> items(const DiagnosticFixActions& fixes) {
        return make_diagnostic_items(checks, dependencies, fixes);
    }

    // The same checks for the pass threads; each holds this session alive.
    std::vector<DiagnosticCheck> pass_checks() {
        std::vector<DiagnosticCheck> list;
        for (DiagnosticItem& item : items({})) {
            list.push_back(
                {item.name, [self = shared_from_this(), run = item.check_func] { return run(); }});
        }
        return list;
    }

    ConfigManager config;
    DependencyChecker dependencies;
    DiagnosticChecks checks;
};

}  // namespace tarnwick::ui
