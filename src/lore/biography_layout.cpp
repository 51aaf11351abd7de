/*
 * Works out which items a biography has from a fixed table and the stored layout, and judges edits
 * against that list. effective_biography_items is the common base: gap filling, label checks and
 * the edit rules each rebuild the list from the layout they are given. An edit comes in as JSON,
 * and parse_biography_edit checks its shape alone. apply_biography_edit then loads the stored
 * layout, compares it with the caller's copy, lets apply_edit change it in memory and writes it
 * back. Any refusal returns before the commit.
 */
#include "lore/biography_layout.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "json/args.h"
#include "text/utf8.h"

namespace quillstead::lore {

namespace {

using Section = BiographySection;

// Carries no key of its own. The pairing with kBiographyKeys is by index alone, so an entry moved
// in one array must move in the other too.
struct BuiltinItem {
  Section section;
  std::string_view label;
};

// Section and label of each built-in key, in kBiographyKeys order.
constexpr std::array<BuiltinItem, 16> kBuiltinItems = {{
    {Section::External, "姓名"},
    {Section::External, "身份"},
    {Section::External, "性格"},
    {Section::External, "外貌特征"},
    {Section::External, "人际关系"},
    {Section::External, "标志性动作或口头禅"},
    {Section::Internal, "价值信仰"},
    {Section::Internal, "欲望"},
    {Section::Internal, "恐惧"},
    {Section::Internal, "缺陷"},
    {Section::Internal, "秘密"},
    {Section::Internal, "反差"},
    {Section::Action, "目标"},
    {Section::Action, "动机"},
    {Section::Action, "资源"},
    {Section::Change, "人物弧光"},
}};
constexpr std::string_view kMotivationKey = "motivation";
constexpr std::string_view kNameKey = "fullName";
// Counted after the "custom:" prefix, so a whole key may take 71 bytes.
constexpr std::size_t kMaxCustomKeyChars = 64;
// The limit is also written out in the message of check_biography_label, so the two must change
// together.
constexpr std::size_t kMaxLabelChars = 12;

AppError lore_error(std::string text) { return AppError::lore(std::move(text)); }

// The key of the custom item that older books used for motivation.
std::optional<std::string_view> legacy_motivation_key(const BiographyLayout& layout) {
  // The first match wins, and a later action item with the same label stays an ordinary custom
  // item. The view returned points into `layout` and must not outlive that item.
  for (const auto& c : layout.custom)
    if (c.section == Section::Action && c.label == "动机") return c.key;
  return std::nullopt;
}

// The effective list does not leave out hidden items, so their keys are found as well.
bool names_item(const std::vector<BiographyItem>& items, std::string_view key) {
  return std::any_of(items.begin(), items.end(), [&](const auto& i) { return i.key == key; });
}

bool valid_custom_key(std::string_view key) {
  constexpr std::string_view prefix = "custom:";
  if (!key.starts_with(prefix)) return false;
  auto rest = key.substr(prefix.size());
  // Only ASCII passes the check below, so counting bytes counts characters. "custom:" alone fails
  // and "custom:a-1" passes.
  if (rest.empty() || rest.size() > kMaxCustomKeyChars) return false;
  return std::all_of(rest.begin(), rest.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
}

std::expected<void, AppError> apply_edit(BiographyLayout& layout, const BiographyEdit& edit) {
  // Taken before the change. When a legacy motivation item exists, the list holds its key in place
  // of "motivation", so "motivation" cannot be hidden or restored then.
  const auto items = effective_biography_items(layout);
  switch (edit.type) {
    case BiographyEdit::Type::Add: {
      if (!valid_custom_key(edit.key) || names_item(items, edit.key))
        return std::unexpected(lore_error("小传条目编号无效，请重新添加"));
      auto label = check_biography_label(layout, edit.section, edit.key, edit.label);
      if (!label) return std::unexpected(std::move(label.error()));
      layout.custom.push_back({edit.key, edit.section, std::move(*label)});
      return {};
    }
    case BiographyEdit::Type::Rename: {
      // Built-in keys are not in `layout.custom`, so the search refuses them. The legacy item is
      // there and needs its own test, as a new label would end its role as the motivation item.
      auto legacy = legacy_motivation_key(layout);
      auto item = std::find_if(layout.custom.begin(), layout.custom.end(),
                               [&](const CustomItem& c) { return c.key == edit.key; });
      if ((legacy && *legacy == edit.key) || item == layout.custom.end())
        return std::unexpected(lore_error("只有自定义条目可以改名"));
      auto label = check_biography_label(layout, item->section, edit.key, edit.label);
      if (!label) return std::unexpected(std::move(label.error()));
      // The key stays the same, so texts that cards store under it remain attached to the item.
      item->label = std::move(*label);
      return {};
    }
    case BiographyEdit::Type::Hide:
      if (edit.key == kNameKey) return std::unexpected(lore_error("姓名用于剧本标题，必须保留"));
      if (!names_item(items, edit.key)) return std::unexpected(lore_error("找不到这个小传条目"));
      // Hiding an item twice succeeds without a second entry.
      if (std::find(layout.hidden.begin(), layout.hidden.end(), edit.key) == layout.hidden.end())
        layout.hidden.push_back(edit.key);
      return {};
    case BiographyEdit::Type::Restore:
      if (!names_item(items, edit.key)) return std::unexpected(lore_error("找不到这个小传条目"));
      // Restoring an item that is not hidden succeeds and changes nothing.
      std::erase(layout.hidden, edit.key);
      return {};
  }
  return {};
}

}  // namespace

std::vector<BiographyItem> effective_biography_items(const BiographyLayout& layout) {
  const auto legacy = legacy_motivation_key(layout);
  std::vector<BiographyItem> items;
  items.reserve(kBuiltinItems.size() + layout.custom.size());
  for (auto section : {Section::External, Section::Internal, Section::Action, Section::Change}) {
    for (std::size_t i = 0; i < kBuiltinItems.size(); ++i) {
      if (kBuiltinItems[i].section != section) continue;
      std::string key(kBiographyKeys[i]);
      // The legacy item takes over the place as well as the key: with "custom:m1" labelled "动机",
      // the action section starts goal, custom:m1, resources. The custom loop below then has to
      // skip it.
      if (key == kMotivationKey && legacy) key = *legacy;
      items.push_back({std::move(key), section, std::string(kBuiltinItems[i].label), false});
    }
    for (const auto& c : layout.custom) {
      if (c.section != section || (legacy && c.key == *legacy)) continue;
      items.push_back({c.key, section, c.label, true});
    }
  }
  return items;
}

void fill_biography_gaps(Biography& target, const Biography& source,
                         const BiographyLayout& layout) {
  for (const auto& item : effective_biography_items(layout)) {
    // A hidden item keeps whatever `target` holds, even when that is blank and `source` has text.
    if (std::find(layout.hidden.begin(), layout.hidden.end(), item.key) != layout.hidden.end())
      continue;
    if (!text::trim_white(biography_field(target, item.key)).empty()) continue;
    const auto given = biography_field(source, item.key);
    // Testing before the write matters, because biography_field_mut would add an empty `extra`
    // entry for a custom item that is blank on both sides.
    if (!text::trim_white(given).empty()) biography_field_mut(target, item.key) = given;
  }
}

std::expected<BiographyEdit, std::string> parse_biography_edit(const json::Json& value) {
  if (!value.is_object())
    return std::unexpected(json::unexpected_value_text(value, "a biography edit", false));
  auto text_member = [&](std::string_view key) -> std::expected<std::string, std::string> {
    auto it = value.find(key);
    if (it == value.end()) return std::unexpected("missing field `" + std::string(key) + "`");
    std::string out;
    if (auto problem = json::Kind<std::string>::read(*it, out)) return std::unexpected(*problem);
    return out;
  };
  // The type is read first because it decides which members are needed. Those it does not need are
  // ignored, so a "hide" with a "label" reads and leaves the label empty.
  auto type = text_member("type");
  if (!type) return std::unexpected(type.error());
  BiographyEdit edit;
  if (*type == "add") {
    edit.type = BiographyEdit::Type::Add;
  } else if (*type == "rename") {
    edit.type = BiographyEdit::Type::Rename;
  } else if (*type == "hide") {
    edit.type = BiographyEdit::Type::Hide;
  } else if (*type == "restore") {
    edit.type = BiographyEdit::Type::Restore;
  } else {
    return std::unexpected("unknown variant `" + *type +
                           "`, expected one of `add`, `rename`, `hide`, `restore`");
  }
  auto key = text_member("key");
  if (!key) return std::unexpected(key.error());
  edit.key = std::move(*key);
  if (edit.type == BiographyEdit::Type::Add) {
    auto section = text_member("section");
    if (!section) return std::unexpected(section.error());
    // The word is wrapped as JSON again to share the reader of stored layouts. Its object form
    // cannot get this far, as text_member accepts strings only.
    auto read = biography_section_from_json(json::Json(*section));
    if (!read) return std::unexpected(read.error());
    edit.section = *read;
  }
  if (edit.type == BiographyEdit::Type::Add || edit.type == BiographyEdit::Type::Rename) {
    auto label = text_member("label");
    if (!label) return std::unexpected(label.error());
    edit.label = std::move(*label);
  }
  return edit;
}

std::expected<std::string, AppError> check_biography_label(const BiographyLayout& layout,
                                                           BiographySection section,
                                                           std::string_view key,
                                                           std::string_view label) {
  std::string trimmed(text::trim_white(label));
  // Characters are counted after trimming, not bytes: "标志性动作" is 5 characters although it takes 15
  // bytes in UTF-8.
  auto chars = text::char_count(trimmed);
  if (chars < 1 || chars > kMaxLabelChars)
    return std::unexpected(lore_error("条目名请写 1 到 12 个字"));
  // Skipping the item's own key lets a rename keep its label, and another section may use the same
  // label. The built-in or legacy motivation item is in this list, so a further action item cannot
  // be labelled "动机".
  for (const auto& item : effective_biography_items(layout))
    if (item.section == section && item.key != key && item.label == trimmed)
      return std::unexpected(lore_error("这一段已经有「" + trimmed + "」了"));
  return trimmed;
}

std::expected<BiographyLayout, AppError> apply_biography_edit(db::Connection& book,
                                                              const BiographyLayout& expected,
                                                              const BiographyEdit& edit) {
  // Begun before the load, so that no other writer can change the layout between the comparison
  // and the update.
  auto tx = db::Transaction::begin(book);
  if (!tx) return std::unexpected(std::move(tx.error()));
  auto layout = load_biography_layout(book);
  if (!layout) return std::unexpected(std::move(layout.error()));
  // The whole layout is compared, including the order of both lists, so even a different hiding
  // order counts as outdated.
  if (*layout != expected) return std::unexpected(lore_error("全书小传条目已更新，请查看后再试"));
  if (auto applied = apply_edit(*layout, edit); !applied)
    return std::unexpected(std::move(applied.error()));
  std::string stored;
  try {
    // Strict mode throws on text that is not valid UTF-8, such as a bad label, and the function
    // leaves before the update.
    stored = write_biography_layout(*layout).dump(-1, ' ', false,
                                                  json::OrderedJson::error_handler_t::strict);
  } catch (const json::OrderedJson::exception&) {
    return std::unexpected(lore_error("无法保存全书小传条目"));
  }
  if (auto r = db::execute(book, "UPDATE biography_layout SET layout=?1 WHERE id=1", stored); !r)
    return std::unexpected(std::move(r.error()));
  if (auto r = tx->commit(); !r) return std::unexpected(std::move(r.error()));
  return std::move(*layout);
}

}  // namespace quillstead::lore
