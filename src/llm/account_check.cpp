/*
 * Asks a provider about a key with one GET request and turns the reply into success or an
 * LlmError. In both checks the head callback records the status and decides whether the body is
 * wanted: DeepSeek's verdict lies in the body of a 200, while OpenAI's body matters only for
 * naming a failure. The status is therefore judged after the stream ends, from locals the
 * callbacks filled.
 */
#include "llm/account_check.h"

#include <optional>

#include "json/parse.h"
#include "llm/chat.h"
#include "llm/tools.h"  // lossy_utf8

namespace quillstead::ai::llm {
namespace {

constexpr std::string_view kUnreachable = "无法连接账户验证接口";
constexpr std::string_view kBadBalance = "账户验证的回复格式不正确";

HttpRequest check_request(std::string path, std::string_view api_key) {
  HttpRequest request;
  request.method = HttpMethod::Get;
  request.path = std::move(path);
  request.bearer_key = std::string(api_key);
  request.accept_json = true;
  request.total_timeout = kAccountCheckTimeout;
  request.body_cap = kMaxAccountCheckBody;
  return request;
}

// The characters a URL may carry unencoded. The slash is not among them, which keeps a model name
// within one segment.
bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

}  // namespace

// Works byte by byte: "gpt-5.4-mini" stays as it is, "a/b" ends the path as "a%2Fb" and ".." as
// "%2E%2E".
std::string model_address(std::string_view model) {
  // A segment of dots alone would be folded away as "." or ".." by the URL's
  // normalisation, so its dots are encoded too.
  const bool all_dots = !model.empty() && model.find_first_not_of('.') == std::string_view::npos;
  std::string out(kModelsPath);
  out += '/';
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char ch : model) {
    // Without the cast a byte above 0x7F could be negative where char is signed, and the shift
    // would index outside kHex. The byte E4 gives 14 and 4, so "%E4".
    const auto c = static_cast<unsigned char>(ch);
    if (unreserved(c) && !(all_dots && c == '.')) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

LlmResult<std::monostate> check_deepseek_balance(const HttpClient& client, std::string_view api_key,
                                                 const CallContext& ctx) {
  std::uint16_t status = 0;
  std::string body;
  bool too_large = false;
  auto sent = client.stream(
      check_request(std::string(kBalancePath), api_key), ctx.stop,
      [&](const HttpResponseHead& head) {
        status = head.status;
        return status == 200;  // any other status is judged without its body
      },
      [&](std::string_view piece) {
        // Exactly 16384 bytes still fit. The flag records that the body was cut, so that an
        // incomplete one is refused below and not parsed.
        if (body.size() + piece.size() > kMaxAccountCheckBody) {
          too_large = true;
          return false;
        }
        body.append(piece);
        return true;
      });
  if (!sent) return std::unexpected(LlmError::network(std::string(kUnreachable)));
  // The status comes before the body checks, because for anything but 200 the body was declined
  // and is empty.
  switch (status) {
    case 200:
      break;
    case 401:
      return std::unexpected(LlmError::bad_key());
    case 402:
      return std::unexpected(LlmError::no_balance());
    case 429:
      return std::unexpected(LlmError::rate_limited());
    default:
      return std::unexpected(LlmError::server(status));
  }
  if (too_large) return std::unexpected(LlmError::bad_reply(std::string(kBadBalance)));
  auto doc = json::parse_strict(body);
  if (!doc || !doc->is_object())
    return std::unexpected(LlmError::bad_reply(std::string(kBadBalance)));
  // A missing or non-boolean member is a malformed reply. Only a plain false means no balance, the
  // same result as status 402.
  auto available = doc->find("is_available");
  if (available == doc->end() || !available->is_boolean())
    return std::unexpected(LlmError::bad_reply(std::string(kBadBalance)));
  if (!available->get<bool>()) return std::unexpected(LlmError::no_balance());
  return std::monostate{};
}

LlmResult<std::monostate> check_openai_models(const HttpClient& client, std::string_view api_key,
                                              std::string_view model, const CallContext& ctx) {
  std::uint16_t status = 0;
  std::string body;
  auto sent = client.stream(
      check_request(model_address(model), api_key), ctx.stop,
      [&](const HttpResponseHead& head) {
        status = head.status;
        return status != 200;  // a 200 is enough; its body is not read
      },
      [&](std::string_view piece) {
        // The piece that would pass the cap is dropped; what came before it
        // is enough to name the error.
        if (body.size() + piece.size() > kMaxAccountCheckBody) return false;
        body.append(piece);
        return true;
      });
  if (!sent) return std::unexpected(LlmError::network(std::string(kUnreachable)));
  if (status == 200) return std::monostate{};
  // The body may hold invalid UTF-8 or stop inside a character at the cap, so it is made valid
  // text first. The key is passed along so that a reply quoting it can be redacted before the text
  // goes into the error.
  return std::unexpected(map_openai_error(status, redact_credentials(lossy_utf8(body), api_key)));
}

}  // namespace quillstead::ai::llm
