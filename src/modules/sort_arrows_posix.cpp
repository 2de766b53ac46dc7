// GTK draws an ascending column with a downward arrow unless its "alternative sort arrows"
// setting is on. The functions are looked up in the GTK the toolkit has loaded, so that building
// needs no GTK headers of its own.
#include <dlfcn.h>

#include "modules/sort_arrows.h"
#include "services/core/log.h"

namespace tarnwick::ui {

void use_upward_ascending_sort_arrows() {
    using SettingsOf = void* (*)();
    using SetProperties = void (*)(void* object, const char* first_name, ...);
    auto settings_of =
        reinterpret_cast<SettingsOf>(dlsym(RTLD_DEFAULT, "gtk_settings_get_default"));
    auto set_properties = reinterpret_cast<SetProperties>(dlsym(RTLD_DEFAULT, "g_object_set"));
    void* settings = settings_of ? settings_of() : nullptr;
    if (!settings || !set_properties) {
        log_line("The list headers keep the system's sort arrows.");
        return;
    }
    set_properties(settings, "gtk-alternative-sort-arrows", 1, static_cast<const char*>(nullptr));
}

}  // namespace tarnwick::ui
