/*
 * Builds the provider that matches an access and gives both services their account check and tool
 * rounds. `build_provider` asks `service_address` for the base address, makes an HTTP client on it
 * and moves that client with copies of key and model into the provider. The one piece of shared
 * state is the address replacement, read at each build.
 */
#include "llm/providers.h"

#include <mutex>
#include <optional>

#include "llm/account_check.h"

namespace quillstead::ai::llm {
namespace {

// Guards `g_replaced_address`; it is held only while the address is copied or swapped, never
// during a request.
std::mutex g_address_mutex;
std::optional<ServiceAddress> g_replaced_address;

// Both services share the round; the body variant, the endpoint and the
// error mapping follow the service.
LlmResult<ToolRoundAnswer> send_tool_round(const ProviderParts& p, const ToolRound& round,
                                           const CallContext& ctx) {
  const HttpRequest request = tool_round_request(round, chat_endpoint(p.service), p.model,
                                                 p.service == Service::OpenAi, p.api_key);
  return finish_tool_round(*p.client, request, p.api_key, error_mapping_of(p.service), ctx);
}

}  // namespace

DeepSeekProvider::DeepSeekProvider(ProviderParts parts) : ChatProvider(std::move(parts)) {}

LlmResult<std::monostate> DeepSeekProvider::check_account(const CallContext& ctx) const {
  return check_deepseek_balance(*parts().client, parts().api_key, ctx);
}

LlmResult<ToolRoundAnswer> DeepSeekProvider::tool_round(ToolRound round,
                                                        const CallContext& ctx) const {
  return send_tool_round(parts(), round, ctx);
}

OpenAiProvider::OpenAiProvider(ProviderParts parts) : ChatProvider(std::move(parts)) {}

LlmResult<std::monostate> OpenAiProvider::check_account(const CallContext& ctx) const {
  return check_openai_models(*parts().client, parts().api_key, parts().model, ctx);
}

LlmResult<ToolRoundAnswer> OpenAiProvider::tool_round(ToolRound round,
                                                      const CallContext& ctx) const {
  return send_tool_round(parts(), round, ctx);
}

ServiceAddress service_address(Service service) {
  {
    std::lock_guard lock(g_address_mutex);
    // Returned as a copy made under the lock, so a later replacement cannot change it in the
    // caller's hands. The service is not looked at here: one replacement stands for both.
    if (g_replaced_address) return *g_replaced_address;
  }
  return {service == Service::OpenAi ? "https://api.openai.com" : "https://api.deepseek.com", {}};
}

// Reaches only providers built afterwards, since each client got its address when it was created.
void replace_service_addresses(std::optional<ServiceAddress> address) {
  std::lock_guard lock(g_address_mutex);
  g_replaced_address = std::move(address);
}

std::expected<SharedProvider, AiAccessError> build_provider(const AiAccess& access) {
  ServiceAddress address = service_address(access.provider);
  HttpClientSettings settings;
  settings.base_url = std::move(address.base_url);
  settings.ca_file = std::move(address.ca_file);
  settings.connect_timeout = std::chrono::seconds(20);
  settings.total_timeout = std::chrono::seconds(300);
  auto client = HttpClient::create(std::move(settings));
  // The only way a build fails; the key and model are not tested here, so a wrong key shows up at
  // the first call.
  if (!client) return std::unexpected(AiAccessError::HttpClient);
  ProviderParts parts{access.provider, access.api_key, access.model, std::move(*client), {}};
  if (access.provider == Service::OpenAi)
    return std::make_shared<const OpenAiProvider>(std::move(parts));
  return std::make_shared<const DeepSeekProvider>(std::move(parts));
}

std::expected<SharedProvider, AiAccessError> with_default_model(const AiAccess& access,
                                                                SharedProvider provider) {
  const std::string_view model = default_model(access.provider);
  if (access.model == model) return provider;
  // Gives up this function's reference before the second provider is built, so the old one and its
  // client can go first if nobody else holds them. If the build then fails, the caller gets the
  // error and not the old provider back.
  provider.reset();
  // Changed on a copy, so the caller's access keeps the model it named.
  AiAccess on_default = access;
  on_default.model = std::string(model);
  return build_provider(on_default);
}

}  // namespace quillstead::ai::llm
