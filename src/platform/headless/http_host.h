// The HTTP host for end-to-end tests: serves the embedded pages and carries
// the command bridge and events of a HeadlessShell over loopback. Every /ipc/
// request needs the random token; nothing binds beyond 127.0.0.1. A client
// that holds connections open without finishing its requests cannot keep
// the others out: see HostLimits.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/headless/headless_shell.h"

namespace quillstead::platform::headless {

struct HostLimits {
  // The whole request header, from the first wait for it, within this time.
  std::chrono::milliseconds header_timeout{5000};
  // The longest pause between two pieces of a request body.
  std::chrono::milliseconds body_idle_timeout{15000};
  // At this many open connections a new one makes room by closing the oldest
  // connection still waiting for its request; when every one is busy, the
  // new one is closed at once.
  std::size_t max_connections = 128;
  // The pause after a failed accept (out of descriptors, say) before the
  // next one, which would otherwise fail again at once, for ever.
  std::chrono::milliseconds accept_backoff{100};
  // A longer body is answered 413 before any of it is read.
  std::size_t max_body = 64u << 20;
};

class HttpHost {
 public:
  // Listens on 127.0.0.1:`port` (0: any free port) on the shell's loop.
  static std::expected<std::unique_ptr<HttpHost>, std::string> start(HeadlessShell& shell,
                                                                     std::uint16_t port,
                                                                     HostLimits limits = {});
  ~HttpHost();

  std::uint16_t port() const;
  const std::string& token() const;
  std::string url() const;  // http://127.0.0.1:PORT/?token=TOKEN

  struct Impl;

 private:
  explicit HttpHost(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace quillstead::platform::headless
