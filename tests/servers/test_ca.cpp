/*
 * Builds a CA and a server certificate with OpenSSL and returns them as PEM text, with no file
 * involved. Both start from the same helper, which fills in serial, dates, key and name;
 * make_test_certificates then adds issuer and extensions and signs last, since a signature covers
 * all that came before it. The CA must be complete first, because the server certificate takes its
 * issuer name and authority key identifier from it. Any failing step ends the work with an error
 * that names the step.
 */
#include "servers/test_ca.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace quillstead::testing {
namespace {

// Takes the free function as a template argument, so the deleter holds no state and each
// unique_ptr stays the size of a plain pointer.
template <auto Free>
struct Deleter {
  template <typename T>
  void operator()(T* p) const {
    Free(p);
  }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO_free>>;

// Reports the oldest entry in OpenSSL's error queue, which is usually the cause, and clears the
// rest so that a later failure is not blamed on it. With an empty queue the step name stands
// alone.
std::string openssl_error(const char* step) {
  std::string text = step;
  if (unsigned long code = ERR_get_error(); code != 0) {
    char buf[256];
    ERR_error_string_n(code, buf, sizeof buf);
    text += ": ";
    text += buf;
  }
  ERR_clear_error();
  return text;
}

// The context tells OpenSSL where computed values come from: "hash" uses the key of cert, "keyid"
// the identifier of issuer. X509_add_ext stores a copy, so the extension is freed whether or not
// it was added.
bool add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr) return false;
  const bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

// Leaves the issuer, the extensions and the signature to the caller. Version 2 in X509_set_version
// means X.509 v3, which extensions require.
Cert new_certificate(EVP_PKEY* key, const char* common_name) {
  Cert cert(X509_new());
  if (!cert) return nullptr;
  unsigned char serial[16];
  if (RAND_bytes(serial, sizeof serial) != 1) return nullptr;
  serial[0] &= 0x7F;  // a positive serial
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  const bool serial_ok =
      bn != nullptr && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get())) != nullptr;
  BN_free(bn);
  // This pointer belongs to the certificate: the entry added through it changes the certificate
  // directly, and it must not be freed.
  X509_NAME* name = X509_get_subject_name(cert.get());
  // Back-dated an hour so a clock a little behind does not reject it.
  if (!serial_ok || X509_set_version(cert.get(), 2) != 1 ||
      X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) == nullptr ||
      X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7L * 24 * 3600) == nullptr ||
      X509_set_pubkey(cert.get(), key) != 1 ||
      X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                 reinterpret_cast<const unsigned char*>(common_name), -1, -1,
                                 0) != 1)
    return nullptr;
  return cert;
}

std::expected<std::string, std::string> to_pem(auto write) {
  Bio bio(BIO_new(BIO_s_mem()));
  if (!bio || !write(bio.get())) return std::unexpected(openssl_error("PEM"));
  char* data = nullptr;
  // data points into the BIO's own buffer, so the text is copied into a string before bio is
  // destroyed.
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

}  // namespace

std::expected<TestCertificates, std::string> make_test_certificates() {
  Key ca_key(EVP_EC_gen("P-256"));
  Key server_key(EVP_EC_gen("P-256"));
  if (!ca_key || !server_key) return std::unexpected(openssl_error("key"));

  // Self-signed: its issuer is its own subject, and its own key signs it.
  Cert ca = new_certificate(ca_key.get(), "quillstead test CA");
  if (!ca || X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get())) != 1 ||
      !add_extension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE") ||
      !add_extension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign") ||
      !add_extension(ca.get(), ca.get(), NID_subject_key_identifier, "hash") ||
      X509_sign(ca.get(), ca_key.get(), EVP_sha256()) == 0)
    return std::unexpected(openssl_error("CA certificate"));

  Cert server = new_certificate(server_key.get(), "127.0.0.1");
  if (!server || X509_set_issuer_name(server.get(), X509_get_subject_name(ca.get())) != 1 ||
      !add_extension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE") ||
      !add_extension(server.get(), ca.get(), NID_key_usage, "critical,digitalSignature") ||
      !add_extension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth") ||
      !add_extension(server.get(), ca.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost") ||
      !add_extension(server.get(), ca.get(), NID_authority_key_identifier, "keyid:always") ||
      X509_sign(server.get(), ca_key.get(), EVP_sha256()) == 0)
    return std::unexpected(openssl_error("server certificate"));

  TestCertificates out;
  auto ca_pem = to_pem([&](BIO* b) { return PEM_write_bio_X509(b, ca.get()) == 1; });
  auto cert_pem = to_pem([&](BIO* b) { return PEM_write_bio_X509(b, server.get()) == 1; });
  auto key_pem = to_pem([&](BIO* b) {
    return PEM_write_bio_PrivateKey(b, server_key.get(), nullptr, nullptr, 0, nullptr, nullptr) ==
           1;
  });
  if (!ca_pem) return std::unexpected(ca_pem.error());
  if (!cert_pem) return std::unexpected(cert_pem.error());
  if (!key_pem) return std::unexpected(key_pem.error());
  out.ca_pem = std::move(*ca_pem);
  out.server_cert_pem = std::move(*cert_pem);
  out.server_key_pem = std::move(*key_pem);
  return out;
}

}  // namespace quillstead::testing
