/*
 * Hands a text from one process to another over a named pipe that only the same user may open.
 * open_instance_channel makes the pipe and a PipeChannel, whose thread serves one sender at a
 * time: connect, read up to a zero byte, answer with one byte, call on_message, disconnect.
 * send_to_instance is the other end: it retries the open until its deadline, writes the text and
 * its zero, then waits for the answer. Both ends complete their overlapped operations through
 * finish, which bounds the waits.
 */
#include "platform/windows/win_util.h"
// After windows.h.
#include <sddl.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/instance_channel.h"
#include "platform/platform.h"

namespace tarnwick::platform {

namespace {

using Clock = std::chrono::steady_clock;

constexpr char ACK = '1';

// Owns one kernel handle. The constructor turns INVALID_HANDLE_VALUE into null, so h needs only a
// null test; code that assigns h directly must do the same, as send_to_instance does.
struct Handle {
    HANDLE h = nullptr;
    explicit Handle(HANDLE handle = nullptr)
        : h(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
    ~Handle() {
        if (h) CloseHandle(h);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
};

std::wstring pipe_name(const std::string& name) {
    return L"\\\\.\\pipe\\" + widen(name);
}

// "D:P(A;;GA;;;<the user's SID>)": only this user may open the pipe, and the list inherits
// nothing.
std::wstring own_user_sddl(std::string& error) {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) {
        error = "OpenProcessToken: " + windows::error_text(GetLastError());
        return {};
    }
    Handle token(raw);
    DWORD size = 0;
    GetTokenInformation(token.h, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size ? size : 1);
    if (!GetTokenInformation(token.h, TokenUser, buffer.data(), size, &size)) {
        error = "GetTokenInformation: " + windows::error_text(GetLastError());
        return {};
    }
    LPWSTR sid = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid)) {
        error = "ConvertSidToStringSidW: " + windows::error_text(GetLastError());
        return {};
    }
    std::wstring sddl = L"D:P(A;;GA;;;" + std::wstring(sid) + L")";
    LocalFree(sid);
    return sddl;
}

// Waits for an overlapped operation of file until it ends, stop is set or deadline passes
// (then it is cancelled). The bytes it moved, or -1.
long finish(HANDLE file, OVERLAPPED& overlapped, BOOL started, HANDLE stop,
            Clock::time_point deadline) {
    DWORD moved = 0;
    if (!started) {
        // This is the error of the call that began the operation, so nothing that could change it
        // may run between that call and finish.
        const DWORD e = GetLastError();
        // A client that connected before ConnectNamedPipe was called makes it fail with this code.
        // The connection stands and there is nothing to wait for.
        if (e == ERROR_PIPE_CONNECTED) return 0;
        if (e != ERROR_IO_PENDING) return -1;
        // When both events are set the lower index is reported, so an operation that has completed
        // counts as done even if stop is set too.
        HANDLE events[2] = {overlapped.hEvent, stop};
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        const DWORD wait =
            WaitForMultipleObjects(stop ? 2 : 1, events, FALSE,
                                   deadline == Clock::time_point::max()
                                       ? INFINITE
                                       : static_cast<DWORD>(left.count() > 0 ? left.count() : 0));
        if (wait != WAIT_OBJECT_0) {
            // Until the operation has really ended the system may still write to overlapped and
            // the caller's buffer, which live on the caller's stack. Hence the blocking
            // GetOverlappedResult after the cancel.
            CancelIoEx(file, &overlapped);
            GetOverlappedResult(file, &overlapped, &moved, TRUE);
            return -1;
        }
    }
    if (!GetOverlappedResult(file, &overlapped, &moved, FALSE)) {
        return GetLastError() == ERROR_MORE_DATA ? static_cast<long>(moved) : -1;
    }
    return static_cast<long>(moved);
}

// Serves the pipe on its own thread from construction to destruction. on_message runs on that
// thread, so it must not destroy the channel: the thread would then have to join itself.
class PipeChannel : public InstanceChannel {
  public:
    PipeChannel(HANDLE pipe, std::function<void(std::string)> on_message)
        : pipe_(pipe),
          stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          io_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          on_message_(std::move(on_message)) {
        thread_ = std::thread([this] { serve(); });
    }
    ~PipeChannel() override {
        // stop_ is a manual-reset event and stays set, so it ends the wait in progress and later
        // ones too. The join must come before the members go, as the thread still uses their
        // handles; it also waits for a running on_message.
        SetEvent(stop_.h);
        thread_.join();
    }

  private:
    void serve() {
        while (WaitForSingleObject(stop_.h, 0) != WAIT_OBJECT_0) {
            OVERLAPPED overlapped{};
            overlapped.hEvent = io_.h;
            ResetEvent(io_.h);
            const BOOL started = ConnectNamedPipe(pipe_.h, &overlapped);
            if (finish(pipe_.h, overlapped, started, stop_.h, Clock::time_point::max()) < 0) {
                // A failed connect is either the stop, which ends the thread, or a failure of the
                // pipe. The pipe is then reset for the next sender, with a pause so that a lasting
                // failure does not spin.
                if (WaitForSingleObject(stop_.h, 0) == WAIT_OBJECT_0) return;
                DisconnectNamedPipe(pipe_.h);
                Sleep(100);
                continue;
            }
            take();
            // Disconnecting discards bytes the sender has not read yet, so the flush first lets it
            // take the acknowledgement.
            FlushFileBuffers(pipe_.h);
            DisconnectNamedPipe(pipe_.h);
        }
    }
    // One sender's text, whole within the size and time bounds; the pipe's access list has
    // admitted only this user.
    void take() {
        // One deadline covers the whole text, not each read, so a slow trickle of bytes cannot
        // hold the pipe longer.
        const auto deadline = Clock::now() + INSTANCE_MESSAGE_READ_LIMIT;
        std::string text;
        char buffer[256];
        while (true) {
            OVERLAPPED overlapped{};
            overlapped.hEvent = io_.h;
            ResetEvent(io_.h);
            const BOOL started = ReadFile(pipe_.h, buffer, sizeof buffer, nullptr, &overlapped);
            const long n = finish(pipe_.h, overlapped, started, stop_.h, deadline);
            if (n < 0) {
                // The sender closed its end: the text is whole.
                if (GetLastError() == ERROR_BROKEN_PIPE) break;
                return;
            }
            // A message-less byte pipe ends a text with a single zero byte.
            text.append(buffer, static_cast<std::size_t>(n));
            // The extra byte leaves room for the closing zero. A 300-byte text is 301 bytes with
            // it and may come as reads of 256 and 45; the zero ending the second read ends the
            // loop.
            if (text.size() > INSTANCE_MESSAGE_MAX_BYTES + 1) return;
            if (!text.empty() && text.back() == '\0') {
                text.pop_back();
                break;
            }
        }
        if (text.size() > INSTANCE_MESSAGE_MAX_BYTES) return;
        OVERLAPPED overlapped{};
        overlapped.hEvent = io_.h;
        ResetEvent(io_.h);
        const BOOL started = WriteFile(pipe_.h, &ACK, 1, nullptr, &overlapped);
        finish(pipe_.h, overlapped, started, stop_.h, Clock::now() + INSTANCE_MESSAGE_READ_LIMIT);
        // The sender is answered first and need not wait for the callback; the next sender does,
        // as the pipe has a single instance. The text is handed on even when the acknowledgement
        // could not be written.
        on_message_(std::move(text));
    }

    Handle pipe_;
    Handle stop_;
    Handle io_;
    std::function<void(std::string)> on_message_;
    std::thread thread_;
};

}  // namespace

std::string instance_channel_address(const std::string& name, const std::filesystem::path&) {
    return narrow(pipe_name(name));
}

std::unique_ptr<InstanceChannel> open_instance_channel(
    const std::string& name, const std::filesystem::path&,
    std::function<void(std::string text)> on_message, std::string& error) {
    const std::wstring sddl = own_user_sddl(error);
    if (sddl.empty()) return nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                              &descriptor, nullptr)) {
        error = "ConvertStringSecurityDescriptorToSecurityDescriptorW: " +
                windows::error_text(GetLastError());
        return nullptr;
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    // The first instance of the name, or none: a pipe someone made before us is not ours.
    HANDLE pipe = CreateNamedPipeW(
        pipe_name(name).c_str(),
        PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 1024, 1024,
        0, &attributes);
    // Saved at once, as LocalFree may change the last error.
    const DWORD e = GetLastError();
    LocalFree(descriptor);
    if (pipe == INVALID_HANDLE_VALUE) {
        error = "CreateNamedPipeW: " + windows::error_text(e);
        return nullptr;
    }
    return std::make_unique<PipeChannel>(pipe, std::move(on_message));
}

bool send_to_instance(const std::string& name, const std::filesystem::path&,
                      const std::string& text, std::chrono::milliseconds limit,
                      std::string& error) {
    // A zero byte inside would end the text early for the reader, and a text over the limit would
    // be dropped there, so both are refused before connecting.
    if (text.size() > INSTANCE_MESSAGE_MAX_BYTES || text.find('\0') != std::string::npos) {
        error = "the text cannot be sent";
        return false;
    }
    const auto deadline = Clock::now() + limit;
    const std::wstring path = pipe_name(name);
    // The running instance may still be starting, or busy with another sender.
    Handle pipe;
    while (true) {
        pipe.h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OVERLAPPED, nullptr);
        if (pipe.h == INVALID_HANDLE_VALUE) pipe.h = nullptr;
        if (pipe.h) break;
        // A missing pipe and a busy one are retried alike, and one attempt is made even with a
        // limit of zero. After a retry that succeeds, error still holds the earlier reason, so
        // callers must go by the return value.
        error = "CreateFileW: " + windows::error_text(GetLastError());
        if (Clock::now() >= deadline) return false;
        Sleep(100);
    }
    // The running instance may then come to the front, as the player asked for it.
    AllowSetForegroundWindow(ASFW_ANY);
    Handle io(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    const std::string whole = text + '\0';
    OVERLAPPED overlapped{};
    overlapped.hEvent = io.h;
    BOOL started =
        WriteFile(pipe.h, whole.data(), static_cast<DWORD>(whole.size()), nullptr, &overlapped);
    if (finish(pipe.h, overlapped, started, nullptr, deadline) != static_cast<long>(whole.size())) {
        error = "the running instance did not take the text";
        return false;
    }
    char ack = 0;
    overlapped = {};
    overlapped.hEvent = io.h;
    ResetEvent(io.h);
    started = ReadFile(pipe.h, &ack, 1, nullptr, &overlapped);
    if (finish(pipe.h, overlapped, started, nullptr, deadline) != 1 || ack != ACK) {
        error = "the running instance did not take the text";
        return false;
    }
    return true;
}

}  // namespace tarnwick::platform
