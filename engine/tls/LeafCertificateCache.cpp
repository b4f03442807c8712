#include "engine/tls/LeafCertificateCache.h"

#include "platform/Text.h"

namespace nimbra::tls {

std::optional<IssuedCertificate> LeafCertificateCache::find(std::string_view host, std::time_t now) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (!asciiCaseInsensitiveEqual(it->host, host)) continue;
    if (!it->expiry || *it->expiry - now < kRenewalMarginSeconds) {
      entries_.erase(it);
      return std::nullopt;
    }
    return IssuedCertificate{retained(it->leaf.certificate.get()), retained(it->leaf.key.get())};
  }
  return std::nullopt;
}

void LeafCertificateCache::insert(std::string_view host, const IssuedCertificate& leaf) {
  entries_.push_front(Entry{std::string(host),
                            IssuedCertificate{retained(leaf.certificate.get()), retained(leaf.key.get())},
                            certificateExpiry(leaf.certificate.get())});
  while (entries_.size() > kCapacity) entries_.pop_back();
}

}  // namespace nimbra::tls
