#include "ui_pump.h"

#include <wx/app.h>

#include "test_support.h"

namespace tarnwick::test {

bool pump_until(const std::function<bool()>& predicate, std::chrono::milliseconds limit) {
    return wait_for(
        [&] {
            wxTheApp->Yield(true);
            return predicate();
        },
        limit);
}

void pump_for(std::chrono::milliseconds duration) {
    pump_until([] { return false; }, duration);
}

}  // namespace tarnwick::test
