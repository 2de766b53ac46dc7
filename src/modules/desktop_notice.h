#pragma once
// Desktop notifications for one window: the toolkit's native notification, or its generic popup
// where the system has no notification service (a Linux desktop without one, bare X servers).
// Showing never blocks and never fails loudly. On Windows the notices are balloons from an icon
// of the notifier's own in the notification area, taken down with the notifier: an icon the
// toolkit made itself would live, with the hidden frame behind it, until Windows reports its
// balloon gone, and keep the program running after its last window until then.
#include <wx/window.h>

#include <cstddef>
#include <deque>
#include <memory>
#include <string>

class wxNotificationMessageBase;
class wxTaskBarIcon;

namespace tarnwick::ui {

class DesktopNotifier {
  public:
    // parent: the window the notices belong to; it outlives the notifier.
    explicit DesktopNotifier(wxWindow* parent);
    ~DesktopNotifier();
    DesktopNotifier(const DesktopNotifier&) = delete;
    DesktopNotifier& operator=(const DesktopNotifier&) = delete;

    // True when a notice was shown, natively or as the generic popup.
    bool show(const std::string& title, const std::string& message);

    // Windows: the balloons come from this icon the window shows in the notification area (not
    // owned), so that no second icon appears; none: from the notifier's own again. Given none
    // before that icon goes.
    void use_window_icon(wxTaskBarIcon* icon);

    // Notices kept alive while they may still be on screen (for tests).
    std::size_t kept() const { return notices_.size(); }
    // Whether the last notice went through the generic popup.
    bool last_was_generic() const { return last_generic_; }

  private:
    // Windows: hands the toolkit the icon the balloons come from, made with the first notice;
    // where none can be put in the notification area the toolkit makes one of its own.
    void use_own_icon();
    // Windows: the balloons shown from the window's icon are taken down and the toolkit stops
    // handing that icon out.
    void let_go_of_window_icon();

    wxWindow* parent_;
    wxTaskBarIcon* icon_ = nullptr;
    wxTaskBarIcon* window_icon_ = nullptr;
    bool own_icon_refused_ = false;
    // A notice disappears with its object, so the last few are kept.
    std::deque<std::unique_ptr<wxNotificationMessageBase>> notices_;
    bool last_generic_ = false;
};

}  // namespace tarnwick::ui
