// Splitting any command line must not fail, and quoting what it gave must split back the same.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/command_line.h"
#include "platform/platform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tarnwick::platform;
    std::wstring line = widen(std::string(reinterpret_cast<const char*>(data), size));
    std::vector<std::wstring> split = split_windows_command_line(line);
    if (split.empty()) return 0;
    std::vector<std::wstring> args(split.begin() + 1, split.end());
    std::vector<std::wstring> again =
        split_windows_command_line(build_windows_command_line(L"C:\\p.exe", args));
    if (again.empty() || std::vector<std::wstring>(again.begin() + 1, again.end()) != args)
        std::abort();
    return 0;
}
