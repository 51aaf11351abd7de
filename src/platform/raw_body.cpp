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

std::optional<std::string> bytes_from_byte_text(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  const auto* end = p + utf8.size();
  while (p < end) {
    if (*p < 0x80) {
      out.push_back(static_cast<char>(*p++));
      continue;
    }
    // U+F780-U+F7FF is EF 9E 80 - EF 9F BF.
    if (end - p < 3 || p[0] != 0xEF || (p[1] != 0x9E && p[1] != 0x9F) || (p[2] & 0xC0) != 0x80)
      return std::nullopt;
    out.push_back(static_cast<char>(0x80 | (p[1] & 1) << 6 | (p[2] & 0x3F)));
    p += 3;
  }
  return out;
}

}  // namespace quillstead::platform
