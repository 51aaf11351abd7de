// The HTTP host for end-to-end tests: serves the embedded pages and carries
// the command bridge and events of a HeadlessShell over loopback. Every /ipc/
// request needs the random token; nothing binds beyond 127.0.0.1.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/headless/headless_shell.h"

namespace quillstead::platform::headless {

class HttpHost {
 public:
  // Listens on 127.0.0.1:`port` (0: any free port) on the shell's loop.
  static std::expected<std::unique_ptr<HttpHost>, std::string> start(HeadlessShell& shell,
                                                                     std::uint16_t port);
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
