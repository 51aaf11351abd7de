#include "platform/args.h"

#include <limits>

namespace quillstead::platform {

std::string missing_key_text(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " missing required key " + std::string(key);
}

std::string invalid_args_text(std::string_view command, std::string_view key,
                              std::string_view problem) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(problem);
}

std::string unexpected_value_text(const Json& value, std::string_view expected,
                                  bool invalid_value) {
  std::string what;
  switch (value.type()) {
    case Json::value_t::null:
      what = "null";
      break;
    case Json::value_t::boolean:
      what = std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
      break;
    case Json::value_t::number_integer:
      what = "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
      break;
    case Json::value_t::number_unsigned:
      what = "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
      break;
    case Json::value_t::number_float:
      what = "floating point `" + value.dump() + "`";
      break;
    case Json::value_t::string:
      what = "string " + value.dump(-1, ' ', false, Json::error_handler_t::replace);
      break;
    case Json::value_t::array:
      what = "sequence";
      break;
    case Json::value_t::object:
      what = "map";
      break;
    default:
      what = "value";
      break;
  }
  return std::string(invalid_value ? "invalid value: " : "invalid type: ") + what + ", expected " +
         std::string(expected);
}

namespace detail {

std::optional<bool> ArgKind<bool>::take(const Json& v, bool&) {
  if (v.is_boolean()) return v.get<bool>();
  return std::nullopt;
}

std::optional<std::string> ArgKind<std::string>::take(const Json& v, bool&) {
  if (v.is_string()) return v.get<std::string>();
  return std::nullopt;
}

namespace {
template <class T>
std::optional<T> take_integer(const Json& v, bool& bad_value) {
  if (v.is_number_integer() && !v.is_number_unsigned()) {
    auto x = v.get<std::int64_t>();
    if constexpr (std::is_signed_v<T>) {
      if (x >= std::numeric_limits<T>::min() && x <= std::numeric_limits<T>::max())
        return static_cast<T>(x);
    } else {
      if (x >= 0 && static_cast<std::uint64_t>(x) <= std::numeric_limits<T>::max())
        return static_cast<T>(x);
    }
    bad_value = true;
    return std::nullopt;
  }
  if (v.is_number_unsigned()) {
    auto x = v.get<std::uint64_t>();
    if (x <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return static_cast<T>(x);
    bad_value = true;
  }
  return std::nullopt;
}
}  // namespace

std::optional<std::int64_t> ArgKind<std::int64_t>::take(const Json& v, bool& bad) {
  return take_integer<std::int64_t>(v, bad);
}
std::optional<std::int32_t> ArgKind<std::int32_t>::take(const Json& v, bool& bad) {
  return take_integer<std::int32_t>(v, bad);
}
std::optional<std::uint32_t> ArgKind<std::uint32_t>::take(const Json& v, bool& bad) {
  return take_integer<std::uint32_t>(v, bad);
}
std::optional<double> ArgKind<double>::take(const Json& v, bool&) {
  if (v.is_number()) return v.get<double>();
  return std::nullopt;
}

}  // namespace detail
}  // namespace quillstead::platform
