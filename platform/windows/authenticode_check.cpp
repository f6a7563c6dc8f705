/*
 * Asks Windows whether a file's Authenticode signature holds and turns the numeric answer into a
 * verdict with a French text. check_authenticode() first opens the file to tell an unreadable one
 * apart, then runs WinVerifyTrust and passes its status to verdict_of(). A C++ exception on the
 * way ends as an Unreadable verdict, since the function is noexcept.
 */
#include "platform/windows/authenticode_check.h"

#include <windows.h>
// After windows.h, which they need.
#include <softpub.h>
#include <wintrust.h>

#include <cstdio>

#include "platform/windows/basics/wide_text.h"

namespace quorix::windows {

namespace {

// The 0x prefix and eight digits take 10 characters plus the NUL, within the 16. CERT_E_EXPIRED,
// -2146762495 as a LONG, prints as 0x800B0101.
std::string status_hex(LONG status) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(status));
  return text;
}

SignatureCheck verdict_of(LONG status) {
  SignatureCheck check;
  check.status = status;
  // The failure codes have the top bit set and are negative as LONG; casting both sides to
  // unsigned long compares them in one type.
  switch (static_cast<unsigned long>(status)) {
    case ERROR_SUCCESS:
      check.verdict = SignatureVerdict::Trusted;
      return check;
    case static_cast<unsigned long>(TRUST_E_NOSIGNATURE):
    case static_cast<unsigned long>(TRUST_E_SUBJECT_FORM_UNKNOWN):
    case static_cast<unsigned long>(TRUST_E_PROVIDER_UNKNOWN):
      check.verdict = SignatureVerdict::Unsigned;
      check.text = "le fichier n'est pas signé par son éditeur";
      return check;
    case static_cast<unsigned long>(TRUST_E_BAD_DIGEST):
    case static_cast<unsigned long>(CRYPT_E_HASH_VALUE):
      check.verdict = SignatureVerdict::Tampered;
      check.text = "le fichier a été modifié après sa signature";
      return check;
    case static_cast<unsigned long>(CERT_E_UNTRUSTEDROOT):
    case static_cast<unsigned long>(CERT_E_CHAINING):
    case static_cast<unsigned long>(CERT_E_EXPIRED):
    case static_cast<unsigned long>(CERT_E_REVOKED):
    case static_cast<unsigned long>(TRUST_E_EXPLICIT_DISTRUST):
    case static_cast<unsigned long>(TRUST_E_SUBJECT_NOT_TRUSTED):
    case static_cast<unsigned long>(CERT_E_UNTRUSTEDTESTROOT):
      check.verdict = SignatureVerdict::Untrusted;
      check.text = "la signature du fichier n'est pas reconnue comme sûre par Windows (" +
                   status_hex(status) + ")";
      return check;
    // Also takes a revocation check that could not be completed, such as
    // CERT_E_REVOCATION_FAILURE: the verdict is then Unreadable, not Untrusted.
    default:
      check.verdict = SignatureVerdict::Unreadable;
      check.text = "la signature du fichier n'a pas pu être vérifiée (" + status_hex(status) + ")";
      return check;
  }
}

}  // namespace

SignatureCheck check_authenticode(const std::filesystem::path& file) noexcept {
  try {
    const std::wstring path = file.wstring();
    // A file that cannot be read is said so plainly, not as a missing signature.
    HANDLE probe = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe == INVALID_HANDLE_VALUE) {
      SignatureCheck check;
      // Here status holds a Win32 error code rather than WinVerifyTrust's answer, and verdict
      // keeps its default, Unreadable.
      check.status = static_cast<long>(GetLastError());
      check.text = "le fichier est illisible : " + error_text(static_cast<DWORD>(check.status));
      return check;
    }
    CloseHandle(probe);

    // `data` will point to file_info, which points into `path`, so all three must live until the
    // closing call below.
    WINTRUST_FILE_INFO file_info{};
    file_info.cbStruct = sizeof file_info;
    file_info.pcwszFilePath = path.c_str();

    WINTRUST_DATA data{};
    data.cbStruct = sizeof data;
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file_info;
    // VERIFY leaves a state handle in `data`, so the same structure must go to the CLOSE call.
    data.dwStateAction = WTD_STATEACTION_VERIFY;

    GUID policy = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    const LONG status = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &policy, &data);
    // The verification's state is released whatever the answer.
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &policy, &data);
    return verdict_of(status);
  } catch (...) {
    // status stays 0 here, the number a success also gives, so callers must go by the verdict.
    SignatureCheck check;
    check.text = "la signature du fichier n'a pas pu être vérifiée";
    return check;
  }
}

}  // namespace quorix::windows
