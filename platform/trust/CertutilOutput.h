#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace nimbra::trust {

// One certificate as `certutil -L -n <nickname>` prints it (LC_ALL=C). Printing by nickname
// shows every certificate that shares the nickname's subject, each with its own trust.
struct NssCertificateRecord {
  std::string subject;            // as NSS prints it, e.g. "CN=Nimbra Zorve Root CA,O=Nimbra Zorve"
  std::string sha256Fingerprint;  // upper-case hexadecimal without separators
  bool trustedCA = false;         // SSL flag "Trusted CA" (the C of "C,,")
  bool validCA = false;           // SSL flag "Valid CA" (c)
  bool distrusted = false;        // SSL flag "Terminal Record" (p): explicitly not trusted
};

// The nicknames of `certutil -L` (the table of nicknames and trust attributes), each once, in
// the order listed. Lines without a trust-attribute column are not nicknames.
std::vector<std::string> nssNicknamesFromListing(std::string_view listing);

// The certificates of a `certutil -L -n <nickname>` print-out. A record needs its fingerprint;
// one without it is dropped.
std::vector<NssCertificateRecord> nssCertificatesFromPrintout(std::string_view printout);

}  // namespace nimbra::trust
