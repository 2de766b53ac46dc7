// The running instance's door for later starts: texts arrive whole, from this user only, and a
// sender that sends too much or nothing is dropped without holding up the next.
#include "platform/instance_channel.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "test_support.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A sender that writes bytes as it likes, not as send_to_instance does.
class RawSender {
  public:
    explicit RawSender(const std::string& address) {
#ifdef _WIN32
        // The pipe has one end for senders: busy while the last sender is still being served.
        const std::wstring name = platform::widen(address);
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (true) {
            handle_ = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
            if (handle_ != INVALID_HANDLE_VALUE || GetLastError() != ERROR_PIPE_BUSY ||
                std::chrono::steady_clock::now() >= deadline)
                break;
            WaitNamedPipeW(name.c_str(), 500);
        }
#else
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un to{};
        to.sun_family = AF_UNIX;
        address.copy(to.sun_path, sizeof to.sun_path - 1);
        if (::connect(fd_, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
#endif
    }
    ~RawSender() {
#ifdef _WIN32
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
#else
        if (fd_ >= 0) ::close(fd_);
#endif
    }
    bool connected() const {
#ifdef _WIN32
        return handle_ != INVALID_HANDLE_VALUE;
#else
        return fd_ >= 0;
#endif
    }
    void send(const std::string& bytes) {
#ifdef _WIN32
        DWORD written = 0;
        WriteFile(handle_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
#else
        (void)::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        ::shutdown(fd_, SHUT_WR);
#endif
    }

  private:
#ifdef _WIN32
    HANDLE handle_ = INVALID_HANDLE_VALUE;
#else
    int fd_ = -1;
#endif
};

struct Inbox {
    std::mutex mutex;
    std::vector<std::string> texts;
    std::function<void(std::string)> taker() {
        return [this](std::string text) {
            std::lock_guard lock(mutex);
            texts.push_back(std::move(text));
        };
    }
    std::vector<std::string> taken() {
        std::lock_guard lock(mutex);
        return texts;
    }
};

std::string channel_name() {
    return "tarnwick-channel-test-" + std::to_string(platform::process_id());
}

TEST(InstanceChannel, ATextArrivesWholeAndOnlyWhileTheChannelIsOpen) {
    test::TempFolder folder;
    const std::string name = channel_name();
    std::string error;
    // Nothing listens: the sender gives up at its limit.
    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(platform::send_to_instance(name, folder.path(), "early", 300ms, error));
    EXPECT_LT(std::chrono::steady_clock::now() - before, 3s);
    EXPECT_FALSE(error.empty());

    Inbox inbox;
    {
        auto channel = platform::open_instance_channel(name, folder.path(), inbox.taker(), error);
        ASSERT_TRUE(channel) << error;
        const std::string link = "tarnwick://join/127.0.0.1:27888";
        ASSERT_TRUE(platform::send_to_instance(name, folder.path(), link, 5s, error)) << error;
        ASSERT_TRUE(platform::send_to_instance(name, folder.path(), "", 5s, error)) << error;
        EXPECT_TRUE(test::wait_for([&] { return inbox.taken().size() == 2; }));
        EXPECT_EQ(inbox.taken(), (std::vector<std::string>{link, ""}));
#ifndef _WIN32
        // Another data folder's instance is another one (on Windows the instance, like its
        // lock, is the session's).
        test::TempFolder other;
        EXPECT_FALSE(platform::send_to_instance(name, other.path(), link, 300ms, error));
        // Only this user can reach the socket's folder.
        struct stat info {};
        const fs::path socket = platform::instance_channel_address(name, folder.path());
        ASSERT_EQ(::stat(socket.parent_path().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        EXPECT_EQ(info.st_uid, ::geteuid());
#endif
    }
    // Closed: no one takes a text any more.
    EXPECT_FALSE(platform::send_to_instance(name, folder.path(), "late", 300ms, error));
    EXPECT_EQ(inbox.taken().size(), 2u);
}

TEST(InstanceChannel, TooLongOrSilentSendersAreDroppedAndTheNextGetsThrough) {
    test::TempFolder folder;
    const std::string name = channel_name() + "-bounds";
    std::string error;
    Inbox inbox;
    auto channel = platform::open_instance_channel(name, folder.path(), inbox.taker(), error);
    ASSERT_TRUE(channel) << error;
    const std::string address = platform::instance_channel_address(name, folder.path());

    // The sender's own bound.
    EXPECT_FALSE(platform::send_to_instance(
        name, folder.path(), std::string(platform::INSTANCE_MESSAGE_MAX_BYTES + 1, 'x'), 1s,
        error));
    {
        RawSender flood(address);
        ASSERT_TRUE(flood.connected());
        flood.send(std::string(100000, 'x'));
    }
    // One that connects and says nothing holds the door only for the read limit.
    RawSender silent(address);
    ASSERT_TRUE(silent.connected());
    const auto before = std::chrono::steady_clock::now();
    ASSERT_TRUE(platform::send_to_instance(name, folder.path(), "next", 10s, error)) << error;
    EXPECT_LT(std::chrono::steady_clock::now() - before,
              platform::INSTANCE_MESSAGE_READ_LIMIT + 3s);
    EXPECT_TRUE(test::wait_for([&] { return !inbox.taken().empty(); }));
    EXPECT_EQ(inbox.taken(), std::vector<std::string>{"next"});
}

}  // namespace
}  // namespace tarnwick
