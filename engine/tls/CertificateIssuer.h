#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/tls/OpenSslHandles.h"
#include "platform/HostName.h"

namespace nimbra::tls {

inline constexpr long kCertificateBackdateSeconds = 300;
inline constexpr long kRootCertificateValiditySeconds = 315'360'000;  // ten years
inline constexpr long kLeafCertificateValiditySeconds = 2'592'000;    // thirty days
inline constexpr int kCertificateKeyBits = 2048;
// X.509 bounds a common name at 64 characters; longer hosts are named only by their SAN.
inline constexpr std::size_t kMaximumCommonNameLength = 64;

inline constexpr std::string_view kRootOrganization = "Nimbra Zorve";
inline constexpr std::string_view kRootCommonName = "Nimbra Zorve Root CA";
inline constexpr std::string_view kLeafOrganization = "Nimbra Zorve HTTPS Inspection";

struct IssuedCertificate {
  X509Ptr certificate;
  EvpPkeyPtr key;
};

enum class LeafHostKind { dnsName, ipAddress, invalid };

// Which subject alternative name a host gets: an IPv4/IPv6 literal, a host name made of LDH
// labels (letters, digits, hyphen; 1-63 each, no hyphen at either end) of at most 253 characters,
// or nothing at all. Anything else (commas, colons outside an IPv6 literal, spaces, "*", "_")
// gets no certificate, so a host can never smuggle extra names into one.
LeafHostKind classifyLeafHost(std::string_view host);

// The 4 or 16 address bytes of an IP literal.
std::optional<std::vector<std::uint8_t>> ipAddressBytes(std::string_view host);

EvpPkeyPtr makeRsaKey();

// The self-signed root: O="Nimbra Zorve", CN="Nimbra Zorve Root CA", CA:TRUE pathlen 0, ten years.
std::optional<IssuedCertificate> makeRootCertificate(std::time_t now);

// A server certificate for `host`, signed by the root, valid for thirty days from `now` (less
// five minutes of clock skew), for `key` (a new key is made when none is given). No value when
// the host is not a valid leaf host.
std::optional<IssuedCertificate> makeLeafCertificate(X509* rootCertificate, EVP_PKEY* rootKey,
                                                     std::string_view host, std::time_t now,
                                                     EvpPkeyPtr key = nullptr);

// True when the certificate carries CA:TRUE in its basic constraints.
bool isCertificateAuthority(X509* certificate);

// Seconds since the epoch of the certificate's notAfter; no value when unreadable.
std::optional<std::time_t> certificateExpiry(X509* certificate);

}  // namespace nimbra::tls
