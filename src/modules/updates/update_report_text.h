#pragma once
// The text of an installation report as the report dialog shows and copies it.
#include <chrono>
#include <string>
#include <vector>

#include "services/updates/update_manager.h"

namespace tarnwick::ui {

// "Timestamp: <local date>T<local time>", a rule, then one block per entry ("[OK]" for a
// "Success" entry, "[!!]" otherwise); lines joined with a line feed.
std::string format_update_report(const std::vector<UpdateReportEntry>& report,
                                 std::chrono::system_clock::time_point now);

}  // namespace tarnwick::ui
