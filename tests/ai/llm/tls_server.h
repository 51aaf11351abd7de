// A scripted HTTPS server on 127.0.0.1 for the client's tests: a throwaway
// self-signed certificate made at start, replies played in order (status,
// headers, body pieces with pauses, a dropped connection), and every request
// kept for the test to read back byte for byte.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quillstead::testing {

struct ScriptedReply {
  struct Piece {
    std::string bytes;
    std::chrono::milliseconds pause{0};  // before the piece is sent
  };
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<Piece> pieces;
  bool drop = false;         // close without ending the chunked body
  bool no_response = false;  // close right after reading the request

  static ScriptedReply json(int status, std::string body) {
    return {status, {{"Content-Type", "application/json"}}, {{std::move(body)}}, false, false};
  }
  // Each string becomes a piece and so a chunk of its own, which lets a test split an event at any
  // byte.
  static ScriptedReply sse(std::vector<std::string> pieces) {
    ScriptedReply r{200, {{"Content-Type", "text/event-stream"}}, {}, false, false};
    for (auto& p : pieces) r.pieces.push_back({std::move(p)});
    return r;
  }
};

struct TlsRequest {
  std::string head;  // request line and headers, up to the blank line
  std::string body;
};

// One thread serves connections one after another, while the test adds replies and reads requests
// under mutex_. The context, socket and port are set before that thread starts and are read
// without the lock.
class ScriptedTlsServer {
 public:
  explicit ScriptedTlsServer(std::filesystem::path ca_file) : ca_file_(std::move(ca_file)) {
    make_certificate();
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // The port stays 0, so the system picks a free one; getsockname then reads it back for
    // base_url().
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 16);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }

  ~ScriptedTlsServer() {
    {
      // Set under the lock, so that a pause can't miss the change between testing the flag and
      // going to sleep.
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
    // Only after the join, because the serving thread creates its sessions from this context.
    SSL_CTX_free(ctx_);
  }

  std::string base_url() const { return "https://127.0.0.1:" + std::to_string(port_); }
  const std::filesystem::path& ca_file() const { return ca_file_; }

  void script(ScriptedReply reply) {
    std::lock_guard lock(mutex_);
    replies_.push_back(std::move(reply));
  }
  std::vector<TlsRequest> requests() const {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  void make_certificate() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Valid from an hour before the start to an hour after it.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // Issuer and subject are the same name, which together with signing by its own key makes the
    // certificate self-signed.
    X509_set_issuer_name(cert, name);
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    X509V3_set_ctx(&v3, cert, cert, nullptr, nullptr, 0);
    // A client connecting to an IP address looks for it among the alternative names, so the common
    // name alone would not do. CA:TRUE lets the certificate act as its own trust anchor.
    for (auto [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"},
                              std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
      X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
      X509_add_ext(cert, ext, -1);
      X509_EXTENSION_free(ext);
    }
    // Signed last, since the signature covers the names, dates and extensions set above.
    X509_sign(cert, key, EVP_sha256());
    // Only the certificate goes to the file; the private key stays in memory.
    FILE* out = std::fopen(ca_file_.c_str(), "w");
    PEM_write_X509(out, cert);
    std::fclose(out);
    ctx_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(ctx_, cert);
    SSL_CTX_use_PrivateKey(ctx_, key);
    // The context holds its own references to both, so the local ones can be released.
    X509_free(cert);
    EVP_PKEY_free(key);
  }

  // True when the full time has passed, false as soon as the server is stopping.
  bool pause(std::chrono::milliseconds how_long) {
    std::unique_lock lock(mutex_);
    return !wake_.wait_for(lock, how_long, [this] { return stopping_; });
  }

  void serve() {
    for (;;) {
      const int client = ::accept(fd_, nullptr, nullptr);
      if (client < 0) return;
      SSL* ssl = SSL_new(ctx_);
      SSL_set_fd(ssl, client);
      // A client that rejects the certificate fails the handshake and leaves no entry in
      // requests(); the loop goes on to the next connection.
      if (SSL_accept(ssl) == 1) answer(ssl);
      SSL_free(ssl);
      ::close(client);
    }
  }

  void answer(SSL* ssl) {
    std::string in;
    char buf[16384];
    std::size_t head_end;
    // One read may bring part of a header or already some of the body, so the search covers
    // everything received so far.
    while ((head_end = in.find("\r\n\r\n")) == std::string::npos) {
      const int n = SSL_read(ssl, buf, sizeof buf);
      if (n <= 0) return;
      in.append(buf, static_cast<std::size_t>(n));
    }
    // The head keeps the line end of its last header. For "POST / HTTP/1.1", then "Content-Length:
    // 2", the blank line is found at 34: the head is the first 36 bytes and the body starts at 38.
    TlsRequest request{in.substr(0, head_end + 2), in.substr(head_end + 4)};
    std::size_t length = 0;
    // Each header begins just after a line end, so the request line is never compared. The match
    // is case-sensitive, and without the header the length stays 0.
    for (std::size_t at = 0; (at = request.head.find("\r\n", at)) != std::string::npos;) {
      at += 2;
      if (request.head.compare(at, 15, "Content-Length:") == 0)
        length = std::stoul(request.head.substr(at + 15));
    }
    while (request.body.size() < length) {
      const int n = SSL_read(ssl, buf, sizeof buf);
      if (n <= 0) return;
      request.body.append(buf, static_cast<std::size_t>(n));
    }
    // Sent when the queue is empty, so an unexpected request gets an answer instead of hanging.
    ScriptedReply reply{500, {}, {{"no reply scripted"}}, false, false};
    {
      // The request is stored before any reply goes out, so a test that has its answer also finds
      // the request. The lock ends with this block because pause() takes the same mutex.
      std::lock_guard lock(mutex_);
      received_.push_back(std::move(request));
      if (!replies_.empty()) {
        reply = std::move(replies_.front());
        replies_.pop_front();
      }
    }
    if (reply.no_response) return;
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " Scripted\r\n";
    for (const auto& [k, v] : reply.headers) head += k + ": " + v + "\r\n";
    head += "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
    if (!send(ssl, head)) return;
    for (const auto& piece : reply.pieces) {
      if (piece.pause.count() > 0 && !pause(piece.pause)) return;
      // A chunk of size zero would end the body early, so an empty piece serves only for its
      // pause.
      if (piece.bytes.empty()) continue;
      char size[32];
      // Chunk sizes are hexadecimal: 26 bytes are announced as "1a".
      std::snprintf(size, sizeof size, "%zx\r\n", piece.bytes.size());
      if (!send(ssl, size + piece.bytes + "\r\n")) return;
    }
    if (!reply.drop) send(ssl, "0\r\n\r\n");
    SSL_shutdown(ssl);
  }

  static bool send(SSL* ssl, const std::string& bytes) {
    return SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size())) > 0;
  }

  std::filesystem::path ca_file_;
  SSL_CTX* ctx_ = nullptr;
  int fd_ = -1;
  unsigned short port_ = 0;
  // Started in the constructor body, when the mutex and queues declared below it already exist.
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::deque<ScriptedReply> replies_;
  std::vector<TlsRequest> received_;
};

}  // namespace quillstead::testing
