// Windows' list headers already point up for an ascending sort.
#include "modules/sort_arrows.h"

namespace tarnwick::ui {

void use_upward_ascending_sort_arrows() {}

}  // namespace tarnwick::ui
