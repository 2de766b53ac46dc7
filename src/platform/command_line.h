#pragma once
// Windows command lines, built and taken apart the way Windows programs do it, so a command line
// meant for CreateProcessW means the same thing when it is run on another system.
#include <string>
#include <vector>

namespace tarnwick::platform {

// Splits a command line as CommandLineToArgvW does. The first element is the program: it ends at
// the next double quote when it starts with one, else at the first blank, with no escapes. The
// rest follow the usual rules: blanks separate outside quotes; 2n backslashes before a quote give
// n backslashes and open or close quoting; 2n+1 give n backslashes and a literal quote; other
// backslashes are literal; inside quotes "" gives a literal quote and ends quoting. An empty or
// all-blank line gives no elements.
std::vector<std::wstring> split_windows_command_line(const std::wstring& command_line);

// Quotes one argument so that split_windows_command_line (and the C runtime's own parser) gives
// it back unchanged: left as it is when it has no blank or quote and is not empty, otherwise
// enclosed in quotes with quotes and the backslashes before them escaped.
std::wstring quote_windows_argument(const std::wstring& argument);

// The program in quotes followed by each argument quoted as above, separated by spaces.
std::wstring build_windows_command_line(const std::wstring& program,
                                        const std::vector<std::wstring>& args);

}  // namespace tarnwick::platform
