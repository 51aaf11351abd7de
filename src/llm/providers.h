// The two services' providers and how a feature gets one for its access.
//
// The services' https addresses are compiled in. Only the headless test host
// may point both at another address (its command-line flags), before any
// provider is built; no setting can, so no key is ever sent elsewhere.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "llm/access.h"
#include "llm/chat.h"
#include "llm/tools.h"

namespace quillstead::ai::llm {

class DeepSeekProvider final : public ChatProvider {
 public:
  explicit DeepSeekProvider(ProviderParts parts);
  LlmResult<std::monostate> check_account(const CallContext& ctx) const override;
  LlmResult<ToolRoundAnswer> tool_round(ToolRound round, const CallContext& ctx) const override;
};

class OpenAiProvider final : public ChatProvider {
 public:
  explicit OpenAiProvider(ProviderParts parts);
  LlmResult<std::monostate> check_account(const CallContext& ctx) const override;
  LlmResult<ToolRoundAnswer> tool_round(ToolRound round, const CallContext& ctx) const override;
};

struct ServiceAddress {
  std::string base_url;  // "https://host[:port]"
  std::string ca_file;   // empty: the system's trust store
};

// The compiled-in address, or the test host's replacement.
ServiceAddress service_address(Service service);
// For the test host only, at start-up: both services at `address`; none
// brings back the compiled-in addresses.
void replace_service_addresses(std::optional<ServiceAddress> address);

// A provider of the access's service holding copies of its key and model and
// an HTTP client of its own (20 s to connect, 300 s per request, https only,
// no redirects).
std::expected<SharedProvider, AiAccessError> build_provider(const AiAccess& access);

// The given provider when the access already names its service's default
// model; otherwise a new one with the same key on the default model.
std::expected<SharedProvider, AiAccessError> with_default_model(const AiAccess& access,
                                                                SharedProvider provider);

}  // namespace quillstead::ai::llm
