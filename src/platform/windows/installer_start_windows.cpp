// Windows: an installer taken out of an archive is started elevated only when its Authenticode
// signature verifies, so a tampered archive cannot get administrator rights.
// windows.h must come first.
#include <windows.h>

#include <softpub.h>
#include <wintrust.h>

#include "platform/installer_start.h"
#include "platform/platform.h"

namespace tarnwick::platform {

namespace {

std::string trust_error_text(LONG status) {
    switch (status) {
        case TRUST_E_NOSIGNATURE:
            return "the file is not signed";
        case TRUST_E_EXPLICIT_DISTRUST:
            return "the signature is explicitly distrusted";
        case TRUST_E_SUBJECT_NOT_TRUSTED:
            return "the signer is not trusted";
        case CRYPT_E_SECURITY_SETTINGS:
            return "signature checks are disabled by the system's security settings";
        case TRUST_E_BAD_DIGEST:
            return "the file does not match its signature";
        default: {
            char code[16];
            // "0x", eight digits and the null take 11 of the 16 characters.
            wsprintfA(code, "0x%08lX", static_cast<unsigned long>(status));
            return std::string("the signature does not verify (") + code + ")";
        }
    }
}

}  // namespace

// True only when WinVerifyTrust returns ERROR_SUCCESS; any other status is a refusal with its
// reason in error. path and file_info must outlive both calls, as data leads to them by pointer.
bool verify_code_signature(const std::filesystem::path& file, std::string& error) {
    const std::wstring path = file.wstring();
    WINTRUST_FILE_INFO file_info{};
    file_info.cbStruct = sizeof(file_info);
    file_info.pcwszFilePath = path.c_str();

    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    WINTRUST_DATA data{};
    data.cbStruct = sizeof(data);
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file_info;
    data.dwStateAction = WTD_STATEACTION_VERIFY;

    // INVALID_HANDLE_VALUE as the window tells Windows that no user is there to ask, in line with
    // WTD_UI_NONE.
    const LONG status = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    // The verify call leaves state behind that this second call releases, after a failed check
    // too. Its own result is ignored; the verdict stays in status.
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    if (status == ERROR_SUCCESS) return true;
    error = file.filename().string() + ": " + trust_error_text(status);
    return false;
}

// The signature is checked first and a failure returns there, so start_elevated is not reached for
// a file that did not verify. Exceptions, from path conversions for instance, also end in false.
bool start_installer(const std::filesystem::path& installer, std::string& error) {
    try {
        if (!verify_code_signature(installer, error)) return false;
        return start_elevated(installer, L"", error);
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

}  // namespace tarnwick::platform
