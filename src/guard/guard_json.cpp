/*
 * Turns guards into JSON and reads them back into the same structs. On the way in, field tables
 * pair each key with a member, a guard hands its `replay` and `length` to nested readers, and
 * problems travel back up as text. On the way out, every object is built in ordered JSON, so the
 * order of the writing code is the order of the keys. Writers and readers share no table, so a key
 * renamed on one side must be renamed on the other.
 */
#include "guard/guard_json.h"

#include <array>

#include "json/fields.h"

namespace quillstead::guard {
namespace {

using json::Json;
using json::OrderedJson;
using Ranges = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// The inner lists are read at whatever length they have and checked afterwards: [[3, 9], [12]]
// fails with "invalid length 1, expected a tuple of size 2".
std::expected<Ranges, std::string> read_ranges(const Json& v) {
  std::vector<std::vector<std::uint64_t>> pairs;
  if (auto problem = json::Kind<std::vector<std::vector<std::uint64_t>>>::read(v, pairs))
    return std::unexpected(std::move(*problem));
  Ranges out;
  out.reserve(pairs.size());
  for (const auto& pair : pairs) {
    if (pair.size() != 2)
      return std::unexpected("invalid length " + std::to_string(pair.size()) +
                             ", expected a tuple of size 2");
    out.emplace_back(pair[0], pair[1]);
  }
  return out;
}

// In the array form a value's position decides its field, so this order is part of the stored
// format. `ranges` has to stay last, being the one value that may be left out.
const std::array<json::Field<Replay>, 7> kReplayFields = {
    json::field<&Replay::chars>("chars"),
    json::field<&Replay::sample>("sample"),
    json::field<&Replay::against>("against"),
    json::field<&Replay::skip_to>("skipTo"),
    json::field<&Replay::remove_from>("removeFrom"),
    json::field<&Replay::remove_to>("removeTo"),
    [] {
      auto f = json::field_with<&Replay::ranges>("ranges", read_ranges);
      f.required = false;
      return f;
    }(),
};

constexpr json::RecordRules kStoredRules{.closed = false, .sequence = true};

std::expected<Replay, std::string> read_replay(const Json& v) {
  auto rules = kStoredRules;
  // Six of the seven values are enough in the array form, which leaves `ranges` empty.
  rules.min_sequence = 6;
  return json::read_record<Replay>(v, "struct Replay", kReplayFields, rules);
}

// Answers nothing on success and the problem text otherwise, so calls can be chained with || and
// stop at the first key that fails.
template <class T>
std::optional<std::string> take(const Json& v, std::string_view key, T& out) {
  auto it = v.find(key);
  if (it == v.end()) return "missing field `" + std::string(key) + "`";
  return json::Kind<T>::read(*it, out);
}

// Reads `kind` first and lets it choose the struct. Unlike a replay or a guard, a length is taken
// in object form only.
std::expected<LengthCheck, std::string> read_length(const Json& v) {
  if (!v.is_object())
    return std::unexpected(json::unexpected_value_text(v, "enum LengthCheck", false));
  std::string kind;
  if (auto problem = take(v, "kind", kind)) return std::unexpected(std::move(*problem));
  std::optional<std::string> problem;
  if (kind == "ok") return LengthOk{};
  if (kind == "short") {
    LengthShort out;
    if ((problem = take(v, "got", out.got)) || (problem = take(v, "min", out.min)) ||
        (problem = take(v, "cutByLimit", out.cut_by_limit)))
      return std::unexpected(std::move(*problem));
    return out;
  }
  if (kind == "long") {
    LengthLong out;
    if ((problem = take(v, "got", out.got)) || (problem = take(v, "max", out.max)))
      return std::unexpected(std::move(*problem));
    return out;
  }
  return std::unexpected("unknown variant `" + kind + "`, expected one of `ok`, `short`, `long`");
}

const std::array<json::Field<Guard>, 3> kGuardFields = {
    json::field_with<&Guard::replay>("replay", read_replay),
    json::field_with<&Guard::length>("length", read_length),
    json::field<&Guard::cut_at>("cutAt"),
};

OrderedJson length_body(const LengthOk&) { return {{"kind", "ok"}}; }
OrderedJson length_body(const LengthShort& s) {
  return {{"kind", "short"}, {"got", s.got}, {"min", s.min}, {"cutByLimit", s.cut_by_limit}};
}
OrderedJson length_body(const LengthLong& l) {
  return {{"kind", "long"}, {"got", l.got}, {"max", l.max}};
}

}  // namespace

OrderedJson replay_json(const Replay& replay) {
  OrderedJson ranges = OrderedJson::array();
  // Two numbers in braces become a two-element array, the shape read_ranges expects.
  for (const auto& [start, end] : replay.ranges) ranges.push_back({start, end});
  return {{"chars", replay.chars},
          {"sample", replay.sample},
          {"against", replay.against},
          {"skipTo", replay.skip_to},
          {"removeFrom", replay.remove_from},
          {"removeTo", replay.remove_to},
          {"ranges", std::move(ranges)}};
}

OrderedJson length_json(const LengthCheck& length) {
  return std::visit([](const auto& l) { return length_body(l); }, length);
}

OrderedJson guard_json(const Guard& guard) {
  OrderedJson out = OrderedJson::object();
  out["replay"] = guard.replay ? replay_json(*guard.replay) : OrderedJson(nullptr);
  out["length"] = length_json(guard.length);
  out["cutAt"] = guard.cut_at ? OrderedJson(*guard.cut_at) : OrderedJson(nullptr);
  return out;
}

std::expected<Guard, std::string> read_guard(const Json& value) {
  auto rules = kStoredRules;
  // `replay` and `length` must be there in the array form; only the trailing `cutAt` can be
  // dropped.
  rules.min_sequence = 2;
  return json::read_record<Guard>(value, "struct Guard", kGuardFields, rules);
}

}  // namespace quillstead::guard
