#include "platform/headless/route_values.h"

#include "platform/bridge_json.h"

namespace quillstead::platform::headless {

std::string route_failure(std::string_view why) {
  return bridge_json(OrderedJson{{"ok", false}, {"error", std::string(why)}});
}

std::optional<ScreenRect> read_screen_rect(const json::Json& v) {
  if (!v.is_array() || v.size() != 4) return std::nullopt;
  std::int32_t n[4];
  for (std::size_t i = 0; i < 4; ++i) {
    if (!v[i].is_number_integer()) return std::nullopt;
    auto x = v[i].get<std::int64_t>();
    if (x < INT32_MIN || x > INT32_MAX) return std::nullopt;
    n[i] = static_cast<std::int32_t>(x);
  }
  return ScreenRect{n[0], n[1], n[2], n[3]};
}

}  // namespace quillstead::platform::headless
