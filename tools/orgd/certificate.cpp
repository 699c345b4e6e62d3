#include "tools/orgd/certificate.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstdio>

namespace vorq::orgd {
namespace {

struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};

bool AddExtension(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The certificate is both issuer and subject here; the "hash" value needs the subject to compute
  // the key identifier from its public key.
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) return false;
  // X509_add_ext stores a copy, so the local extension is freed whether or not the call succeeds.
  const bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

bool FillCertificate(X509* cert, EVP_PKEY* key) {
  constexpr long kHour = 60 * 60;
  constexpr long kValidity = 30 * 24 * kHour;
  X509_NAME* name = X509_get_subject_name(cert);
  const auto* common_name = reinterpret_cast<const unsigned char*>("vorq-orgd");
  return X509_set_version(cert, 2) == 1 && ASN1_INTEGER_set(X509_get_serialNumber(cert), 1) == 1 &&
         X509_gmtime_adj(X509_getm_notBefore(cert), -kHour) != nullptr &&
         X509_gmtime_adj(X509_getm_notAfter(cert), kValidity) != nullptr &&
         X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, common_name, -1, -1, 0) == 1 &&
         X509_set_issuer_name(cert, name) == 1 && X509_set_pubkey(cert, key) == 1 &&
         AddExtension(cert, NID_basic_constraints, "critical,CA:TRUE") &&
         AddExtension(cert, NID_key_usage, "critical,digitalSignature,keyCertSign") &&
         AddExtension(cert, NID_ext_key_usage, "serverAuth") &&
         AddExtension(cert, NID_subject_key_identifier, "hash") &&
         AddExtension(cert, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1") &&
         X509_sign(cert, key, EVP_sha256()) > 0;
}

}  // namespace

Identity MakeSelfSigned() {
  Identity id;
  id.key.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  id.cert.reset(X509_new());
  if (!id.key || !id.cert || !FillCertificate(id.cert.get(), id.key.get())) return {};
  return id;
}

Identity LoadIdentity(const std::string& cert_path, const std::string& key_path) {
  Identity id;
  if (FILE* f = std::fopen(cert_path.c_str(), "r")) {
    id.cert.reset(PEM_read_X509(f, nullptr, nullptr, nullptr));
    std::fclose(f);
  }
  if (FILE* f = std::fopen(key_path.c_str(), "r")) {
    id.key.reset(PEM_read_PrivateKey(f, nullptr, nullptr, nullptr));
    std::fclose(f);
  }
  if (!id.cert || !id.key) return {};
  return id;
}

std::string CertificatePem(X509* cert) {
  std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1) return "";
  char* data = nullptr;
  // The pointer refers to the BIO's own buffer, so the text is copied into a string before the BIO
  // is freed.
  const long size = BIO_get_mem_data(bio.get(), &data);
  return size > 0 ? std::string(data, static_cast<size_t>(size)) : "";
}

std::string OpenSslError() {
  char text[256] = "unknown OpenSSL error";
  // With an empty queue the code is 0 and the preset text stays. Otherwise the entry is taken off
  // the queue, so a second call does not report it again.
  if (const unsigned long code = ERR_get_error()) ERR_error_string_n(code, text, sizeof text);
  return text;
}

}  // namespace vorq::orgd
