#pragma once
// One running program per user: a lock the system drops when the holder ends, however it ends
// (an advisory file lock on POSIX, a named mutex on Windows), so no leftover file can lock the
// player out and no missing one lets two run.
#include <filesystem>
#include <memory>
#include <string>

namespace tarnwick::platform {

class InstanceLock {
  public:
    virtual ~InstanceLock() = default;
};

struct InstanceLockResult {
    bool another_running = false;
    // Held while alive; null when another process holds the name or no lock could be made.
    std::unique_ptr<InstanceLock> lock;
    // Why no lock could be made, when neither is the case.
    std::string error;
};

// name: letters, digits, "-", "_", "." only. On POSIX the lock file is folder/name; when that
// cannot be a lock (a folder or a special file in its place, no rights) the same name in the
// temporary folder is used instead.
InstanceLockResult acquire_instance_lock(const std::string& name,
                                         const std::filesystem::path& folder);

}  // namespace tarnwick::platform
