// Reading a command's arguments by their camelCase keys, with the shell's own
// refusal texts. A refusal happens before the command's own code runs.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "json/value.h"

namespace quillstead::json {

std::string missing_key_text(std::string_view command, std::string_view key);
std::string invalid_args_text(std::string_view command, std::string_view key,
                              std::string_view problem);
// "invalid type: string \"x\", expected a boolean" and the like.
std::string unexpected_value_text(const Json& value, std::string_view expected, bool invalid_value);

namespace detail {
template <class T>
struct ArgKind;
template <>
struct ArgKind<bool> {
  static constexpr std::string_view expected = "a boolean";
  static std::optional<bool> take(const Json& v, bool& bad_value);
};
template <>
struct ArgKind<std::string> {
  static constexpr std::string_view expected = "a string";
  static std::optional<std::string> take(const Json& v, bool& bad_value);
};
template <>
struct ArgKind<std::int64_t> {
  static constexpr std::string_view expected = "i64";
  static std::optional<std::int64_t> take(const Json& v, bool& bad_value);
};
template <>
struct ArgKind<std::int32_t> {
  static constexpr std::string_view expected = "i32";
  static std::optional<std::int32_t> take(const Json& v, bool& bad_value);
};
template <>
struct ArgKind<std::uint32_t> {
  static constexpr std::string_view expected = "u32";
  static std::optional<std::uint32_t> take(const Json& v, bool& bad_value);
};
template <>
struct ArgKind<double> {
  static constexpr std::string_view expected = "f64";
  static std::optional<double> take(const Json& v, bool& bad_value);
};
template <>
struct ArgKind<Json> {
  static constexpr std::string_view expected = "any value";
  static std::optional<Json> take(const Json& v, bool&) { return v; }
};
}  // namespace detail

// A key the command needs: missing → "command … missing required key …";
// present with the wrong shape (null included) → "invalid args …".
template <class T>
std::expected<T, std::string> required_arg(const Json& args, std::string_view command,
                                           std::string_view key) {
  const Json* v = nullptr;
  if (args.is_object()) {
    auto it = args.find(key);
    if (it != args.end()) v = &*it;
  }
  if (!v) return std::unexpected(missing_key_text(command, key));
  bool bad_value = false;
  if (auto taken = detail::ArgKind<T>::take(*v, bad_value)) return std::move(*taken);
  return std::unexpected(invalid_args_text(
      command, key, unexpected_value_text(*v, detail::ArgKind<T>::expected, bad_value)));
}

// A key the command may go without: missing or null gives none.
template <class T>
std::expected<std::optional<T>, std::string> optional_arg(const Json& args,
                                                          std::string_view command,
                                                          std::string_view key) {
  if (!args.is_object()) return std::optional<T>{};
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return std::optional<T>{};
  bool bad_value = false;
  if (auto taken = detail::ArgKind<T>::take(*it, bad_value))
    return std::optional<T>(std::move(*taken));
  return std::unexpected(invalid_args_text(
      command, key, unexpected_value_text(*it, detail::ArgKind<T>::expected, bad_value)));
}

}  // namespace quillstead::json
