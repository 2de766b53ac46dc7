#pragma once
// The running instance's door for later starts of the same user: a later start hands it a short
// text (a join link) and ends. A Unix domain socket in a folder only the user can enter on POSIX,
// a named pipe whose access list admits only the user on Windows; no one else can open either.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace tarnwick::platform {

// Longest text a channel takes; a longer one is dropped unread past this.
inline constexpr std::size_t INSTANCE_MESSAGE_MAX_BYTES = 512;
// How long the receiver waits for a sender's whole text.
inline constexpr std::chrono::milliseconds INSTANCE_MESSAGE_READ_LIMIT{2000};

class InstanceChannel {
  public:
    // Stops listening; no call of on_message runs after this returns.
    virtual ~InstanceChannel() = default;
};

// Listens under name (letters, digits, "-", "_", "." only; folder: where the instance's lock
// is, so that runs over other data folders keep apart). on_message runs on the channel's own
// thread with each text received whole. Null with error when no channel can be made.
std::unique_ptr<InstanceChannel> open_instance_channel(
    const std::string& name, const std::filesystem::path& folder,
    std::function<void(std::string text)> on_message, std::string& error);

// Where the channel of name and folder listens: a socket's path or a pipe's name (for the log;
// empty when there can be none).
std::string instance_channel_address(const std::string& name, const std::filesystem::path& folder);

// Hands text to the instance listening under name and folder, waiting up to limit for it to
// listen and take it. False with error when it did not.
bool send_to_instance(const std::string& name, const std::filesystem::path& folder,
                      const std::string& text, std::chrono::milliseconds limit, std::string& error);

}  // namespace tarnwick::platform
