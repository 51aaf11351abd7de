#include "lore/biography.h"

#include <algorithm>
#include <filesystem>

#include "json/parse.h"

namespace quillstead::lore {

namespace {

constexpr std::array<std::string_view, 4> kSectionTexts = {"external", "internal", "action",
                                                           "change"};

std::optional<std::string> read_extra(const json::Json& v, Biography& out) {
  if (!v.is_object()) return "extra 应是对象";
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (!it.value().is_string()) return "extra 的值应是文字";
    out.extra[it.key()] = it.value().get<std::string>();
  }
  return std::nullopt;
}

std::optional<std::string> read_text(const json::Json& v, std::string& out, std::string_view key) {
  if (!v.is_string()) return std::string(key) + " 应是文字";
  out = v.get<std::string>();
  return std::nullopt;
}

}  // namespace

std::expected<Biography, std::string> deserialize_biography(const json::Json& value) {
  Biography out;
  if (value.is_array()) {
    if (value.size() > kBiographyKeys.size() + 1) return std::unexpected("人物小传的项目太多");
    for (std::size_t i = 0; i < value.size(); ++i) {
      auto problem = i < kBiographyKeys.size()
                         ? read_text(value[i], out.texts[i], kBiographyKeys[i])
                         : read_extra(value[i], out);
      if (problem) return std::unexpected(std::move(*problem));
    }
    return out;
  }
  if (!value.is_object()) return std::unexpected("人物小传应是对象");
  for (std::size_t i = 0; i < kBiographyKeys.size(); ++i) {
    auto it = value.find(kBiographyKeys[i]);
    if (it == value.end()) continue;
    if (auto problem = read_text(*it, out.texts[i], kBiographyKeys[i]))
      return std::unexpected(std::move(*problem));
  }
  if (auto it = value.find("extra"); it != value.end())
    if (auto problem = read_extra(*it, out)) return std::unexpected(std::move(*problem));
  return out;
}

json::OrderedJson serialize_biography(const Biography& biography) {
  json::OrderedJson out = json::OrderedJson::object();
  for (std::size_t i = 0; i < kBiographyKeys.size(); ++i)
    out[std::string(kBiographyKeys[i])] = biography.texts[i];
  if (!biography.extra.empty()) {
    json::OrderedJson extra = json::OrderedJson::object();
    for (const auto& [k, v] : biography.extra) extra[k] = v;
    out["extra"] = std::move(extra);
  }
  return out;
}

std::expected<std::string, AppError> biography_text(const Biography& biography) {
  try {
    return serialize_biography(biography).dump(-1, ' ', false, json::Json::error_handler_t::strict);
  } catch (const json::OrderedJson::exception&) {
    return std::unexpected(AppError::script("无法保存人物小传"));
  }
}

std::expected<void, AppError> save_biography(db::Connection& conn, std::int64_t entity_id,
                                             const Biography& biography) {
  auto text = biography_text(biography);
  if (!text) return std::unexpected(std::move(text.error()));
  return db::execute(conn, "UPDATE entities SET biography_json=?2 WHERE id=?1 AND type='person'",
                     entity_id, *text);
}

std::expected<std::optional<Biography>, AppError> load_biography(db::Connection& conn,
                                                                 std::int64_t entity_id) {
  auto stored = db::query_value<std::optional<std::string>>(
      conn, "SELECT biography_json FROM entities WHERE id=?1", entity_id);
  if (!stored) return std::unexpected(std::move(stored.error()));
  if (!*stored) return std::unexpected(AppError::entity_not_found());
  if (!**stored) return std::optional<Biography>{};
  auto parsed = json::parse_strict(***stored);
  if (!parsed) return std::unexpected(AppError::script("无法读取人物小传"));
  auto bio = deserialize_biography(*parsed);
  if (!bio) return std::unexpected(AppError::script("无法读取人物小传"));
  return std::optional<Biography>(std::move(*bio));
}

std::expected<BiographyLayout, std::string> parse_biography_layout(const json::Json& value) {
  if (!value.is_object()) return std::unexpected("小传条目应是对象");
  BiographyLayout out;
  if (auto it = value.find("hidden"); it != value.end()) {
    if (!it->is_array()) return std::unexpected("hidden 应是数组");
    for (const auto& k : *it) {
      if (!k.is_string()) return std::unexpected("hidden 的项目应是文字");
      out.hidden.push_back(k.get<std::string>());
    }
  }
  if (auto it = value.find("custom"); it != value.end()) {
    if (!it->is_array()) return std::unexpected("custom 应是数组");
    for (const auto& c : *it) {
      if (!c.is_object()) return std::unexpected("custom 的项目应是对象");
      auto key = c.find("key");
      auto section = c.find("section");
      auto label = c.find("label");
      if (key == c.end() || section == c.end() || label == c.end() || !key->is_string() ||
          !section->is_string() || !label->is_string())
        return std::unexpected("custom 的项目缺少 key、section 或 label");
      CustomItem item{key->get<std::string>(), BiographySection::External,
                      label->get<std::string>()};
      auto s = section->get<std::string>();
      auto pos = std::find(kSectionTexts.begin(), kSectionTexts.end(), s);
      if (pos == kSectionTexts.end()) return std::unexpected("不认识的小传分区：" + s);
      item.section = static_cast<BiographySection>(pos - kSectionTexts.begin());
      out.custom.push_back(std::move(item));
    }
  }
  return out;
}

json::OrderedJson write_biography_layout(const BiographyLayout& layout) {
  json::OrderedJson custom = json::OrderedJson::array();
  for (const auto& c : layout.custom)
    custom.push_back({{"key", c.key},
                      {"section", kSectionTexts[static_cast<std::size_t>(c.section)]},
                      {"label", c.label}});
  json::OrderedJson out = json::OrderedJson::object();
  out["hidden"] = layout.hidden;
  out["custom"] = std::move(custom);
  return out;
}

std::expected<BiographyLayout, AppError> load_biography_layout(db::Connection& conn) {
  auto stored = db::query_text(conn, "SELECT layout FROM biography_layout WHERE id=1");
  if (!stored) return std::unexpected(std::move(stored.error()));
  if (!*stored) return std::unexpected(AppError::lore("无法读取全书小传条目"));
  auto parsed = json::parse_strict(**stored);
  if (!parsed) return std::unexpected(AppError::lore("无法读取全书小传条目"));
  auto layout = parse_biography_layout(*parsed);
  if (!layout) return std::unexpected(AppError::lore("无法读取全书小传条目"));
  return std::move(*layout);
}

std::expected<BiographyLayout, AppError> load_biography_catalog(db::Connection& conn) {
  auto has_catalog = db::exists(
      conn, "SELECT 1 FROM temp.sqlite_master WHERE type='table' AND name='biography_catalog'");
  if (!has_catalog) return std::unexpected(std::move(has_catalog.error()));
  if (!*has_catalog) return load_biography_layout(conn);
  auto path = db::query_text(conn, "SELECT path FROM temp.biography_catalog");
  if (!path) return std::unexpected(std::move(path.error()));
  if (!*path) return load_biography_layout(conn);
  auto book = db::Connection::open(std::filesystem::path(**path), db::Connection::Mode::ReadOnly);
  if (!book) return std::unexpected(std::move(book.error()));
  return load_biography_layout(*book);
}

}  // namespace quillstead::lore
