#pragma once

#include <openssl/bio.h>
#include <openssl/x509.h>

#include <memory>

namespace nimbra::trust {

// Owning handles for the few OpenSSL objects the trust code reads certificates with.
struct X509Deleter { void operator()(X509* x) const { X509_free(x); } };
struct BioDeleter { void operator()(BIO* b) const { BIO_free(b); } };
struct X509NameDeleter { void operator()(X509_NAME* n) const { X509_NAME_free(n); } };
struct EvpPkeyDeleter { void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); } };

using X509Ptr = std::unique_ptr<X509, X509Deleter>;
using BioPtr = std::unique_ptr<BIO, BioDeleter>;
using X509NamePtr = std::unique_ptr<X509_NAME, X509NameDeleter>;
using EvpPkeyPtr = std::unique_ptr<EVP_PKEY, EvpPkeyDeleter>;

}  // namespace nimbra::trust
