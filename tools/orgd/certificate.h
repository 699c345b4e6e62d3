// The TLS identity of vorq-orgd: a given certificate and key, or a fresh self-signed one.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

namespace vorq::orgd {

struct X509Free {
  void operator()(X509* cert) const { X509_free(cert); }
};
struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

struct Identity {
  std::unique_ptr<X509, X509Free> cert;
  std::unique_ptr<EVP_PKEY, KeyFree> key;
};

// A self-signed certificate for "localhost" and 127.0.0.1 (both as subjectAltName, which
// is what clients check), valid from an hour ago for 30 days, on a new P-256 key. It is
// its own root: a client that trusts its PEM trusts the server. Empty on failure.
Identity MakeSelfSigned();

// Reads a PEM certificate and a PEM private key. Empty members on failure.
Identity LoadIdentity(const std::string& cert_path, const std::string& key_path);

// The certificate in PEM form; empty on failure.
std::string CertificatePem(X509* cert);

// The newest OpenSSL error as text, for messages.
std::string OpenSslError();

}  // namespace vorq::orgd
