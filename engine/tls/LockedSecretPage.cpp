#include "engine/tls/LockedSecretPage.h"

#include <openssl/crypto.h>
#include <sys/mman.h>
#include <unistd.h>

namespace nimbra::tls {

LockedSecretPage::LockedSecretPage() {
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  const std::size_t size = pageSize > 0 ? static_cast<std::size_t>(pageSize) : 4096;
  void* mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return;
  data_ = static_cast<unsigned char*>(mapped);
  size_ = size;
  ::madvise(mapped, size, MADV_DONTDUMP);
  // Not inherited by a child either: the page is simply absent there.
  ::madvise(mapped, size, MADV_DONTFORK);
  locked_ = ::mlock(mapped, size) == 0;
}

LockedSecretPage::~LockedSecretPage() {
  if (!data_) return;
  wipe();
  if (locked_) ::munlock(data_, size_);
  ::munmap(data_, size_);
}

void LockedSecretPage::wipe() {
  if (data_) OPENSSL_cleanse(data_, size_);
}

}  // namespace nimbra::tls
