#pragma once
// Every web host built into the program, in one place. Each may be overridden by an optional key
// in the settings' [Advanced] section (named next to it); such keys are read when present and
// never written into a new settings file. That is how the simulator and tests point the program
// at loopback.
#include <string_view>

namespace tarnwick::web_hosts {

// Section of the settings file that holds the overrides below.
inline constexpr std::string_view OVERRIDE_SECTION = "Advanced";

// IP geolocation: GET <base>/json/<ip>, plain HTTP.
inline constexpr std::string_view GEOLOCATION_BASE_URL = "http://ip-api.com";
inline constexpr std::string_view GEOLOCATION_URL_KEY = "geolocation_url";

// Update archives: GET <base>/api/updates/<filename>_<latest_date>.zip. HTTPS only: what comes
// from here is installed, possibly with administrator rights.
inline constexpr std::string_view UPDATE_ARCHIVE_BASE_URL = "https://www.tarnwick.net";
inline constexpr std::string_view UPDATE_ARCHIVE_URL_KEY = "update_archive_url";

// DirectX June 2010 redistributable: GET <base>/api/dist/directx_Jun2010_redist.zip, over TLS
// (the archive holds an installer that is started).
inline constexpr std::string_view DIRECTX_BASE_URL = "https://www.tarnwick.net";
inline constexpr std::string_view DIRECTX_URL_KEY = "directx_url";

// Server registration: POST <base>/api/serverlistmanager/process_add_server_result.php, over TLS.
inline constexpr std::string_view SERVER_REGISTRATION_BASE_URL = "https://www.tarnwick.net";
inline constexpr std::string_view SERVER_REGISTRATION_URL_KEY = "server_registration_url";

// The message-of-the-day page opened when the setting motd_url is empty.
inline constexpr std::string_view BUILT_IN_MOTD_URL = "https://www.tarnwick.net/motd";

}  // namespace tarnwick::web_hosts
