#include "platform/trust/CertutilOutput.h"

#include <algorithm>

#include "platform/Text.h"

namespace nimbra::trust {
namespace {

// The trust column: three comma-separated groups of flag letters, e.g. "C,," or "CT,C,C".
bool isTrustAttributes(std::string_view token) {
  if (std::count(token.begin(), token.end(), ',') != 2) return false;
  return std::all_of(token.begin(), token.end(), [](char c) {
    return c == ',' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  });
}

std::size_t indentationOf(std::string_view line) {
  const std::size_t first = line.find_first_not_of(' ');
  return first == std::string_view::npos ? line.size() : first;
}

std::string fingerprintFrom(std::string_view line) {
  std::string hex;
  for (char c : trimmed(line)) {
    if (c == ':') continue;
    const bool digit = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    if (!digit) return {};
    hex.push_back(c >= 'a' ? static_cast<char>(c - 'a' + 'A') : c);
  }
  return hex.size() == 64 ? hex : std::string();
}

}  // namespace

std::vector<std::string> nssNicknamesFromListing(std::string_view listing) {
  std::vector<std::string> nicknames;
  for (std::string_view line : splitLines(listing)) {
    const std::string_view content = trimmed(line);
    const std::size_t lastBlank = content.find_last_of(" \t");
    if (lastBlank == std::string_view::npos) continue;
    if (!isTrustAttributes(content.substr(lastBlank + 1))) continue;
    std::string nickname(trimmed(content.substr(0, lastBlank)));
    if (nickname.empty()) continue;
    if (std::find(nicknames.begin(), nicknames.end(), nickname) == nicknames.end()) {
      nicknames.push_back(std::move(nickname));
    }
  }
  return nicknames;
}

std::vector<NssCertificateRecord> nssCertificatesFromPrintout(std::string_view printout) {
  std::vector<NssCertificateRecord> records;
  NssCertificateRecord current;
  bool inRecord = false;
  enum class Expect { nothing, fingerprint, sslFlags, sslFlagLines } expect = Expect::nothing;
  auto finish = [&] {
    if (inRecord && !current.sha256Fingerprint.empty()) records.push_back(std::move(current));
    current = {};
    inRecord = false;
  };
  // Only lines at the exact indentation certutil uses are read, so text inside a certificate
  // (a subject or an extension value) cannot pose as a fingerprint or a trust flag.
  for (std::string_view line : splitLines(printout)) {
    const std::size_t indent = indentationOf(line);
    const std::string_view text = trimmed(line);
    if (indent == 0 && text == "Certificate:") {
      finish();
      inRecord = true;
      expect = Expect::nothing;
      continue;
    }
    if (!inRecord) continue;
    if (expect == Expect::fingerprint) {
      expect = Expect::nothing;
      if (indent == 8) current.sha256Fingerprint = fingerprintFrom(text);
      continue;
    }
    if (expect == Expect::sslFlagLines) {
      if (indent == 12 && !text.empty()) {
        if (text == "Trusted CA") current.trustedCA = true;
        if (text == "Valid CA") current.validCA = true;
        if (text == "Terminal Record") current.distrusted = true;
        continue;
      }
      expect = Expect::nothing;
    }
    if (expect == Expect::sslFlags) {
      expect = (indent == 8 && text == "SSL Flags:") ? Expect::sslFlagLines : Expect::nothing;
      continue;
    }
    if (indent == 8 && text.starts_with("Subject: \"") && text.size() >= 11 && text.back() == '"') {
      current.subject = std::string(text.substr(10, text.size() - 11));
    } else if (indent == 4 && text == "Fingerprint (SHA-256):") {
      expect = Expect::fingerprint;
    } else if (indent == 4 && text == "Certificate Trust Flags:") {
      expect = Expect::sslFlags;
    }
  }
  finish();
  return records;
}

}  // namespace nimbra::trust
