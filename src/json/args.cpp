/*
 * Turns single JSON values into typed arguments and words the refusals for those that do not fit.
 * Each take() answers nullopt on a mismatch; the integer ones also raise a flag when the shape was
 * right but the value was not, the same distinction that unexpected_value_text() words as "invalid
 * value" or "invalid type".
 */
#include "json/args.h"

#include "json/parse.h"
#include "json/path_refusal.h"

namespace quillstead::json {

std::string missing_key_text(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " missing required key " + std::string(key);
}

std::string invalid_args_text(std::string_view command, std::string_view key,
                              std::string_view problem) {
  // A path from the page is refused in the system's own words, not the shell's.
  if (problem.starts_with(kBadPathText)) return std::string(problem);
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(problem);
}

// For the number 5 where "a string" is expected, the text is "invalid type: integer `5`, expected
// a string".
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
      // The parser stores non-negative integers as unsigned, so reading them as int64 would turn
      // those above INT64_MAX negative.
      what = "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
      break;
    case Json::value_t::number_float:
      what = "floating point `" + value.dump() + "`";
      break;
    case Json::value_t::string:
      // dump() adds the quotes and escapes. By default it throws on malformed UTF-8; with
      // `replace` the refusal can still be written.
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
// A number written as an integer but outside T's range is a bad value; any
// other shape is a bad type.
template <class T>
std::optional<T> take_integer(const Json& v, bool& bad_value) {
  auto x = strict_integer<T>(v);
  // For uint32, -1 and 5000000000 are bad values, while "3" in quotes is a bad type. The flag is
  // raised here but not cleared, so it must start out false.
  if (!x && v.is_number_integer()) bad_value = true;
  return x;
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
  // Integers are accepted as well: 3 becomes 3.0, and beyond 2^53 the result may be rounded.
  if (v.is_number()) return v.get<double>();
  return std::nullopt;
}

}  // namespace detail
}  // namespace quillstead::json
