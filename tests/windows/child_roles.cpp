/*
 * Plays the child process for the process tests: a role name selects one branch, which writes to
 * the standard streams or to a file and returns the exit code. Two roles split the process's real
 * command line again instead of using the arguments passed in, so that a test sees what the
 * system's parser made of it. An unknown role, or one that lacks arguments it requires, falls
 * through to the end and returns 2.
 */
#include "child_roles.h"

#include <windows.h>
// after windows.h
#include <shellapi.h>

#include <cstdint>
#include <string>

#include "platform/command_line.h"
#include "platform/platform.h"

namespace tarnwick::test {

namespace {

// Exact bytes, no text-mode line endings.
void put(DWORD which, const std::string& text) {
    DWORD written = 0;
    WriteFile(GetStdHandle(which), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

std::vector<std::string> own_arguments() {
    int count = 0;
    // The strings lie in one block that LocalFree releases, so they are converted into the vector
    // first.
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> args;
    for (int i = 0; i < count; ++i) args.push_back(platform::narrow(wide[i]));
    LocalFree(wide);
    return args;
}

std::wstring final_path(HANDLE handle) {
    wchar_t buffer[4096];
    DWORD length = GetFinalPathNameByHandleW(handle, buffer, 4096, FILE_NAME_NORMALIZED);
    // When the buffer is too small the call returns the length it needs, so a result of 4096 or
    // more is a failure as well as 0. Both give an empty path.
    if (length == 0 || length >= 4096) return {};
    return std::wstring(buffer, length);
}

}  // namespace

std::filesystem::path test_program() {
    std::wstring buffer(32768, L'\0');
    DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    buffer.resize(length);
    return buffer;
}

int run_child_role(const std::string& role, const std::vector<std::string>& args) {
    if (role == "report") {
        put(STD_OUTPUT_HANDLE, "out\n");
        put(STD_ERROR_HANDLE, "err\n");
        put(STD_OUTPUT_HANDLE, platform::narrow(std::filesystem::current_path().wstring()) + "\n");
        return args.empty() ? 0 : std::stoi(args[0]);
    }
    if (role == "args") {
        // Everything after "<program> --child args" as the system splits it.
        std::vector<std::string> all = own_arguments();
        // Indexes 0 to 2 are the program, "--child" and the role. The record role starts at 4
        // because its file name comes in between.
        for (std::size_t i = 3; i < all.size(); ++i) put(STD_OUTPUT_HANDLE, all[i] + "\n");
        return 0;
    }
    if (role == "record" && !args.empty()) {
        // The arguments after "<program> --child record <file>", one a line, into the file.
        std::vector<std::string> all = own_arguments();
        std::string text;
        for (std::size_t i = 4; i < all.size(); ++i) text += all[i] + "\n";
        HANDLE file = CreateFileW(platform::widen(args[0]).c_str(), GENERIC_WRITE, 0, nullptr,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        // 3 sets this failure apart from the 2 of an unknown role.
        if (file == INVALID_HANDLE_VALUE) return 3;
        DWORD written = 0;
        WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        CloseHandle(file);
        return 0;
    }
    if (role == "sleep") {
        Sleep(args.empty() ? 60000 : static_cast<DWORD>(std::stoul(args[0])));
        return 0;
    }
    if (role == "flood") {
        const std::string block(65536, 'x');
        std::size_t left = args.empty() ? 0 : std::stoul(args[0]);
        // Writes whole blocks and then the rest: 70000 bytes go out as 65536 and 4464. If the
        // output is a pipe that nobody reads, the write blocks once it is full and "done" is never
        // reached.
        while (left > 0) {
            std::size_t n = std::min(left, block.size());
            put(STD_OUTPUT_HANDLE, block.substr(0, n));
            left -= n;
        }
        put(STD_ERROR_HANDLE, "done\n");
        return 0;
    }
    if (role == "grandchild") {
        // Not const, because CreateProcessW may write into the command line it is given.
        std::wstring line = platform::build_windows_command_line(test_program().wstring(),
                                                                 {L"--child", L"sleep", L"3000"});
        STARTUPINFOW info{};
        info.cb = sizeof info;
        // Together with the TRUE for inheriting handles, this gives the new process the same
        // output. It holds that output open for about three seconds after this one has ended.
        info.dwFlags = STARTF_USESTDHANDLES;
        info.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        info.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
        info.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        PROCESS_INFORMATION process{};
        std::wstring program = test_program().wstring();
        if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                            nullptr, &info, &process))
            return 2;
        // Closing these handles only gives up access to the process, which goes on running.
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        put(STD_OUTPUT_HANDLE, "started\n");
        return 0;
    }
    if (role == "handle" && args.size() == 2) {
        auto value = static_cast<std::uintptr_t>(std::stoull(args[0]));
        // A handle number may be in use here for something else, so the path behind it is compared
        // and not just whether it is open. A number with no file behind it gives an empty path and
        // counts as "clean".
        std::wstring path = final_path(reinterpret_cast<HANDLE>(value));
        std::wstring expected = final_path(CreateFileW(platform::widen(args[1]).c_str(), 0,
                                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                       OPEN_EXISTING, 0, nullptr));
        put(STD_OUTPUT_HANDLE, !path.empty() && path == expected ? "leaked\n" : "clean\n");
        return 0;
    }
    put(STD_ERROR_HANDLE, "unknown child role " + role + "\n");
    return 2;
}

}  // namespace tarnwick::test
