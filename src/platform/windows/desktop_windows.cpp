/*
 * Asks the Windows shell to start a program elevated or to open an address or a folder, greys a
 * window's close command, and attaches to the parent's console. The functions are independent and
 * share no state. For the three that call ShellExecuteW, true means only that the shell took the
 * request, not that a program has ended or a page has loaded.
 */
#include <cstdio>
#include <string_view>

#include "platform/desktop_open.h"
#include "platform/platform.h"
#include "platform/windows/win_util.h"
// After windows.h, which it needs.
#include <shellapi.h>

namespace tarnwick::platform {

namespace {

bool shell_succeeded(HINSTANCE result) {
    // ShellExecuteW returns a number dressed as an HINSTANCE: above 32 is success, while 2, for
    // one, means the file was not found.
    return reinterpret_cast<INT_PTR>(result) > 32;
}

}  // namespace

bool batch_files_run_as_shell_twins() {
    return false;
}

bool start_elevated(const std::filesystem::path& program, const std::wstring& parameters,
                    std::string& error, const ElevationOptions&) {
    try {
        HINSTANCE result = ShellExecuteW(nullptr, L"runas", program.c_str(),
                                         parameters.empty() ? nullptr : parameters.c_str(), nullptr,
                                         SW_SHOWNORMAL);
        if (shell_succeeded(result)) return true;
        error = "cannot start " + program.string() +
                " elevated: " + windows::error_text(GetLastError());
        return false;
    } catch (const std::exception& e) {
        error = std::string("cannot start elevated: ") + e.what();
        return false;
    }
}

bool desktop::open_web_address(const std::string& url) {
    std::wstring wide = widen(url);
    return shell_succeeded(
        ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
}

bool desktop::show_folder(const std::filesystem::path& folder) {
    return shell_succeeded(
        ShellExecuteW(nullptr, L"explore", folder.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
}

bool set_close_enabled(void* native_handle, bool enabled, std::string& error) {
    HWND window = static_cast<HWND>(native_handle);
    if (!window) {
        error = "no window";
        return false;
    }
    // FALSE gives the window's own copy of the menu to change; TRUE would reset it to the default.
    HMENU menu = GetSystemMenu(window, FALSE);
    if (!menu) {
        error = "no system menu: " + windows::error_text(GetLastError());
        return false;
    }
    // The previous state of the item, or -1 when the menu has no close command.
    if (EnableMenuItem(menu, SC_CLOSE, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED)) ==
        static_cast<BOOL>(-1)) {
        error = "the system menu has no close command";
        return false;
    }
    return true;
}

void use_parent_console() {
    auto missing = [](DWORD which) {
        HANDLE handle = GetStdHandle(which);
        return handle == nullptr || handle == INVALID_HANDLE_VALUE;
    };
    // A standard output that exists, such as a redirect to a file, is left alone. The streams are
    // reopened below because the C runtime set them up before there was a console.
    if (!missing(STD_OUTPUT_HANDLE) || !AttachConsole(ATTACH_PARENT_PROCESS)) return;
    std::FILE* ignored = nullptr;
    freopen_s(&ignored, "CONOUT$", "w", stdout);
    freopen_s(&ignored, "CONOUT$", "w", stderr);
}

}  // namespace tarnwick::platform
