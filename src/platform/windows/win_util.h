#pragma once
// Shared by the Windows platform files.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>

namespace tarnwick::platform::windows {

// The system's text for an error code, in UTF-8 and without the trailing line break.
std::string error_text(DWORD code);

// The value of an environment variable, or empty when unset.
std::wstring environment(const wchar_t* name);

}  // namespace tarnwick::platform::windows
