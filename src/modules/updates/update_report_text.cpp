#include "modules/updates/update_report_text.h"

#include <ctime>
#include <mutex>

#include "services/core/display_text.h"

namespace tarnwick::ui {

namespace {

// Local date and time to the second, as "YYYY-MM-DDTHH:MM:SS".
std::string iso_local_time(std::chrono::system_clock::time_point when) {
    static std::mutex localtime_mutex;  // std::localtime shares one buffer
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    char buffer[32] = "";
    std::lock_guard lock(localtime_mutex);
    if (const std::tm* parts = std::localtime(&t))
        std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", parts);
    return buffer;
}

}  // namespace

std::string format_update_report(const std::vector<UpdateReportEntry>& report,
                                 std::chrono::system_clock::time_point now) {
    std::vector<std::string> lines;
    lines.push_back("Timestamp: " + iso_local_time(now));
    lines.push_back(std::string(60, '='));
    lines.push_back("");
    for (const UpdateReportEntry& entry : report) {
        const char* marker = entry.Status == "Success" ? "[OK]" : "[!!]";
        lines.push_back(std::string(marker) + " Component: " + display_line(entry.Component));
        lines.push_back("    Action:  " + entry.Action);
        lines.push_back("    Status:  " + entry.Status);
        lines.push_back("    Path:    " + display_line(entry.Path, DISPLAY_LOG_MAX_CHARS));
        if (!entry.Reason.empty())
            lines.push_back("    Reason:  " + display_line(entry.Reason, DISPLAY_LOG_MAX_CHARS));
        lines.push_back(std::string(60, '-'));
        lines.push_back("");
    }
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) text += '\n';
        text += lines[i];
    }
    return text;
}

}  // namespace tarnwick::ui
