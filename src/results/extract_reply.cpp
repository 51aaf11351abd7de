/*
 * Turns the text of a model reply into Found items, keeping what the request text or the known
 * cards back up. parse_extract_reply() gets the item array through reply_items(), reads each
 * element into a RawItem, settles its kind, then its name and aliases, and after that its fields,
 * links and parent. That order matters: the kind decides which names are refused, the chosen name
 * can replace the kind by that of a known card, and the final kind selects the fields. A malformed
 * reply is refused as a whole, a malformed item is skipped.
 */
#include "results/extract_reply.h"

#include <algorithm>
#include <array>
#include <optional>

#include "json/parse.h"
#include "lore/entity_schema.h"
#include "results/evidence.h"
#include "text/utf8.h"

namespace quillstead::ai::results {

namespace {

// Matched as whole names, so "长老" is caught while "林长老" passes.
constexpr std::array<std::string_view, 48> kGenericNameWords{
    "魔教", "正道", "邪道", "魔道", "长老", "掌门", "宗主", "门主", "帮主", "教主", "师父", "师傅",
    "师尊", "师兄", "师弟", "师姐", "师妹", "前辈", "晚辈", "姑娘", "小姐", "公子", "少爷", "老爷",
    "夫人", "大人", "陛下", "殿下", "皇上", "娘娘", "先生", "老师", "大哥", "二哥", "大姐", "主人",
    "老大", "少主", "宗门", "家族", "朝廷", "官府", "客栈", "掌柜", "小二", "老者", "少年", "少女"};

struct TypeWords {
  std::string_view id;
  std::array<std::string_view, 5> words;  // the English word first
};

constexpr std::array<TypeWords, 6> kTypeWords{{
    {"person", {"person", "人物", "角色"}},
    {"place", {"place", "地点", "地名"}},
    {"item", {"item", "物品", "道具", "法宝"}},
    {"ability", {"ability", "能力", "功法", "技能"}},
    {"faction", {"faction", "势力", "组织", "门派"}},
    {"rule", {"rule", "规则", "法则", "体系", "规矩"}},
}};

constexpr std::array<std::string_view, 4> kStoryRoles{"男主", "女主", "主角", "重要角色"};
constexpr std::string_view kStoryRoleField = "角色定位";
// The limits count characters, not bytes. A quote over its limit voids the story role, while
// values and briefs are cut to length.
constexpr std::size_t kQuoteLimit = 240;
constexpr std::size_t kValueLimit = 60;
constexpr std::size_t kBriefLimit = 40;

bool same_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && text::to_lower(a) == text::to_lower(b);
}

bool starts_custom(std::string_view type) {
  return type.size() >= 7 && same_ascii_case(type.substr(0, 7), "custom:");
}

// decode_utf8() moves pos past one character, so the cut falls between characters: two of "寒霜诀"
// are its first six bytes.
std::string head_chars(std::string_view text, std::size_t limit) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < limit && pos < text.size(); ++n) text::decode_utf8(text, pos);
  return std::string(text.substr(0, pos));
}

std::string trimmed(std::string_view text) { return std::string(text::trim_white(text)); }

bool generic(std::string_view name) {
  return std::ranges::find(kGenericNameWords, name) != kGenericNameWords.end();
}

// The kind of a type word; none when it names a category the book lacks.
std::optional<std::string> kind_of(std::string_view type,
                                   std::span<const lore::CustomEntityType> categories) {
  const std::string t = trimmed(type);
  // The book's categories come first, so one labelled "法宝" wins over the built-in item type that
  // lists the same word.
  for (const auto& c : categories)
    if (c.id == t || same_ascii_case(c.label, t)) return c.id;
  for (const auto& [id, words] : kTypeWords) {
    if (same_ascii_case(words[0], t)) return std::string(id);
    // The emptiness test keeps an empty type from matching the unfilled places of a word list; it
    // falls through to "other".
    if (std::ranges::find(words.begin() + 1, words.end(), t) != words.end() && !t.empty())
      return std::string(id);
  }
  // A custom id the book lacks drops the item rather than filing it under "other".
  if (starts_custom(t)) return std::nullopt;
  return "other";
}

// One element of "items", its first five members checked for kind.
struct RawItem {
  std::string name, type;
  std::vector<std::string> aliases;  // only the strings of the array
  std::string brief;
  json::Json fields = json::Json::object();
  std::optional<std::string> story_role_evidence;
  json::Json parent;  // null when absent
};

// Takes an item as an object or as an array in the order of kKeys, so ["林照雪","person"] sets name
// and type. An absent member keeps its default; a present one of the wrong kind, null included,
// voids the item for the first five keys.
std::optional<RawItem> read_item(const json::Json& element) {
  constexpr std::array<std::string_view, 7> kKeys{
      "name", "type", "aliases", "brief", "fields", "storyRoleEvidence", "parent"};
  std::array<const json::Json*, 7> values{};
  if (element.is_object()) {
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
      const auto it = element.find(kKeys[i]);
      if (it != element.end()) values[i] = &*it;
    }
  } else if (element.is_array() && element.size() <= kKeys.size()) {
    for (std::size_t i = 0; i < element.size(); ++i) values[i] = &element[i];
  } else {
    return std::nullopt;
  }
  RawItem item;
  for (const auto& [slot, out] : {std::pair{0, &item.name}, {1, &item.type}, {3, &item.brief}}) {
    if (!values[slot]) continue;
    if (!values[slot]->is_string()) return std::nullopt;
    *out = values[slot]->get<std::string>();
  }
  if (values[2]) {
    if (!values[2]->is_array()) return std::nullopt;
    for (const auto& a : *values[2])
      if (a.is_string()) item.aliases.push_back(a.get<std::string>());
  }
  if (values[4]) {
    if (!values[4]->is_object()) return std::nullopt;
    item.fields = *values[4];
  }
  // Evidence of another kind counts as none, which costs the story role but not the item.
  if (values[5] && values[5]->is_string()) item.story_role_evidence = values[5]->get<std::string>();
  if (values[6]) item.parent = *values[6];
  return item;
}

std::size_t char_length(std::string_view text) { return text::char_count(text); }

// The "items" array of the reply, or the reader's fault description.
std::expected<json::Json, std::string> reply_items(std::string_view text) {
  auto strict = json::parse_strict(text);
  json::Json value;
  if (strict) {
    value = std::move(*strict);
  } else {
    value = json::parse_message(text, json::kMaxRecordDepth);
    if (value.is_discarded()) return std::unexpected(strict.error());
    // Inside an item a repeated key keeps its last value; "items" itself
    // must stand once.
    int count = 0;
    // A second pass over the raw text, made for the count alone. Depth 1 is the outermost object,
    // so an "items" key inside an item is not counted; returning false discards what is read.
    json::Json::parser_callback_t cb = [&](int depth, json::Json::parse_event_t event,
                                           json::Json& parsed) {
      if (event == json::Json::parse_event_t::key && depth == 1 && parsed == "items") ++count;
      return false;
    };
    const json::Json counted = json::Json::parse(text, cb, false);
    (void)counted;
    if (count > 1) return std::unexpected("duplicate field `items`");
  }
  // Accepts the outer object written as an array of its one member: [[…]] gives the inner array,
  // whereas a bare list of item objects is refused below.
  if (value.is_array() && value.size() == 1 && value[0].is_array()) return value[0];
  if (!value.is_object()) return std::unexpected("invalid type: expected struct RawReply");
  const auto it = value.find("items");
  if (it == value.end()) return std::unexpected("missing field `items`");
  if (!it->is_array()) return std::unexpected("invalid type for `items`: expected a sequence");
  return *it;
}

// An empty part is found in any text, so the callers make sure of a length first.
bool occurs(std::string_view reading, std::string_view part) {
  return reading.find(part) != std::string_view::npos;
}

}  // namespace

std::string strip_chapter_headers(std::string_view text) {
  std::string out;
  // Tracks the first kept line apart from `out`, because that line can be empty and still needs a
  // line feed after it. "### 章节：一\n甲\n乙" becomes "甲\n乙".
  bool first = true;
  std::size_t from = 0;
  while (true) {
    const std::size_t lf = text.find('\n', from);
    const std::string_view line =
        text.substr(from, lf == std::string_view::npos ? std::string_view::npos : lf - from);
    if (!line.starts_with(kChapterHeader)) {
      if (!first) out += '\n';
      out += line;
      first = false;
    }
    if (lf == std::string_view::npos) break;
    from = lf + 1;
  }
  return out;
}

std::string value_text(const json::Json& value) {
  if (value.is_string()) return trimmed(value.get_ref<const std::string&>());
  if (value.is_number()) return value.dump();
  if (!value.is_array()) return {};
  std::string out;
  // Nested arrays are flattened and other kinds leave no gap: ["剑",[3,null],true] gives "剑、3".
  for (const auto& element : value) {
    const std::string part = value_text(element);
    if (part.empty()) continue;
    if (!out.empty()) out += "、";
    out += part;
  }
  return out;
}

namespace {

// "name（label）" or "name(label)"; else the whole piece.
std::pair<std::string, std::string> split_label(std::string_view piece) {
  for (const auto& [open, close] :
       {std::pair<std::string_view, std::string_view>{"（", "）"}, {"(", ")"}}) {
    // Finds the first opening mark but needs the closing one at the very end: "林照雪（师妹）" gives
    // "林照雪" and "师妹", while "林（雪）儿" stays whole.
    const std::size_t at = piece.find(open);
    if (at == std::string_view::npos || !piece.ends_with(close)) continue;
    const std::size_t label = at + open.size();
    if (label > piece.size() - close.size()) continue;
    return {trimmed(piece.substr(0, at)),
            trimmed(piece.substr(label, piece.size() - close.size() - label))};
  }
  return {trimmed(piece), ""};
}

void split_targets(std::string_view text, std::vector<std::pair<std::string, std::string>>& out) {
  constexpr std::array<std::string_view, 5> kSeparators{"、", "，", ",", "；", ";"};
  std::size_t from = 0;
  // Runs up to and including text.size() so that the last piece is stored too. "甲，乙（友）" gives
  // ("甲","") and ("乙","友"); an empty text gives one empty pair, which the length test in
  // parse_extract_reply() discards.
  for (std::size_t pos = 0; pos <= text.size();) {
    std::size_t width = 0;
    for (const std::string_view s : kSeparators)
      if (text.substr(pos).starts_with(s)) width = s.size();
    if (pos == text.size() || width > 0) {
      out.push_back(split_label(text.substr(from, pos - from)));
      if (pos == text.size()) break;
      pos += width;
      from = pos;
    } else {
      text::decode_utf8(text, pos);
    }
  }
}

void collect_targets(const json::Json& value,
                     std::vector<std::pair<std::string, std::string>>& out) {
  if (value.is_string()) {
    split_targets(value.get_ref<const std::string&>(), out);
  } else if (value.is_array()) {
    for (const auto& element : value) collect_targets(element, out);
  } else if (value.is_object()) {
    const auto text_of = [&](const char* key) {
      const auto it = value.find(key);
      return it == value.end() ? std::string() : value_text(*it);
    };
    // An object's name is taken whole, without splitting at separators, and a missing member
    // becomes an empty string.
    out.emplace_back(text_of("name"), text_of("label"));
  }
}

}  // namespace

std::vector<std::pair<std::string, std::string>> link_targets(const json::Json& value) {
  std::vector<std::pair<std::string, std::string>> out;
  collect_targets(value, out);
  return out;
}

std::expected<std::vector<lore::Found>, std::string> parse_extract_reply(
    std::string_view reply, std::string_view request_text, const BatchContext& context,
    std::span<const lore::CustomEntityType> categories) {
  const std::string_view text = text::trim_white(reply);
  if (text.empty()) return std::unexpected("回答是空的");
  auto items = reply_items(text);
  if (!items) return std::unexpected("回答不是要的 JSON：" + items.error());
  // With the headers gone, a name that stands in a chapter title alone does not count as found.
  const std::string reading = strip_chapter_headers(request_text);

  std::vector<lore::Found> result;
  for (const json::Json& element : *items) {
    auto raw = read_item(element);
    if (!raw) continue;
    auto kind = kind_of(raw->type, categories);
    if (!kind) continue;
    const bool custom = starts_custom(*kind);

    std::vector<std::string> accepted;
    std::vector<std::string> candidates{raw->name};
    candidates.insert(candidates.end(), raw->aliases.begin(), raw->aliases.end());
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      const std::string c = trimmed(candidates[i]);
      // For an author category, a name that no context card has may be neither a generic word nor
      // the id's part after "custom:". Otherwise a generic word is refused as an alias but let
      // through as the main name, index 0.
      if (custom && !context.known_names.contains(c)) {
        if (generic(c) || c == std::string_view(*kind).substr(7)) continue;
      } else if (generic(c) && i > 0) {
        continue;
      }
      if (char_length(c) < 2 || !occurs(reading, c)) continue;
      if (std::ranges::find(accepted, c) != accepted.end()) continue;
      accepted.push_back(c);
    }

    lore::Found found;
    const std::string n = trimmed(raw->name);
    // A card named just before a piece may give the item its name without occurring in the text,
    // since the text may refer to it by a pronoun.
    const bool nearby = !n.empty() && std::ranges::any_of(context.nearby_names, [&](const auto& v) {
      return v && *v == n;
    });
    if (nearby) {
      found.name = n;
    } else if (!accepted.empty()) {
      // If the reply's name was refused, the first accepted alias takes its place.
      found.name = accepted.front();
    } else {
      continue;
    }
    std::erase(accepted, found.name);
    found.aliases = std::move(accepted);
    const auto known = context.known_names.find(found.name);
    // A known card's type outranks the one the model gave: with "林照雪" known as person, a reply of
    // item still yields person.
    found.kind = known != context.known_names.end() ? known->second : *kind;

    const auto is_own_name = [&](std::string_view t) {
      return t == found.name || std::ranges::find(found.aliases, t) != found.aliases.end();
    };
    // Walks the schema, not the reply, so keys the final kind lacks are dropped and fields come
    // out in schema order.
    for (const lore::FieldDef& def : lore::schema_fields(found.kind)) {
      const auto value = raw->fields.find(def.key);
      if (value == raw->fields.end()) continue;
      if (def.key == kStoryRoleField) {
        // The story role needs one of the four set words and a verbatim quote from the text that
        // contains the name or an accepted alias; failing that, just this field is left out.
        if (!value->is_string() || !raw->story_role_evidence) continue;
        const std::string role = trimmed(value->get_ref<const std::string&>());
        const std::string quote = trimmed(*raw->story_role_evidence);
        if (std::ranges::find(kStoryRoles, role) == kStoryRoles.end() || quote.empty() ||
            char_length(quote) > kQuoteLimit || !occurs(reading, quote))
          continue;
        const bool named = occurs(quote, found.name) ||
                           std::ranges::any_of(found.aliases, [&](const std::string& a) {
                             return occurs(quote, a);
                           });
        if (!named) continue;
        found.fields.emplace_back(def.key, role);
        found.story_role_quote = quote;
      } else if (!def.link.empty()) {
        for (const auto& [target, label] : link_targets(*value)) {
          const std::string t = trimmed(target);
          if (is_own_name(t) || char_length(t) < 2 || !occurs(reading, t)) continue;
          // A target listed twice under a field keeps its first label; the same name under another
          // field is a separate link.
          const bool twice = std::ranges::any_of(found.links, [&](const lore::CandLink& l) {
            return l.field == def.key && l.name == t;
          });
          if (!twice) found.links.push_back({def.key, t, head_chars(label, kValueLimit)});
        }
      } else if (std::string v = head_chars(value_text(*value), kValueLimit); !v.empty()) {
        found.fields.emplace_back(def.key, std::move(v));
      }
    }

    // An absent parent reads as an empty text and then fails the length test.
    const std::string p = value_text(raw->parent);
    if (!is_own_name(p) && char_length(p) >= 2 && occurs(reading, p)) found.parent = p;
    found.brief = head_chars(text::trim_white(raw->brief), kBriefLimit);
    result.push_back(std::move(found));
  }
  return result;
}

}  // namespace quillstead::ai::results
