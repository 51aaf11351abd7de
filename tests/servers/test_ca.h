// A throwaway certificate authority for the test servers: a fresh P-256 CA and
// one server certificate it signs for 127.0.0.1 and localhost, made in memory
// at every start so no key material lives in the repository.
#pragma once

#include <expected>
#include <string>

namespace quillstead::testing {

struct TestCertificates {
  std::string ca_pem;           // the CA certificate, for the client's trust file
  std::string server_cert_pem;  // the server certificate followed by nothing else
  std::string server_key_pem;   // the server's private key (PKCS#8)
};

// Fails with OpenSSL's own error text.
std::expected<TestCertificates, std::string> make_test_certificates();

}  // namespace quillstead::testing
