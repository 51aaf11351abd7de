/*
 * Turns an LlmError into the text shown to the author, decides whether it should end a run of paid
 * calls, and writes token usage as JSON. The functions are independent and keep no state.
 */
#include "llm/error_text.h"

namespace quillstead::ai::llm {

std::string describe_llm_error(const LlmError& error, std::string_view provider_name) {
  const std::string name(provider_name);
  switch (error.kind()) {
    case LlmError::Kind::Network:
      // Reached but silent is not a network the author can fix.
      if (error.is_unanswered()) return name + " 没有回应，请稍后再试";
      return "连不上 " + name + "，请检查网络后再试";
    case LlmError::Kind::BadKey:
      return name + " 的 Key 不对，请检查配置";
    case LlmError::Kind::NoBalance:
      return name + " 账户余额不足";
    case LlmError::Kind::RateLimited:
      return name + " 那边太忙，请稍后再试";
    case LlmError::Kind::Server:
      return name + " 那边出错了，请稍后再试";
    case LlmError::Kind::Refused:
      return "这部分内容被服务商拦下了，没整理成功";
    case LlmError::Kind::BadReply:
      // Leaves the switch for the shared text at the end, which names no provider.
      break;
    case LlmError::Kind::Rejected:
      return name + " 拒绝了请求（" + error.detail() + "）";
    case LlmError::Kind::Region:
      return name + " 不支持当前网络所在的地区，请检查网络或换用其他服务商";
    case LlmError::Kind::Unmetered:
      return error.detail();
  }
  return "AI 的回答不完整，这部分没整理成功";
}

bool ends_paid_work(const LlmError& error) {
  using Kind = LlmError::Kind;
  switch (error.kind()) {
    case Kind::BadKey:
    case Kind::NoBalance:
    case Kind::Rejected:
    case Kind::Region:
    case Kind::Unmetered:
      return true;
    case Kind::BadReply:
      // Only a reply marked malformed ends the work; other bad replies let the next call go ahead.
      return error.malformed();
    case Kind::Network:
      return error.is_unanswered();
    // Covers RateLimited, Server and Refused, and a newly added kind would land here too.
    default:
      return false;
  }
}

nlohmann::ordered_json serialize_token_usage(const TokenUsage& usage) {
  // The ordered type keeps insertion order; plain nlohmann::json would sort the keys.
  nlohmann::ordered_json out;
  out["cacheHit"] = usage.cache_hit;
  out["cacheMiss"] = usage.cache_miss;
  out["output"] = usage.output;
  return out;
}

}  // namespace quillstead::ai::llm
