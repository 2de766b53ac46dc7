// The tests' stand-in for the game on Windows, copied to where a test wants its FEARMP.exe (see
// write_stand_in_game). It writes the arguments it was started with, each as "[argument]", to
// "record" in its working folder, whole (record.tmp renamed). How is told by "<its path>.how",
// one word a line: "folder" (the working folder and a line end come first), "lines" (a line end
// after each argument), "wait" (then runs until a file "quit" appears in the working folder),
// "runs" (first notes "start" in "runs" beside itself, and "overlap" when another start still
// runs: each start holds "running" there open until it ends, however it is ended).
#include <windows.h>
// after windows.h
#include <shellapi.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "platform/system_info.h"

int wmain() {
    const std::filesystem::path self = tarnwick::platform::executable_path();
    if (self.empty()) return 1;
    bool folder = false, lines = false, wait = false, runs = false;
    std::ifstream how(std::filesystem::path(self.native() + L".how"));
    for (std::string word; how >> word;) {
        folder = folder || word == "folder";
        lines = lines || word == "lines";
        wait = wait || word == "wait";
        runs = runs || word == "runs";
    }

    const std::filesystem::path beside = self.parent_path();
    HANDLE running = INVALID_HANDLE_VALUE;
    if (runs) {
        running = CreateFileW((beside / "running").c_str(), GENERIC_WRITE, 0, nullptr,
                              CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        std::ofstream notes(beside / "runs", std::ios::binary | std::ios::app);
        notes << (running == INVALID_HANDLE_VALUE ? "overlap\n" : "start\n");
    }

    std::string record;
    if (folder) {
        wchar_t current[MAX_PATH];
        if (GetCurrentDirectoryW(MAX_PATH, current) == 0) return 1;
        record.append(tarnwick::platform::narrow(current)).append("\n");
    }
    int count = 0;
    LPWSTR* args = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 1; i < count; ++i)
        record.append("[").append(tarnwick::platform::narrow(args[i])).append(lines ? "]\n" : "]");
    LocalFree(args);
    {
        std::ofstream out("record.tmp", std::ios::binary | std::ios::trunc);
        out << record;
        if (!out.flush()) return 1;
    }
    if (!MoveFileExW(L"record.tmp", L"record", MOVEFILE_REPLACE_EXISTING)) return 1;

    while (wait && GetFileAttributesW(L"quit") == INVALID_FILE_ATTRIBUTES)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return 0;
}
