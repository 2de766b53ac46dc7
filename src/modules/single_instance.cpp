/*
 * Keeps one running instance per user and passes join links from later starts to it. A start first
 * tries for the lock; the holder opens a channel for links, and a start that finds another
 * instance running can send its link there. Lock, channel and sender meet only through the name
 * and folder, so all three calls need the same app_name and lock_folder.
 */
#include "modules/single_instance.h"

#include <wx/utils.h>

#include <cctype>

#include "modules/ui_async.h"
#include "platform/platform.h"
#include "services/core/display_text.h"
#include "services/core/log.h"

namespace tarnwick::ui {

namespace {

// How long a later start waits for the running instance to take its link (it may be starting).
constexpr std::chrono::milliseconds HAND_OVER_LIMIT{5000};

}  // namespace

// For example, the login "ann lee" gives "Tarnwick-ann_lee". The test works byte by byte, so in
// the C locale a two-byte UTF-8 letter becomes two underscores.
std::string single_instance_name(const std::string& app_name) {
    std::string name = app_name + "-" + wxGetUserId().utf8_string();
    // The login name becomes a file name: nothing in it may lead elsewhere.
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.')
            c = '_';
    return name;
}

namespace {

std::filesystem::path instance_folder(const std::filesystem::path& lock_folder) {
    return lock_folder.empty() ? platform::data_folder() : lock_folder;
}

}  // namespace

std::pair<bool, std::unique_ptr<platform::InstanceLock>> check_single_instance(
    const std::string& app_name, const std::filesystem::path& lock_folder) {
    auto result = platform::acquire_instance_lock(single_instance_name(app_name),
                                                  instance_folder(lock_folder));
    // Neither a running instance nor a lock means the check itself failed. The caller then gets
    // false with a null lock, so a null lock alone does not mean that another instance runs.
    if (!result.another_running && !result.lock)
        log_line("Could not check for another running instance: " + result.error);
    return {result.another_running, std::move(result.lock)};
}

std::unique_ptr<platform::InstanceChannel> listen_for_join_links(
    std::function<void(const JoinAddress&)> on_link, const std::string& app_name,
    const std::filesystem::path& lock_folder) {
    std::string error;
    auto channel = platform::open_instance_channel(
        single_instance_name(app_name), instance_folder(lock_folder),
        [on_link = std::move(on_link)](std::string text) {
            // From another process: no more trusted than the command line it came from.
            const JoinTarget target = parse_join_link(text);
            if (!target.address) {
                log_line("A join link from another start was refused: " +
                         display_line(target.error));
                return;
            }
            // The address is copied into the posted call because target is gone by the time the
            // interface thread runs it.
            post_to_interface([on_link, address = *target.address] { on_link(address); });
        },
        error);
    if (!channel) log_line("Join links cannot reach this instance: " + error);
    return channel;
}

bool hand_join_link_to_running_instance(const JoinAddress& address, std::string& error,
                                        const std::string& app_name,
                                        const std::filesystem::path& lock_folder) {
    // The link is built afresh from the address, in the form the receiving side reads with
    // parse_join_link. An empty one is refused before the channel is tried.
    const std::string link = make_join_link(address.ip, address.port);
    if (link.empty()) {
        error = "not a server address";
        return false;
    }
    return platform::send_to_instance(single_instance_name(app_name), instance_folder(lock_folder),
                                      link, HAND_OVER_LIMIT, error);
}

}  // namespace tarnwick::ui
