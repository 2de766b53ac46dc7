#pragma once
// The few things tests do differently on the system they run on: which system it is, the
// process environment, and a limit on the size of written files. The only place in the tests
// that asks which system it is compiled for.
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

#ifdef _WIN32
#include <stdlib.h>
#else
#include <sys/resource.h>

#include <csignal>
#endif

#include "platform/utf8_path.h"

namespace tarnwick::test {

#ifdef _WIN32
inline constexpr bool ON_WINDOWS = true;
#else
inline constexpr bool ON_WINDOWS = false;
#endif

// Running under Wine rather than on Windows itself.
bool under_wine();

// Servers on loopback addresses other than 127.0.0.1 (to differ by address and country): Wine
// delivers no answer from such an address to a UDP socket connected to it, as the server query's
// is (an unconnected socket gets it).
inline bool other_loopback_addresses_answer() {
    return !under_wine();
}
inline constexpr const char* NO_OTHER_LOOPBACK_ANSWERS =
    "Wine delivers no answer from 127.0.0.x (x other than 1) to a connected UDP socket";

// A certificate that no CA file trusts is refused: under Wine, Schannel accepts it when no CA
// file is given.
inline bool untrusted_certificates_refused() {
    return !under_wine();
}
inline constexpr const char* NO_CERTIFICATE_REFUSAL =
    "Wine's Schannel accepts a certificate that no CA file trusts";

// Windows starts a downloaded installer itself, and only with a valid signature.
inline constexpr const char* NO_SIGNED_STAND_IN =
    "Windows starts the installer itself and only with a valid signature, which no stand-in has";

// A path from UTF-8 text. fs::path("...") would read the text in the ANSI code page on Windows.
inline std::filesystem::path utf8_path(std::string_view utf8) {
    return platform::path_from_utf8(utf8);
}

// Sets an environment variable of this process (the C runtime's copy and the system's).
inline void set_env(const char* name, const std::filesystem::path& value) {
#ifdef _WIN32
    std::wstring wide_name(name, name + std::char_traits<char>::length(name));
    _wputenv_s(wide_name.c_str(), value.c_str());
#else
    setenv(name, value.c_str(), 1);
#endif
}

inline void unset_env(const char* name) {
#ifdef _WIN32
    std::wstring wide_name(name, name + std::char_traits<char>::length(name));
    _wputenv_s(wide_name.c_str(), L"");  // an empty value removes it
#else
    unsetenv(name);
#endif
}

// Makes the C runtime read TZ again after it changed.
inline void reread_time_zone() {
#ifdef _WIN32
    _tzset();
#else
    tzset();
#endif
}

// Limits the size of any file this process writes while it lives; works for root as well, where
// folder permissions would not stop a write. POSIX only (RLIMIT_FSIZE): Windows has no such
// limit, and there the object does nothing.
class FileSizeLimit {
  public:
    static constexpr bool SUPPORTED = !ON_WINDOWS;
    static constexpr const char* UNSUPPORTED_REASON =
        "Windows has no per-process limit on the size of written files to make a write fail";

    explicit FileSizeLimit([[maybe_unused]] std::uintmax_t bytes) {
#ifndef _WIN32
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old_);
        rlimit limited = old_;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
#endif
    }
    ~FileSizeLimit() {
#ifndef _WIN32
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, old_handler_);
#endif
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

#ifndef _WIN32
  private:
    rlimit old_{};
    void (*old_handler_)(int) = nullptr;
#endif
};

}  // namespace tarnwick::test
