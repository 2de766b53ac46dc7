#pragma once
// The sort arrow of the toolkit's native list headers: pointing up for an ascending sort, as the
// themed window draws it and as players read it.

namespace tarnwick::ui {

// Call before the first sorted native list is shown; later calls change nothing.
void use_upward_ascending_sort_arrows();

}  // namespace tarnwick::ui
