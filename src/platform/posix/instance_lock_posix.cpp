#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/platform.h"

namespace tarnwick::platform {

namespace {

class FileLock : public InstanceLock {
  public:
    explicit FileLock(int fd) : fd_(fd) {}
    // Closing releases the lock. The file stays on disk, and a leftover file does not count as
    // held.
    ~FileLock() override { ::close(fd_); }

  private:
    int fd_;
};

enum class Outcome { locked, held_elsewhere, unusable };

// Opens (creating) path as a regular file of ours, or a folder in its place, and takes its lock
// without waiting. A folder holds a lock as well as a file, and every run tries the same places
// in the same order, so a folder left where the lock goes cannot let two run.
Outcome try_lock(const std::filesystem::path& path, int& fd_out, std::string& error) {
    // No following a link, no waiting on a FIFO.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0 && errno == EISDIR)
        fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        error = path.string() + ": " + std::strerror(errno);
        return Outcome::unusable;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !(S_ISREG(info.st_mode) || S_ISDIR(info.st_mode))) {
        error = path.string() + ": not a regular file";
        ::close(fd);
        return Outcome::unusable;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int e = errno;
        ::close(fd);
        if (e == EWOULDBLOCK) return Outcome::held_elsewhere;
        error = path.string() + ": " + std::strerror(e);
        return Outcome::unusable;
    }
    fd_out = fd;
    return Outcome::locked;
}

}  // namespace

InstanceLockResult acquire_instance_lock(const std::string& name,
                                         const std::filesystem::path& folder) {
    InstanceLockResult result;
    std::string first_error;
    for (const auto& path : {folder / name, temp_folder() / name}) {
        int fd = -1;
        std::string error;
        switch (try_lock(path, fd, error)) {
            case Outcome::locked:
                result.lock = std::make_unique<FileLock>(fd);
                return result;
            // The search must stop here: the file in the temporary folder could be free, and two
            // instances would then run.
            case Outcome::held_elsewhere:
                result.another_running = true;
                return result;
            case Outcome::unusable:
                if (first_error.empty()) first_error = error;
                break;
        }
    }
    result.error = first_error;
    return result;
}

}  // namespace tarnwick::platform
