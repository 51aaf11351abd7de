// Whether a provider's key works, with one short request that costs nothing:
// DeepSeek is asked for the account balance, OpenAI for the one model the
// provider uses. Neither check is retried; nothing is booked.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

#include "llm/http_client.h"
#include "llm/provider.h"

namespace quillstead::ai::llm {

inline constexpr std::chrono::seconds kAccountCheckTimeout{8};
inline constexpr std::size_t kMaxAccountCheckBody = 0x4000;
inline constexpr std::string_view kBalancePath = "/user/balance";
inline constexpr std::string_view kModelsPath = "/v1/models";

LlmResult<std::monostate> check_deepseek_balance(const HttpClient& client, std::string_view api_key,
                                                 const CallContext& ctx);
LlmResult<std::monostate> check_openai_models(const HttpClient& client, std::string_view api_key,
                                              std::string_view model, const CallContext& ctx);

// "/v1/models/" and the model as one percent-encoded path segment, so no
// character of the name can change the path.
std::string model_address(std::string_view model);

}  // namespace quillstead::ai::llm
