#include "platform/raw_body.h"

namespace quillstead::platform {

namespace {
constexpr std::string_view kBytesKey = "bytes";
constexpr std::string_view kHeadersKey = "headers";
// Tells the bytes from a member the JSON reader refused, a binary without one.
constexpr std::uint8_t kRawSubtype = 0x52;
}  // namespace

json::Json raw_call_args(std::string_view bytes, const RawHeaders& headers) {
  json::Json args = json::Json::object();
  args[kBytesKey] =
      json::Json::binary(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), kRawSubtype);
  json::Json& h = args[kHeadersKey] = json::Json::object();
  for (auto& [name, value] : headers)
    if (!h.contains(name)) h[name] = value;
  return args;
}

const std::string* RawBody::header(std::string_view name) const {
  if (!headers) return nullptr;
  auto it = headers->find(name);
  if (it == headers->end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

std::optional<RawBody> raw_body_of(const json::Json& args) {
  if (!args.is_object()) return std::nullopt;
  auto bytes = args.find(kBytesKey);
  if (bytes == args.end() || !bytes->is_binary()) return std::nullopt;
  const auto& bin = bytes->get_binary();
  if (!bin.has_subtype() || bin.subtype() != kRawSubtype) return std::nullopt;
  RawBody raw{{reinterpret_cast<const char*>(bin.data()), bin.size()}, nullptr};
  if (auto h = args.find(kHeadersKey); h != args.end() && h->is_object()) raw.headers = &*h;
  return raw;
}

}  // namespace quillstead::platform
