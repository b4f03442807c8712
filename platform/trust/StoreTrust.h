#pragma once

namespace nimbra::trust {

// What one certificate store says about one certificate.
enum class StoreTrust {
  absent,     // the store does not hold the certificate
  installed,  // it holds it, but nothing there makes it a trusted root (or it is distrusted)
  trusted,    // it holds it as a trusted root
};

// Stores are ORed: the stronger answer wins.
constexpr StoreTrust strongerTrust(StoreTrust a, StoreTrust b) { return a > b ? a : b; }

}  // namespace nimbra::trust
