/*
 * Answers questions about the running program and its Windows system: path, arguments, file dates
 * and versions, and values of the system's version key. Most of it calls the Windows API directly,
 * while the version key is read by running reg.exe and capturing its output. The functions share
 * no changing state and need no order of calls; failures come back as empty results or, for the
 * registry query, as a text in the result.
 */
#include <windows.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/command_line.h"
#include "platform/platform.h"
#include "platform/system_info.h"

namespace tarnwick::platform {

namespace fs = std::filesystem;

namespace {

constexpr const char* OS_VERSION_KEY = "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
// reg answers at once; the limit only guards against a hung tool.
constexpr std::chrono::milliseconds REG_QUERY_LIMIT{10000};

}  // namespace

fs::path executable_path() {
    std::wstring buffer(32768, L'\0');
    DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    // A path that does not fit is cut and the buffer's size returned, so a length of 32768 means
    // truncated and is treated like a failure.
    if (length == 0 || length >= buffer.size()) return {};
    buffer.resize(length);
    return fs::path(buffer);
}

std::vector<std::string> own_arguments() {
    std::vector<std::wstring> split = split_windows_command_line(GetCommandLineW());
    std::vector<std::string> args;
    // Entry 0 is the program's own name. Starting at 1 also copes with an empty split.
    for (std::size_t i = 1; i < split.size(); ++i) args.push_back(narrow(split[i]));
    return args;
}

std::optional<std::chrono::system_clock::time_point> file_creation_time(const fs::path& file) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
    ULARGE_INTEGER ticks;
    ticks.LowPart = data.ftCreationTime.dwLowDateTime;
    ticks.HighPart = data.ftCreationTime.dwHighDateTime;
    // FILETIME counts 100 ns from 1601-01-01; Unix time starts 11644473600 s later.
    constexpr unsigned long long UNIX_EPOCH_TICKS = 116444736000000000ull;
    // The subtraction below is unsigned and would wrap for a date before 1970. A creation time of
    // zero ends here too.
    if (ticks.QuadPart < UNIX_EPOCH_TICKS) return std::nullopt;
    // 116444736010000000 ticks leave 10000000 after the subtraction, which is one second after the
    // Unix epoch.
    const auto since_unix = std::chrono::duration<long long, std::ratio<1, 10000000>>(
        static_cast<long long>(ticks.QuadPart - UNIX_EPOCH_TICKS));
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(since_unix));
}

std::string platform_description() {
    return "Windows nt";
}

// Sets ok only when reg.exe started, finished in time and returned 0. The output is kept for a
// timeout or a bad exit code as well, next to the error text.
OsValueQuery query_os_version_value(const std::string& value_name) {
    OsValueQuery result;
    try {
        StartOptions options;
        options.program = system_root() / "System32" / "reg.exe";
        options.args = {"query", OS_VERSION_KEY, "/v", value_name};
        ProcessResult run = run_and_capture(options, REG_QUERY_LIMIT);
        if (!run.started) {
            result.error = run.error;
            return result;
        }
        result.output = std::move(run.output);
        if (run.timed_out) {
            result.error = "reg query did not finish";
        } else if (run.exit_code != 0) {
            result.error = "reg query exited with code " + std::to_string(run.exit_code);
        } else {
            result.ok = true;
        }
    } catch (const std::exception& e) {
        result.error = e.what();
    }
    return result;
}

// Takes the version from the file's fixed version block, so a file without a version resource
// gives none.
std::optional<std::string> program_file_version(const fs::path& program) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(program.c_str(), &ignored);
    if (size == 0) return std::nullopt;
    std::vector<unsigned char> data(size);
    if (!GetFileVersionInfoW(program.c_str(), 0, size, data.data())) return std::nullopt;
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    // On success info points into data, so it may only be read while that vector lives.
    if (!VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &length) || !info ||
        length < sizeof(VS_FIXEDFILEINFO))
        return std::nullopt;
    return std::to_string(HIWORD(info->dwFileVersionMS)) + "." +
           std::to_string(LOWORD(info->dwFileVersionMS)) + "." +
           std::to_string(HIWORD(info->dwFileVersionLS)) + "." +
           std::to_string(LOWORD(info->dwFileVersionLS));
}

}  // namespace tarnwick::platform
