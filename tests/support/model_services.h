// The chat services pointed at a fake model server on 127.0.0.1 for as long
// as this lives, the server's CA saved under the given folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "llm/providers.h"
#include "servers/fake_model_server.h"

namespace quillstead::testing {

class ModelServices {
 public:
  explicit ModelServices(const std::filesystem::path& root) : ca_(root / "ca.pem") {
    auto started = FakeModelServer::start();
    if (!started) {
      ADD_FAILURE() << "fake model server: " << started.error();
      return;
    }
    server_ = std::move(*started);
    if (auto saved = server_->save_ca(ca_); !saved) ADD_FAILURE() << saved.error();
    ai::llm::replace_service_addresses(ai::llm::ServiceAddress{server_->base_url(), ca_.string()});
  }
  ~ModelServices() { ai::llm::replace_service_addresses(std::nullopt); }
  ModelServices(const ModelServices&) = delete;
  ModelServices& operator=(const ModelServices&) = delete;

  FakeModelServer* operator->() const { return server_.get(); }
  const std::filesystem::path& ca() const { return ca_; }

 private:
  std::filesystem::path ca_;
  std::unique_ptr<FakeModelServer> server_;
};

}  // namespace quillstead::testing
