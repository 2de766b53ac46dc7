/*
 * Puts together a window's browser and session and steers their timers. A browser is made over a
 * settings store of its own, gets the player history attached and only then starts to search; the
 * session is built on that browser and its update manager uses the same store. Work goes to the
 * background runner, and results come back through post_to_interface or, for the session, through
 * a dispatcher tied to the window's lifetime. The refresh helpers keep no state and ask the
 * browser for the period at each call.
 */
#include "modules/browser_start.h"

#include <string>
#include <utility>

#include "modules/ui_async.h"
#include "modules/updates/interface_update_manager.h"
#include "services/core/web_hosts.h"
#include "services/discovery/geolocator.h"
#include "services/settings/config_manager.h"

namespace tarnwick::ui {

std::unique_ptr<ServerBrowser> make_browser(BrowserPolicy policy) {
    auto config = std::make_shared<ConfigManager>();
    // The geolocation host may be pointed elsewhere (tests, the simulator): before any search.
    if (auto url = config->get(std::string(web_hosts::OVERRIDE_SECTION),
                               std::string(web_hosts::GEOLOCATION_URL_KEY));
        url && !url->empty())
        set_geolocation_base_url(*url);
    auto browser = std::make_unique<ServerBrowser>(
        std::move(config), std::move(policy), background_runner(),
        [](std::function<void()> call) { post_to_interface(std::move(call)); });
    // The local pointer was given away with std::move above, so the store is reached through the
    // browser.
    browser->keep_history(history::shared_player_history(browser->config()->data_path));
    return browser;
}

std::unique_ptr<ServerBrowser> start_browser(BrowserPolicy policy) {
    auto browser = make_browser(std::move(policy));
    browser->search();
    return browser;
}

std::unique_ptr<BrowserSession> make_session(ServerBrowser& browser, SessionPolicy policy,
                                             BrowserSession::Events events,
                                             const Lifetime& lifetime,
                                             UpdateManagerOptions update_options) {
    return std::make_unique<BrowserSession>(
        browser, std::move(policy),
        make_interface_update_manager(browser.config(), lifetime, std::move(update_options)),
        std::move(events), window_dispatcher(lifetime), background_runner());
}

std::function<void(std::optional<int> period_ms)> heartbeat_timer_events(wxTimer& timer) {
    // The timer is captured by reference and must outlive the returned function.
    return [&timer](std::optional<int> period_ms) {
        if (period_ms)
            timer.Start(*period_ms);
        else
            timer.Stop();
    };
}

void restart_auto_refresh(wxTimer& timer, const ServerBrowser& browser) {
    if (auto period = browser.auto_refresh_ms()) {
        timer.Stop();
        timer.Start(*period);
    }
}

void stop_auto_refresh_if_off(wxTimer& timer, const ServerBrowser& browser) {
    if (!browser.auto_refresh_ms()) timer.Stop();
}

}  // namespace tarnwick::ui
