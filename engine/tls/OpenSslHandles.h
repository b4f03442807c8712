#pragma once

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace nimbra::tls {

// Owning handles for the OpenSSL objects the interception code creates; each frees exactly once.
struct X509Deleter { void operator()(X509* x) const { X509_free(x); } };
struct EvpPkeyDeleter { void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); } };
struct EvpPkeyCtxDeleter { void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); } };
struct SslCtxDeleter { void operator()(SSL_CTX* c) const { SSL_CTX_free(c); } };
struct SslDeleter { void operator()(SSL* s) const { SSL_free(s); } };
struct BioDeleter { void operator()(BIO* b) const { BIO_free(b); } };
struct X509StoreDeleter { void operator()(X509_STORE* s) const { X509_STORE_free(s); } };
struct X509StoreCtxDeleter { void operator()(X509_STORE_CTX* c) const { X509_STORE_CTX_free(c); } };
struct X509NameDeleter { void operator()(X509_NAME* n) const { X509_NAME_free(n); } };
struct X509ExtensionDeleter { void operator()(X509_EXTENSION* e) const { X509_EXTENSION_free(e); } };
struct GeneralNamesDeleter { void operator()(GENERAL_NAMES* g) const { GENERAL_NAMES_free(g); } };
struct GeneralNameDeleter { void operator()(GENERAL_NAME* g) const { GENERAL_NAME_free(g); } };
struct Asn1OctetStringDeleter { void operator()(ASN1_OCTET_STRING* s) const { ASN1_OCTET_STRING_free(s); } };
struct BignumDeleter { void operator()(BIGNUM* b) const { BN_free(b); } };
struct X509StackDeleter { void operator()(STACK_OF(X509)* s) const { sk_X509_free(s); } };
struct SslSessionDeleter { void operator()(SSL_SESSION* s) const { SSL_SESSION_free(s); } };
struct EvpCipherDeleter { void operator()(EVP_CIPHER* c) const { EVP_CIPHER_free(c); } };

using X509Ptr = std::unique_ptr<X509, X509Deleter>;
using EvpPkeyPtr = std::unique_ptr<EVP_PKEY, EvpPkeyDeleter>;
using EvpPkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, EvpPkeyCtxDeleter>;
using SslCtxPtr = std::unique_ptr<SSL_CTX, SslCtxDeleter>;
using SslPtr = std::unique_ptr<SSL, SslDeleter>;
using BioPtr = std::unique_ptr<BIO, BioDeleter>;
using X509StorePtr = std::unique_ptr<X509_STORE, X509StoreDeleter>;
using X509StoreCtxPtr = std::unique_ptr<X509_STORE_CTX, X509StoreCtxDeleter>;
using X509NamePtr = std::unique_ptr<X509_NAME, X509NameDeleter>;
using X509ExtensionPtr = std::unique_ptr<X509_EXTENSION, X509ExtensionDeleter>;
using GeneralNamesPtr = std::unique_ptr<GENERAL_NAMES, GeneralNamesDeleter>;
using GeneralNamePtr = std::unique_ptr<GENERAL_NAME, GeneralNameDeleter>;
using Asn1OctetStringPtr = std::unique_ptr<ASN1_OCTET_STRING, Asn1OctetStringDeleter>;
using BignumPtr = std::unique_ptr<BIGNUM, BignumDeleter>;
using X509StackPtr = std::unique_ptr<STACK_OF(X509), X509StackDeleter>;
using SslSessionPtr = std::unique_ptr<SSL_SESSION, SslSessionDeleter>;
using EvpCipherPtr = std::unique_ptr<EVP_CIPHER, EvpCipherDeleter>;

// A new reference to an object that is already owned elsewhere.
inline X509Ptr retained(X509* x) {
  if (x) X509_up_ref(x);
  return X509Ptr(x);
}
inline EvpPkeyPtr retained(EVP_PKEY* k) {
  if (k) EVP_PKEY_up_ref(k);
  return EvpPkeyPtr(k);
}
inline SslSessionPtr retained(SSL_SESSION* s) {
  if (s) SSL_SESSION_up_ref(s);
  return SslSessionPtr(s);
}

}  // namespace nimbra::tls
