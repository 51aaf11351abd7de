/*
 * Turns the model's reply text into checked values in stages that share no state: the text is
 * unwrapped and parsed, the parsed value is walked for entries by scene number, and single items
 * are then read for numbers and clue kinds. Two policies run side by side. An entry whose scene
 * number cannot be used is passed over without a fault, while a bad number member or kind inside
 * an item is reported as malformed. Digit texts and object keys go through the same number rules.
 */
#include "foreshadow_scan/protocol/reply.h"

#include <charconv>

#include "json/parse.h"
#include "text/utf8.h"

namespace quillstead::ai::foreshadow {
namespace {

// A reply never nests deeper than a few levels; more is not worth building.
constexpr std::size_t kReplyDepth = 64;

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kFence = "```";

// Folds only A to Z, so the bytes of multi-byte characters must match exactly.
bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The digit check comes first and refuses signs, points and inner spaces; from_chars then catches
// overflow. " +12 " gives 12, while "+", "-1" and "18446744073709551616" (one above the 64-bit
// maximum) give none.
std::optional<std::uint64_t> whole_number_text(std::string_view raw) {
  std::string_view t = text::trim_white(raw);
  // from_chars takes no leading plus, so one is dropped here; "++5" still fails the digit check.
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  for (char c : t)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t out = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
  if (ec != std::errc{} || end != t.data() + t.size()) return std::nullopt;
  return out;
}

const json::Json* member(const json::Json& object, std::string_view key) {
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

}  // namespace

std::expected<json::Json, ReplyFault> read_scan_reply(std::string_view text) {
  std::string_view t = text::trim_white(text);
  while (t.starts_with(kBom)) t.remove_prefix(kBom.size());
  t = text::trim_white(t);
  // Six characters are the least that hold two separate fences. A lone "```" both starts and ends
  // with the fence, and without the size test the length 3 - 6 below would wrap around.
  if (t.size() >= 6 && t.starts_with(kFence) && t.ends_with(kFence)) {
    t = text::trim_white(t.substr(kFence.size(), t.size() - 2 * kFence.size()));
    if (t.size() >= 4 && ascii_iequals(t.substr(0, 4), "json")) t = text::trim_white(t.substr(4));
  }
  if (t.empty()) return std::unexpected(kFaultNotJson);
  // A repeated key keeps its last value, as any lenient reader would.
  json::Json value = json::parse_message(t, kReplyDepth);
  if (value.is_discarded() || json::refused_problem(value)) return std::unexpected(kFaultNotJson);
  return value;
}

std::optional<std::uint64_t> read_whole_number(const json::Json& value) {
  // Tested before the signed case because values above the signed 64-bit maximum fit only here.
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) {
    const auto x = value.get<std::int64_t>();
    if (x < 0) return std::nullopt;
    return static_cast<std::uint64_t>(x);
  }
  if (value.is_string()) return whole_number_text(value.get_ref<const std::string&>());
  return std::nullopt;
}

std::expected<std::optional<std::uint64_t>, ReplyFault> read_number_member(const json::Json& item,
                                                                           std::string_view camel,
                                                                           std::string_view snake) {
  std::optional<std::uint64_t> found;
  for (std::string_view key : {camel, snake}) {
    const json::Json* v = member(item, key);
    if (v == nullptr || v->is_null()) continue;
    const auto n = read_whole_number(*v);
    if (!n) return std::unexpected(kFaultMalformed);
    // Both spellings may be present if they agree after reading: 7 and "7" give 7, while 7 and 8
    // are malformed.
    if (found && *found != *n) return std::unexpected(kFaultMalformed);
    found = n;
  }
  return found;
}

std::expected<std::vector<ResultsEntry>, ReplyFault> read_scan_results(const json::Json& value,
                                                                       std::string_view key) {
  // The entries may stand in the value itself or under "results", and in either place be an array
  // of objects or an object keyed by scene number, such as {"12": [...]}.
  const json::Json* work = &value;
  bool had_results = false;
  if (value.is_object()) {
    if (const json::Json* results = member(value, "results")) {
      work = results;
      had_results = true;
    }
  }
  std::vector<ResultsEntry> entries;
  if (work->is_array()) {
    for (const json::Json& element : *work) {
      if (!element.is_object()) continue;
      // A present null is not a whole number: the element is passed over.
      std::optional<std::uint64_t> id;
      bool bad = false;
      for (std::string_view k : {std::string_view("sceneId"), std::string_view("scene_id")}) {
        const json::Json* v = member(element, k);
        if (v == nullptr) continue;
        const auto n = read_whole_number(*v);
        // When both spellings are given they must name the same scene; otherwise the element is
        // dropped, since it cannot be tied to one question.
        if (!n || (id && *id != *n)) {
          bad = true;
          break;
        }
        id = n;
      }
      if (bad || !id) continue;
      ResultsEntry entry{*id, std::nullopt};
      if (const json::Json* list = member(element, key); list && list->is_array())
        entry.items = *list;
      entries.push_back(std::move(entry));
    }
    return entries;
  }
  if (!work->is_object()) return std::unexpected(kFaultNotJson);
  for (const auto& [name, inner] : work->items()) {
    const auto id = whole_number_text(name);
    // Keys that are not whole numbers, such as "note", are skipped as side remarks.
    if (!id) continue;
    ResultsEntry entry{*id, std::nullopt};
    if (inner.is_array()) {
      entry.items = inner;
    } else if (inner.is_object()) {
      // An inner scene number that contradicts the key does not drop the entry: under key "12" an
      // inner 13 yields an entry for 12 without a list.
      bool agrees = true;
      for (std::string_view k : {std::string_view("sceneId"), std::string_view("scene_id")}) {
        const json::Json* v = member(inner, k);
        if (v == nullptr) continue;
        const auto n = read_whole_number(*v);
        if (!n || *n != *id) agrees = false;
      }
      if (agrees) {
        if (const json::Json* list = member(inner, key); list && list->is_array())
          entry.items = *list;
      }
    }
    entries.push_back(std::move(entry));
  }
  // An object with no numbered key is a fault only without "results": {"note": 1} fails, while
  // {"results": {}} is an answer with no entries.
  if (entries.empty() && !had_results) return std::unexpected(kFaultNotJson);
  return entries;
}

std::string_view clue_kind_word(ClueKind kind) {
  return kind == ClueKind::Direct ? "direct" : "possible";
}

std::expected<ClueKind, ReplyFault> read_clue_kind(const json::Json& item) {
  if (!item.is_object()) return ClueKind::Possible;
  const json::Json* kind = member(item, "kind");
  if (kind == nullptr || !kind->is_string()) return ClueKind::Possible;
  const std::string_view raw = text::trim_white(kind->get_ref<const std::string&>());
  if (raw.empty()) return std::unexpected(kFaultMalformed);
  std::string word(raw);
  // Lowering ASCII letters alone leaves the UTF-8 bytes of the Chinese words untouched.
  for (char& c : word)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (word == "direct" || word == "直接呼应") return ClueKind::Direct;
  if (word == "possible" || word == "可能呼应") return ClueKind::Possible;
  return std::unexpected(kFaultMalformed);
}

}  // namespace quillstead::ai::foreshadow
