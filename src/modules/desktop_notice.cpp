#include "modules/desktop_notice.h"

#include <wx/app.h>
#include <wx/artprov.h>
#include <wx/log.h>
#include <wx/notifmsg.h>
#include <wx/taskbar.h>
#include <wx/toplevel.h>

#include <wx/generic/notifmsg.h>

#include "modules/task_bar_icon.h"
#include "services/core/log.h"
#include "services/core/notice_markup.h"

namespace tarnwick::ui {

namespace {

// Older notices have long timed out by the time this many newer ones came.
constexpr std::size_t MAX_KEPT_NOTICES = 8;

// Once the native service has refused, later notices go straight to the popup: asking the
// missing service again each time only adds delay.
bool native_refused = false;

}  // namespace

DesktopNotifier::DesktopNotifier(wxWindow* parent) : parent_(parent) {}

DesktopNotifier::~DesktopNotifier() {
#ifdef __WXMSW__
    let_go_of_window_icon();
    if (!icon_) return;
    if (icon_->IsIconInstalled()) {
        // Each notice lets go of the icon and hides its balloon while the toolkit still hands
        // this icon out; another notifier's icon is handed out again afterwards.
        wxTaskBarIcon* const current = wxNotificationMessage::UseTaskBarIcon(icon_);
        for (auto& notice : notices_) notice->Close();
        wxNotificationMessage::UseTaskBarIcon(current == icon_ ? nullptr : current);
        icon_->RemoveIcon();
    }
    // Deleted once the messages already on their way to it are handled, not inside one.
    icon_->Destroy();
    icon_ = nullptr;
#endif
}

void DesktopNotifier::use_window_icon(wxTaskBarIcon* icon) {
#ifdef __WXMSW__
    if (icon == window_icon_) return;
    let_go_of_window_icon();
    window_icon_ = icon;
#else
    (void)icon;
#endif
}

void DesktopNotifier::let_go_of_window_icon() {
#ifdef __WXMSW__
    if (!window_icon_) return;
    wxTaskBarIcon* const current = wxNotificationMessage::UseTaskBarIcon(window_icon_);
    for (auto& notice : notices_) notice->Close();
    notices_.clear();
    wxNotificationMessage::UseTaskBarIcon(current == window_icon_ ? nullptr : current);
    window_icon_ = nullptr;
#endif
}

void DesktopNotifier::use_own_icon() {
#ifdef __WXMSW__
    if (window_icon_ && window_icon_->IsIconInstalled()) {
        wxNotificationMessage::UseTaskBarIcon(window_icon_);
        return;
    }
    if (own_icon_refused_) return;
    if (!icon_) icon_ = new wxTaskBarIcon;
    if (!icon_->IsIconInstalled()) {
        wxIcon picture;
        if (auto* top = dynamic_cast<wxTopLevelWindow*>(wxGetTopLevelParent(parent_)))
            picture = top->GetIcon();
        if (!picture.IsOk())
            picture = wxArtProvider::GetIcon(wxART_INFORMATION, wxART_OTHER, wxSize(16, 16));
        if (!picture.IsOk() ||
            !show_task_bar_icon(*icon_, wxBitmapBundle(picture), wxTheApp->GetAppDisplayName())) {
            // The toolkit deletes an icon it finds not installed, so it is not handed this one;
            // it makes its own from now on.
            wxTaskBarIcon* const current = wxNotificationMessage::UseTaskBarIcon(nullptr);
            if (current != icon_) wxNotificationMessage::UseTaskBarIcon(current);
            own_icon_refused_ = true;
            return;
        }
    }
    wxNotificationMessage::UseTaskBarIcon(icon_);
#endif
}

bool DesktopNotifier::show(const std::string& title, const std::string& message) {
    try {
        wxLogNull quiet;
        wxString wx_title = wxString::FromUTF8(title);
        wxString wx_message = wxString::FromUTF8(message);
        std::unique_ptr<wxNotificationMessageBase> notice;
        bool shown = false;
        last_generic_ = false;
        if (!native_refused) {
            use_own_icon();
#ifdef __WXGTK__
            // The notification service reads the body as markup.
            const wxString native_message = wxString::FromUTF8(notice_body_markup(message));
#else
            const wxString& native_message = wx_message;
#endif
            notice = std::make_unique<wxNotificationMessage>(wx_title, native_message, parent_);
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
