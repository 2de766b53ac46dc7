/*
 * Reads a single string value from the local machine hive. A failure of any kind, from a missing
 * key to a conversion that throws, comes back as an empty optional, so the caller cannot tell the
 * reasons apart.
 */
#include <cwchar>

#include "platform/ascii_text.h"
#include "platform/platform.h"
#include "platform/windows/win_util.h"

namespace tarnwick::platform {

namespace {

// The value may grow between asking its size and reading it; try a few times.
constexpr int REGISTRY_READ_ATTEMPTS = 3;

}  // namespace

std::optional<std::string> read_machine_registry_string(const std::string& key_path,
                                                        const std::string& value_name) {
    try {
        std::wstring key = widen(machine_relative_key(key_path));
        std::wstring name = widen(value_name);
        // For RegGetValueW a null name means the key's default value.
        const wchar_t* value = name.empty() ? nullptr : name.c_str();
        // The game is a 32-bit program: read its view of the registry.
        const DWORD flags = RRF_RT_REG_SZ | RRF_SUBKEY_WOW6432KEY;

        for (int attempt = 0; attempt < REGISTRY_READ_ATTEMPTS; ++attempt) {
            DWORD size = 0;
            LSTATUS status = RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), value, flags, nullptr,
                                          nullptr, &size);
            if (status != ERROR_SUCCESS) return std::nullopt;
            // The size is in bytes: 10 bytes give 10 / 2 + 1 = 6 characters, so the second call
            // offers 12.
            std::wstring buffer(size / sizeof(wchar_t) + 1, L'\0');
            size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
            status = RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), value, flags, nullptr,
                                  buffer.data(), &size);
            // The value outgrew the buffer, so its size is asked again.
            if (status == ERROR_MORE_DATA) continue;
            if (status != ERROR_SUCCESS) return std::nullopt;
            // The returned size counts the terminator, which must not end up in the string.
            buffer.resize(wcsnlen(buffer.data(), size / sizeof(wchar_t)));
            return narrow(buffer);
        }
        return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace tarnwick::platform
