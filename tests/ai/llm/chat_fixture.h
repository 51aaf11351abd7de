// A provider's parts pointed at a scripted HTTPS server, with retry waits
// recorded instead of slept.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ai/llm/chat.h"
#include "ai/llm/tls_server.h"
#include "support/temp_dir.h"

namespace quillstead::testing {

// Member order matters: the directory has to exist before the server writes its certificate there,
// and both are destroyed after the client held in parts_.
class ChatFixture {
 public:
  static constexpr const char* kKey = "sk-test-\"quoted\"-key";

  explicit ChatFixture(ai::llm::Service service = ai::llm::Service::DeepSeek)
      : server_(dir_.path() / "ca.pem") {
    // The server's constructor has already written the certificate file and learned its port, so
    // both can be handed over here.
    auto client = ai::llm::HttpClient::create({server_.base_url(), server_.ca_file().string()});
    parts_.service = service;
    parts_.api_key = kKey;
    parts_.model = service == ai::llm::Service::DeepSeek ? "deepseek-flash" : "gpt-5.4-mini";
    parts_.client = client.value();
    // Captures a shared pointer instead of `this`, so a copy of the parts can still record waits
    // after the fixture is gone. It returns at once, with false when a stop was requested.
    parts_.wait = [waits = waits_](std::chrono::seconds s, std::stop_token stop) {
      std::lock_guard lock(waits->mutex);
      waits->seen.push_back(static_cast<int>(s.count()));
      return !stop.stop_requested();
    };
  }

  ScriptedTlsServer& server() { return server_; }
  ai::llm::ProviderParts& parts() { return parts_; }
  std::vector<int> waits() const {
    std::lock_guard lock(waits_->mutex);
    return waits_->seen;
  }

 private:
  struct Waits {
    std::mutex mutex;
    std::vector<int> seen;
  };
  TempDir dir_;
  ScriptedTlsServer server_;
  ai::llm::ProviderParts parts_;
  std::shared_ptr<Waits> waits_ = std::make_shared<Waits>();
};

}  // namespace quillstead::testing
