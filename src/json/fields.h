// Strict reading of a record from a table of its fields. Each field names
// its key and the member it fills; the member's type says how the value is
// read (its Kind, json/args.h), and whether the key may be left out: a
// std::optional member may be missing or null, any other member is required
// unless the field is made with optional_field (then it keeps the record's
// starting value).
//
// Two readings use the tables: a command's arguments (read_args, with the
// shell's refusal texts) and a record inside them or on disk (read_record,
// with the texts of a strict record reader: unknown and missing fields,
// values of the wrong shape; repeated keys never get this far, parse_strict
// refuses them). Integers are strict: a number written with a fraction or
// exponent, or out of the member's range, is refused.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "json/args.h"
#include "json/parse.h"

namespace quillstead::json {

namespace detail {
template <class M>
struct MemberOf;
template <class R, class T>
struct MemberOf<T R::*> {
  using record = R;
  using type = T;
};
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
// The type a value of T is read as: T itself, or what the optional holds.
template <class T>
struct Unwrap {
  using type = T;
};
template <class T>
struct Unwrap<std::optional<T>> {
  using type = T;
};
}  // namespace detail

// One row of a record's table.
template <class R>
struct Field {
  std::string_view key;
  bool required = true;   // a missing key is refused
  bool nullable = false;  // in a record, null counts as missing; else it is read
  // Fills the member from a present value; the problem text otherwise.
  // (An argument that is not required counts as missing when null.)
  std::function<std::optional<std::string>(const Json&, R&)> read;
};

template <auto Member>
using RecordOf = typename detail::MemberOf<decltype(Member)>::record;

// A field whose member is read by its Kind. R may be a record derived from
// the member's own class.
template <auto Member, class R = RecordOf<Member>>
Field<R> field(std::string_view key) {
  using T = typename detail::MemberOf<decltype(Member)>::type;
  if constexpr (detail::IsOptional<T>::value) {
    using V = typename detail::Unwrap<T>::type;
    return {key, false, true, [](const Json& v, R& r) -> std::optional<std::string> {
              if (v.is_null()) return std::nullopt;
              V value{};
              if (auto problem = Kind<V>::read(v, value)) return problem;
              r.*Member = std::move(value);
              return std::nullopt;
            }};
  } else {
    return {key, true, false, [](const Json& v, R& r) { return Kind<T>::read(v, r.*Member); }};
  }
}

// A field whose member keeps the record's starting value when the key is
// missing (as an argument also when null; in a record null is refused).
template <auto Member, class R = RecordOf<Member>>
Field<R> optional_field(std::string_view key) {
  auto f = field<Member, R>(key);
  f.required = false;
  return f;
}

// A field read by its own function (a nested record, a value with a rule of
// its own); `read` answers the member's value or the problem text.
template <auto Member, class R = RecordOf<Member>, class F>
Field<R> field_with(std::string_view key, F read) {
  using T = typename detail::MemberOf<decltype(Member)>::type;
  return {key, !detail::IsOptional<T>::value, detail::IsOptional<T>::value,
          [read](const Json& v, R& r) -> std::optional<std::string> {
            if constexpr (detail::IsOptional<T>::value)
              if (v.is_null()) return std::nullopt;
            auto value = read(v);
            if (!value) return std::move(value.error());
            r.*Member = std::move(*value);
            return std::nullopt;
          }};
}

template <class R>
using Fields = std::span<const Field<R>>;

// The record's arguments as a command receives them. A missing required key
// is "command … missing required key …", a value of the wrong shape (null
// for a required key) "invalid args `key` for command `…`: …"; keys are
// checked in the table's order and unknown keys are left alone.
template <class R>
std::expected<R, std::string> read_args(const Json& args, std::string_view command,
                                        Fields<R> fields, R record = {}) {
  for (const auto& f : fields) {
    const Json* v = nullptr;
    if (args.is_object())
      if (auto it = args.find(f.key); it != args.end()) v = &*it;
    if (!v || (v->is_null() && !f.required)) {
      if (f.required && !v) return std::unexpected(missing_key_text(command, f.key));
      continue;
    }
    if (auto problem = f.read(*v, record))
      return std::unexpected(invalid_args_text(command, f.key, *problem));
  }
  return record;
}

// What a record allows besides its fields.
struct RecordRules {
  bool closed = true;     // a key the table does not name is refused
  bool sequence = false;  // an array of one value per field, in table order, is read too
  // With `sequence`: the fewest elements an array may hold; the fields past
  // its end count as missing. 0: every field must be there.
  std::size_t min_sequence = 0;
  // Each field's presence and value are checked before the next field's;
  // otherwise every missing field is reported before any value.
  bool field_by_field = false;
};

// "unknown field `x`, expected one of `a`, `b`" and its shorter forms.
std::string unknown_field_text(std::string_view key, std::span<const std::string_view> known);

// A word of a closed list, as a string or as an object whose only key is
// the word and whose value is null; answers the word's position in `words`.
// An unknown word is "unknown variant `x`, expected one of …" listing them all.
std::expected<std::size_t, std::string> read_word(const Json& v,
                                                  std::span<const std::string_view> words,
                                                  std::string_view what);

// One record value: not an object → "invalid type: …, expected <what>";
// then unknown keys (when closed), then missing required keys, then each
// value, all in table order.
template <class R>
std::expected<R, std::string> read_record(const Json& v, std::string_view what, Fields<R> fields,
                                          RecordRules rules = {}, R record = {}) {
  // Records have a handful of fields; only a long table costs an allocation.
  constexpr std::size_t kInline = 16;
  const Json* inline_values[kInline] = {};
  std::vector<const Json*> more(fields.size() > kInline ? fields.size() : 0, nullptr);
  const Json** values = fields.size() > kInline ? more.data() : inline_values;
  if (rules.sequence && v.is_array()) {
    const auto least = rules.min_sequence ? rules.min_sequence : fields.size();
    if (v.size() < least || v.size() > fields.size())
      return std::unexpected("invalid length " + std::to_string(v.size()) + ", expected " +
                             std::string(what) + " with " +
                             (least == fields.size() ? "" : std::to_string(least) + " to ") +
                             std::to_string(fields.size()) + " elements");
    for (std::size_t i = 0; i < v.size(); ++i) values[i] = &v[i];
    for (std::size_t i = v.size(); i < fields.size(); ++i)
      if (fields[i].required)
        return std::unexpected("missing field `" + std::string(fields[i].key) + "`");
  } else if (v.is_object()) {
    if (rules.closed) {
      for (auto it = v.begin(); it != v.end(); ++it) {
        bool known = false;
        for (const auto& f : fields) known = known || f.key == it.key();
        if (!known) {
          std::vector<std::string_view> keys;
          for (const auto& f : fields) keys.push_back(f.key);
          return std::unexpected(unknown_field_text(it.key(), keys));
        }
      }
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
      auto it = v.find(fields[i].key);
      if (it != v.end()) values[i] = &*it;
      if (!values[i] && fields[i].required)
        return std::unexpected("missing field `" + std::string(fields[i].key) + "`");
      if (rules.field_by_field && values[i] && !(values[i]->is_null() && fields[i].nullable))
        if (auto problem = fields[i].read(*values[i], record)) return std::unexpected(*problem);
    }
    if (rules.field_by_field) return record;
  } else {
    return std::unexpected(unexpected_value_text(v, what, false));
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (!values[i] || (values[i]->is_null() && fields[i].nullable)) continue;
    if (auto problem = fields[i].read(*values[i], record)) return std::unexpected(*problem);
  }
  return record;
}

// A list of records, each read as read_record reads one.
template <class R>
std::expected<std::vector<R>, std::string> read_records(const Json& v, std::string_view what,
                                                        Fields<R> fields, RecordRules rules = {}) {
  if (!v.is_array()) return std::unexpected(unexpected_value_text(v, "a sequence", false));
  std::vector<R> out;
  out.reserve(v.size());
  for (const auto& element : v) {
    auto record = read_record<R>(element, what, fields, rules);
    if (!record) return std::unexpected(std::move(record.error()));
    out.push_back(std::move(*record));
  }
  return out;
}

}  // namespace quillstead::json
