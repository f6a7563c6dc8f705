#pragma once
// The publisher's signature of a downloaded program, checked by Windows' own trust check
// (WinVerifyTrust with the Authenticode policy, the whole certificate chain checked for
// revocation, no window shown). A program is started only when the check says Trusted.
#include <filesystem>
#include <string>

namespace quorix::windows {

enum class SignatureVerdict {
  Trusted,     // signed, the content matches the signature, the chain is trusted
  Unsigned,    // no signature at all (or a file of a kind that carries none)
  Tampered,    // a signature whose digest no longer matches the content
  Untrusted,   // signed, but by a certificate Windows does not trust (unknown root, expired,
               // revoked, distrusted)
  Unreadable,  // the file cannot be opened, or the check itself failed
};

struct SignatureCheck {
  SignatureVerdict verdict = SignatureVerdict::Unreadable;
  long status = 0;   // WinVerifyTrust's answer (an HRESULT), for the error log
  std::string text;  // French, fit for the player: why the file is refused; empty when Trusted
};

SignatureCheck check_authenticode(const std::filesystem::path& file) noexcept;

}  // namespace quorix::windows
