#include "modules/desktop_notice.h"

#include <wx/log.h>
#include <wx/notifmsg.h>

#include <wx/generic/notifmsg.h>

#include "services/core/log.h"

namespace tarnwick::ui {

namespace {

// Older notices have long timed out by the time this many newer ones came.
constexpr std::size_t MAX_KEPT_NOTICES = 8;

// Once the native service has refused, later notices go straight to the popup: asking the
// missing service again each time only adds delay.
bool native_refused = false;

}  // namespace

DesktopNotifier::DesktopNotifier(wxWindow* parent) : parent_(parent) {}

DesktopNotifier::~DesktopNotifier() = default;

bool DesktopNotifier::show(const std::string& title, const std::string& message) {
    try {
        wxLogNull quiet;
        wxString wx_title = wxString::FromUTF8(title);
        wxString wx_message = wxString::FromUTF8(message);
        std::unique_ptr<wxNotificationMessageBase> notice;
        bool shown = false;
        last_generic_ = false;
        if (!native_refused) {
            notice = std::make_unique<wxNotificationMessage>(wx_title, wx_message, parent_);
            shown = notice->Show();
            if (!shown) native_refused = true;
        }
        if (!shown) {
            notice = std::make_unique<wxGenericNotificationMessage>(wx_title, wx_message, parent_);
            shown = notice->Show();
            last_generic_ = true;
        }
        if (!shown) {
            log_line("Could not show the notification: " + title);
            return false;
        }
        notices_.push_back(std::move(notice));
        while (notices_.size() > MAX_KEPT_NOTICES) notices_.pop_front();
        return true;
    } catch (const std::exception& e) {
        log_line(std::string("Could not show the notification: ") + e.what());
        return false;
    }
}

}  // namespace tarnwick::ui
