#include <windows.h>

#include "platform/instance_lock.h"
#include "platform/platform.h"

namespace tarnwick::platform {

namespace {

class MutexLock : public InstanceLock {
  public:
    explicit MutexLock(HANDLE handle) : handle_(handle) {}
    ~MutexLock() override { CloseHandle(handle_); }

  private:
    HANDLE handle_;
};

}  // namespace

InstanceLockResult acquire_instance_lock(const std::string& name, const std::filesystem::path&) {
    InstanceLockResult result;
    // A named mutex of the session: it goes when the last handle does, with the process.
    std::wstring wide = widen(name);
    HANDLE handle = CreateMutexW(nullptr, FALSE, wide.c_str());
    const DWORD error = GetLastError();
    if (!handle) {
        // Another user's or another program's object of that name: the name is taken.
        if (error == ERROR_ACCESS_DENIED) {
            result.another_running = true;
            return result;
        }
        result.error = "CreateMutexW failed with error " + std::to_string(error);
        return result;
    }
    if (error == ERROR_ALREADY_EXISTS) {
        CloseHandle(handle);
        result.another_running = true;
        return result;
    }
    result.lock = std::make_unique<MutexLock>(handle);
    return result;
}

}  // namespace tarnwick::platform
