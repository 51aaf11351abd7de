#include "json/fields.h"

namespace quillstead::json {

std::string unknown_field_text(std::string_view key, std::span<const std::string_view> known) {
  std::string text = "unknown field `" + std::string(key) + "`, ";
  if (known.empty()) return text + "there are no fields";
  if (known.size() == 1) return text + "expected `" + std::string(known[0]) + "`";
  if (known.size() == 2)
    return text + "expected `" + std::string(known[0]) + "` or `" + std::string(known[1]) + "`";
  text += "expected one of ";
  for (std::size_t i = 0; i < known.size(); ++i)
    text += (i ? ", `" : "`") + std::string(known[i]) + "`";
  return text;
}

}  // namespace quillstead::json
