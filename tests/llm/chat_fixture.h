// A provider's parts pointed at the fake model server over real TLS, with
// retry waits recorded instead of slept, and the reply objects the tests
// script most often.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "llm/chat.h"
#include "servers/fake_model_server.h"
#include "support/temp_dir.h"

namespace quillstead::testing {

// A fixed body of JSON text, sent as it is (it need not be valid JSON).
inline nlohmann::json json_reply(int status, std::string body) {
  return {{"status", status},
          {"headers", {{"Content-Type", "application/json"}}},
          {"body", std::move(body)}};
}

// An event stream, each text one chunk on the wire.
inline nlohmann::json sse_reply(const std::vector<std::string>& chunks) {
  return {{"headers", {{"Content-Type", "text/event-stream"}}}, {"chunks", chunks}};
}

// One event of a stream whose delta carries `content`.
inline std::string frame(std::string_view content) {
  return "data: " + nlohmann::json{{"choices", {{{"delta", {{"content", content}}}}}}}.dump() +
         "\n\n";
}

// Closes the connection after reading the request: no response at all.
inline nlohmann::json no_response() { return {{"drop", "beforeReply"}}; }

// Has the client close the connection after this reply. A no_response() must
// come on a fresh connection: when a reused one closes before any answer,
// curl quietly sends the request once more on a new one.
inline nlohmann::json closing(nlohmann::json reply) {
  reply["headers"]["Connection"] = "close";
  return reply;
}

// Starts a fake model server and trusts its CA; fails the test if it cannot.
class FakeServerHolder {
 public:
  FakeServerHolder() {
    auto started = FakeModelServer::start();
    if (!started) {
      ADD_FAILURE() << "fake model server: " << started.error();
      return;
    }
    server_ = std::move(*started);
    if (auto saved = server_->save_ca(ca_file()); !saved) ADD_FAILURE() << saved.error();
  }

  FakeModelServer& server() { return *server_; }
  std::string ca_file() const { return (dir_.path() / "ca.pem").string(); }
  void script(const nlohmann::json& replies) {
    auto ok = server_->script(replies);
    ASSERT_TRUE(ok) << ok.error();
  }

 private:
  TempDir dir_;
  std::unique_ptr<FakeModelServer> server_;
};

class ChatFixture : public FakeServerHolder {
 public:
  static constexpr const char* kKey = "sk-test-\"quoted\"-key";

  explicit ChatFixture(ai::llm::Service service = ai::llm::Service::DeepSeek) {
    auto client = ai::llm::HttpClient::create({server().base_url(), ca_file()});
    parts_.service = service;
    parts_.api_key = kKey;
    parts_.model = service == ai::llm::Service::DeepSeek ? "deepseek-flash" : "gpt-5.4-mini";
    parts_.client = client.value();
    parts_.wait = [waits = waits_](std::chrono::seconds s, std::stop_token stop) {
      std::lock_guard lock(waits->mutex);
      waits->seen.push_back(static_cast<int>(s.count()));
      return !stop.stop_requested();
    };
  }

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
  ai::llm::ProviderParts parts_;
  std::shared_ptr<Waits> waits_ = std::make_shared<Waits>();
};

}  // namespace quillstead::testing
