// Reading a command's arguments by their camelCase keys, with the shell's own
// refusal texts. A refusal happens before the command's own code runs.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/parse.h"
#include "json/value.h"

namespace quillstead::json {

std::string missing_key_text(std::string_view command, std::string_view key);
std::string invalid_args_text(std::string_view command, std::string_view key,
                              std::string_view problem);
// "invalid type: string \"x\", expected a boolean" and the like.
std::string unexpected_value_text(const Json& value, std::string_view expected, bool invalid_value);

namespace detail {
// Declared without a definition, so asking for a type that has neither a specialization here nor a
// Kind of its own fails to compile. An empty result from `take` means the value is refused;
// `bad_value` then goes to unexpected_value_text as its invalid_value flag.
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
  // Cannot refuse: the value is copied as it stands, null included. So required_arg<Json> accepts
  // a key that is present with null, unlike the other types' usual refusal.
  static std::optional<Json> take(const Json& v, bool&) { return v; }
};
}  // namespace detail

// How a value of type T is read: `expected` names the shape in refusal
// texts; read fills `out` or answers the problem ("invalid type: …").
template <class T>
struct Kind {
  static constexpr std::string_view expected = detail::ArgKind<T>::expected;
  static std::optional<std::string> read(const Json& v, T& out) {
    // Must start false, since a `take` may refuse without touching it, and the flag is read right
    // after.
    bool bad_value = false;
    auto taken = detail::ArgKind<T>::take(v, bad_value);
    if (!taken) return unexpected_value_text(v, expected, bad_value);
    // Reached only when the value was taken, so a refusal leaves `out` as the caller had it.
    out = std::move(*taken);
    return std::nullopt;
  }
};
// Goes straight to strict_integer, with no ArgKind behind it.
template <>
struct Kind<std::uint64_t> {
  static constexpr std::string_view expected = "u64";
  static std::optional<std::string> read(const Json& v, std::uint64_t& out) {
    auto x = strict_integer<std::uint64_t>(v);
    // The last argument separates two refusals: -1 is an integer that does not fit, so the flag is
    // true; 1.5 or a string is no integer at all, so it is false.
    if (!x) return unexpected_value_text(v, expected, v.is_number_integer());
    out = *x;
    return std::nullopt;
  }
};
// Elements are read through Kind again, so nested shapes such as a vector of vectors, or a map of
// them, work without further code. An empty array gives an empty vector.
template <class T>
struct Kind<std::vector<T>> {
  static constexpr std::string_view expected = "a sequence";
  static std::optional<std::string> read(const Json& v, std::vector<T>& out) {
    if (!v.is_array()) return unexpected_value_text(v, expected, false);
    // Collected apart from `out`, which is replaced only once the last element has been read; a
    // bad element in the middle leaves it unchanged.
    std::vector<T> items;
    items.reserve(v.size());
    for (const auto& element : v) {
      T item{};
      // The first bad element ends the reading, and its problem is passed up without its position
      // in the array.
      if (auto problem = Kind<T>::read(element, item)) return problem;
      items.push_back(std::move(item));
    }
    out = std::move(items);
    return std::nullopt;
  }
};
template <class T>
struct Kind<std::map<std::string, T>> {
  static constexpr std::string_view expected = "a map";
  static std::optional<std::string> read(const Json& v, std::map<std::string, T>& out) {
    if (!v.is_object()) return unexpected_value_text(v, expected, false);
    std::map<std::string, T> items;
    // An explicit iterator is used because the loop needs it.key(), which a plain range loop over
    // the values does not give.
    for (auto it = v.begin(); it != v.end(); ++it) {
      T item{};
      if (auto problem = Kind<T>::read(*it, item)) return problem;
      // The end is only a hint: it makes insertion cheap when keys arrive in ascending order, and
      // any other order still lands in the right place.
      items.emplace_hint(items.end(), it.key(), std::move(item));
    }
    out = std::move(items);
    return std::nullopt;
  }
};

// A key the command needs: missing → "command … missing required key …";
// present with the wrong shape (null included) → "invalid args …".
template <class T>
std::expected<T, std::string> required_arg(const Json& args, std::string_view command,
                                           std::string_view key) {
  const Json* v = nullptr;
  // Arguments that are not an object leave `v` null and are answered as a missing key, not as a
  // wrong shape.
  if (args.is_object()) {
    auto it = args.find(key);
    if (it != args.end()) v = &*it;
  }
  if (!v) return std::unexpected(missing_key_text(command, key));
  T value{};
  if (auto problem = Kind<T>::read(*v, value))
    return std::unexpected(invalid_args_text(command, key, *problem));
  return value;
}

// A key the command may go without: missing or null gives none.
template <class T>
std::expected<std::optional<T>, std::string> optional_arg(const Json& args,
                                                          std::string_view command,
                                                          std::string_view key) {
  // Here arguments that are not an object count as having no keys, so the answer is none and not a
  // refusal.
  if (!args.is_object()) return std::optional<T>{};
  auto it = args.find(key);
  // Null is caught before Kind sees it, so even optional_arg<Json> answers none for null.
  if (it == args.end() || it->is_null()) return std::optional<T>{};
  T value{};
  if (auto problem = Kind<T>::read(*it, value))
    return std::unexpected(invalid_args_text(command, key, *problem));
  return std::optional<T>(std::move(value));
}

}  // namespace quillstead::json
