#pragma once
// Names Windows will not take as the name of a file or folder, whatever the program runs on.
#include <string_view>

namespace tarnwick {

// A device name: CON, PRN, AUX, NUL, COM0-9 or LPT0-9, in any letter case, alone or with an
// extension ("nul.txt"); blanks before the extension do not help ("CON .txt").
bool is_reserved_device_name(std::string_view name);

}  // namespace tarnwick
