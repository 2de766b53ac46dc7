#pragma once
// Starting an installer that was taken out of an archive. Downloaded code runs only when it is
// checked: on Windows the file must carry a valid Authenticode signature (WinVerifyTrust) before
// it is started elevated ("runas"). On POSIX a Windows installer runs through wine as the user,
// never elevated, since an installer inside the Wine prefix needs no rights over the host.
#include <filesystem>
#include <string>

namespace tarnwick::platform {

// True when the file's Authenticode signature verifies (Windows). Elsewhere no signature can be
// checked and the answer is false, with error saying why.
bool verify_code_signature(const std::filesystem::path& file, std::string& error);

// Starts the installer without waiting for it. False with error when it is refused (an unsigned
// or badly signed file on Windows, a file that is not a ".exe" on POSIX) or cannot be started.
bool start_installer(const std::filesystem::path& installer, std::string& error);

}  // namespace tarnwick::platform
