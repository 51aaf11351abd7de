/*
 * Holds the usual fields of each card type as a JSON text built into the program and parses it
 * once, on the first lookup. The raw text can be had as it is, while schema_fields serves the
 * parsed lists, and both functions that install_field_catalogue registers get their answers from
 * there. The text is part of the program and not input, so one that cannot be read ends the
 * process instead of giving an error. Until the installer has run, neither hook leads here.
 */
#include "lore/entity_schema.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>

#include "analysis/change_status.h"
#include "json/parse.h"
#include "lore/card_types.h"

namespace quillstead::lore {

namespace {

// Each top-level name is a card type, except names that begin with an underscore, which are notes
// the parser skips. The order inside an array is the order in which schema_fields returns the
// fields. A type added here gets no catalogue items unless kBuiltinTypes names it as well.
constexpr std::string_view kSchemaText = R"json({
  "_说明": "每个设定类型的常用资料项，按显示顺序。link 是可关联的设定类型，空表示文字资料项；labelHint 是关联说明的提示；changes 表示随剧情变化；single 表示只关联一张卡；importantValues 是标记重要设定的取值；inverse 是对方类型中从另一边记录同一件事的资料项，页面会一并显示。关系的说明写对方是他的什么人。",
  "person": [
    {"key": "身份"},
    {"key": "角色定位", "importantValues": ["男主", "女主", "主角", "重要角色", "双主角", "双男主", "双女主", "主人公", "男主人公", "女主人公", "主要角色", "核心角色", "重要配角", "主要配角", "核心配角"]},
    {"key": "势力", "link": ["faction"], "labelHint": "职位，如局长、外门弟子", "inverse": ["首领", "成员"], "changes": true},
    {"key": "年龄", "changes": true},
    {"key": "外貌"},
    {"key": "性格"},
    {"key": "关系", "link": ["person"], "labelHint": "对方是他的什么人，如师父、仇人", "inverse": ["关系"], "changes": true}
  ],
  "place": [
    {"key": "位置"},
    {"key": "特点"}
  ],
  "item": [
    {"key": "所有者", "link": ["person", "faction"], "labelHint": "如原主人、借用", "changes": true, "single": true},
    {"key": "用途"},
    {"key": "来历"}
  ],
  "ability": [
    {"key": "效果"},
    {"key": "代价"},
    {"key": "等级", "changes": true},
    {"key": "拥有者", "link": ["person"], "labelHint": "如练到第三层", "changes": true}
  ],
  "faction": [
    {"key": "首领", "link": ["person"], "labelHint": "如局长、门主", "changes": true, "single": true},
    {"key": "成员", "link": ["person"], "labelHint": "职位，如外门弟子", "inverse": ["势力"], "changes": true},
    {"key": "所在地", "link": ["place"], "labelHint": "如总坛、分舵", "changes": true, "single": true},
    {"key": "宗旨"}
  ],
  "rule": [
    {"key": "内容"},
    {"key": "适用范围"},
    {"key": "代价"},
    {"key": "例外"},
    {"key": "相关势力", "link": ["faction"], "labelHint": "如制定者、受约束"}
  ],
  "other": []
})json";

// The lookups return plain references and lists with no room for an error, so a broken text can
// only end the process.
[[noreturn]] void stop(const char* text) {
  std::fprintf(stderr, "%s\n", text);
  std::abort();
}

// Texts before a bad entry are already in `out` when this returns false; that does no harm because
// parse_catalogue then stops.
bool read_texts(const nlohmann::json& v, std::vector<std::string>& out) {
  if (!v.is_array()) return false;
  for (const auto& t : v) {
    if (!t.is_string()) return false;
    out.push_back(t.get<std::string>());
  }
  return true;
}

// Members other than the six of FieldDef are the page's (inverse) and ignored.
bool read_def(const nlohmann::json& v, FieldDef& def) {
  if (!v.is_object()) return false;
  // Only "key" is required. Any other member may be left out, and the definition then keeps its
  // initial value, but a known member of the wrong kind fails the whole definition.
  auto key = v.find("key");
  if (key == v.end() || !key->is_string()) return false;
  def.key = key->get<std::string>();
  for (auto it = v.begin(); it != v.end(); ++it) {
    const auto& name = it.key();
    const auto& value = it.value();
    bool ok = true;
    if (name == "link") {
      ok = read_texts(value, def.link);
    } else if (name == "labelHint") {
      ok = value.is_string();
      if (ok) def.label_hint = value.get<std::string>();
    } else if (name == "changes" || name == "single") {
      ok = value.is_boolean();
      // The conditional yields a reference to one of the two flags, so the value lands in the one
      // that was named.
      if (ok) (name == "changes" ? def.changes : def.single) = value.get<bool>();
    } else if (name == "importantValues") {
      ok = read_texts(value, def.important_values);
    }
    if (!ok) return false;
  }
  return true;
}

using Catalogue = std::map<std::string, std::vector<FieldDef>, std::less<>>;

Catalogue parse_catalogue() {
  // The strict reader refuses a repeated member, which the plain parser
  // would silently keep the last of.
  auto parsed = json::parse_strict(kSchemaText);
  if (!parsed || !parsed->is_object()) stop("entity-schema.json 应是合法的 JSON");
  Catalogue out;
  for (auto it = parsed->begin(); it != parsed->end(); ++it) {
    if (it.key().starts_with('_')) continue;
    if (!it.value().is_array()) stop("entity-schema.json 的资料项格式不对");
    std::vector<FieldDef> defs;
    for (const auto& v : it.value()) {
      FieldDef def;
      if (!read_def(v, def)) stop("entity-schema.json 的资料项格式不对");
      defs.push_back(std::move(def));
    }
    out.emplace(it.key(), std::move(defs));
  }
  return out;
}

}  // namespace

// The full text, with the notes and the "inverse" members that the parsed form drops.
std::string_view entity_schema_text() { return kSchemaText; }

// An unknown type gets the same kind of answer as "other", an empty list, so this call cannot tell
// the two apart. Both the catalogue and the empty list are statics, which keeps the returned
// reference valid after the call.
const std::vector<FieldDef>& schema_fields(std::string_view type) {
  // A function-local static: concurrent first callers wait for the one parse.
  static const Catalogue catalogue = parse_catalogue();
  static const std::vector<FieldDef> none;
  auto it = catalogue.find(type);
  return it == catalogue.end() ? none : it->second;
}

std::optional<std::vector<CatalogueItem>> field_catalogue_items(std::string_view type) {
  // Tested before the lookup because schema_fields hides the difference: no value means the type
  // is not built in, an empty list means a built-in type without usual fields.
  if (std::find(kBuiltinTypes.begin(), kBuiltinTypes.end(), type) == kBuiltinTypes.end())
    return std::nullopt;
  std::vector<CatalogueItem> items;
  // The flag says whether the field links to cards: for person, 势力 gives true and 年龄 gives false.
  for (const auto& f : schema_fields(type)) items.push_back({f.key, !f.link.empty()});
  return items;
}

void install_field_catalogue() {
  set_field_catalogue(&field_catalogue_items);
  // Type and field name must both match exactly: person with 年龄 gives true, person with 身份 false,
  // and a type missing from the catalogue gives false for any field.
  ai::set_changing_field_rule([](std::string_view type, std::string_view field) {
    const auto& fields = schema_fields(type);
    return std::ranges::any_of(fields,
                               [&](const FieldDef& f) { return f.changes && f.key == field; });
  });
}

}  // namespace quillstead::lore
