/*
 * Finds the folders and names the program needs on Windows, and writes files so that they can be
 * put in place whole. The folder queries ask the environment or the system, several with a fixed
 * default behind them. The file functions fit a save through a temporary file: write, sync and
 * close it, then let replace_file move it over the target.
 */
#include <io.h>
#include <stdio.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "platform/windows/win_util.h"

namespace tarnwick::platform {

namespace fs = std::filesystem;

namespace windows {

// Windows allocates the message itself, so the text is copied and the buffer freed with LocalFree.
// A code without a message gives "error" and the number.
std::string error_text(DWORD code) {
    wchar_t* buffer = nullptr;
    DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = length && buffer ? std::wstring(buffer, length) : std::wstring();
    if (buffer) LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
        text.pop_back();
    if (text.empty()) return "error " + std::to_string(code);
    return narrow(text);
}

// An unset and an empty variable both give an empty string, so callers need one test for their
// default.
std::wstring environment(const wchar_t* name) {
    DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) return {};
    std::wstring value(size, L'\0');
    DWORD written = GetEnvironmentVariableW(name, value.data(), size);
    // The first size counts the closing null, the second does not: 11 and 10 for "C:\Windows".
    // written >= size means the value grew between the calls.
    if (written == 0 || written >= size) return {};
    value.resize(written);
    return value;
}

}  // namespace windows

fs::path public_folder() {
    std::wstring value = windows::environment(L"PUBLIC");
    return value.empty() ? fs::path(L"C:\\Users\\Public") : fs::path(value);
}

fs::path data_folder() {
    return public_folder() / L"Documents" / L"Monolith Productions" / L"FEARCombat";
}

fs::path system_root() {
    std::wstring value = windows::environment(L"SystemRoot");
    return value.empty() ? fs::path(L"C:\\Windows") : fs::path(value);
}

fs::path temp_folder() {
    wchar_t buffer[MAX_PATH + 2];
    DWORD length = GetTempPathW(MAX_PATH + 2, buffer);
    if (length > 0 && length < MAX_PATH + 2) return fs::path(std::wstring(buffer, length));
    std::error_code ec;
    fs::path temp = fs::temp_directory_path(ec);
    return ec ? system_root() / L"Temp" : temp;
}

std::string user_name() {
    wchar_t buffer[257];  // UNLEN + 1
    DWORD size = 257;
    // size comes back counting the null, so "guest" gives 6 and five characters are kept.
    if (GetUserNameW(buffer, &size) && size > 0) return narrow(std::wstring(buffer, size - 1));
    std::wstring name = windows::environment(L"USERNAME");
    return name.empty() ? std::string("user") : narrow(name);
}

fs::path executable_folder() {
    // Long paths: grow the buffer until the name fits.
    for (DWORD size = MAX_PATH; size <= 32768; size *= 2) {
        std::wstring buffer(size, L'\0');
        DWORD length = GetModuleFileNameW(nullptr, buffer.data(), size);
        if (length == 0) return {};
        // A name cut short returns length == size, so only a smaller length proves a whole name;
        // 260 is followed by 520, 1040 and so on.
        if (length < size) {
            buffer.resize(length);
            return fs::path(buffer).parent_path();
        }
    }
    return {};
}

unsigned long process_id() {
    return GetCurrentProcessId();
}

std::FILE* open_file_for_write(const fs::path& path) {
    return _wfopen(path.c_str(), L"wb");
}

// _commit works on the descriptor, so what the C library still buffers must go out through fflush
// first.
bool sync_file(std::FILE* file) {
    return _commit(_fileno(file)) == 0;
}

namespace {

// A virus scanner, the game or an editor may hold the target open for a moment; the replace is
// tried again for this long before it fails.
constexpr std::chrono::milliseconds REPLACE_RETRY_LIMIT{2000};
constexpr std::chrono::milliseconds REPLACE_RETRY_PAUSE{50};

// Errors by which another process's open handle refuses the replace for now.
bool is_held_by_another_process(DWORD code) {
    return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION ||
           code == ERROR_ACCESS_DENIED;
}

}  // namespace

// Tries at least once, since the deadline is checked only after a failure; the 50 ms pause allows
// about 40 attempts in 2 seconds. An error other than a held file ends it at once. Both paths must
// be on one volume, as the flags do not allow a copy.
bool replace_file(const fs::path& from, const fs::path& to, std::string& error) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + REPLACE_RETRY_LIMIT;
    for (;;) {
        if (MoveFileExW(from.c_str(), to.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return true;
        const DWORD code = GetLastError();
        if (!is_held_by_another_process(code)) {
            error = windows::error_text(code);
            return false;
        }
        if (Clock::now() >= deadline) {
            error = windows::error_text(code) + " (still held by another program after " +
                    std::to_string(REPLACE_RETRY_LIMIT.count()) + " ms)";
            return false;
        }
        std::this_thread::sleep_for(REPLACE_RETRY_PAUSE);
    }
}

}  // namespace tarnwick::platform
