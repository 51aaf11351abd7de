/*
 * Turns a stored entry into what a reader sees and then into JSON. load_visible_meme reads the
 * row, build_meme_view lays the detail and then the author's edits over the fields, and the risk
 * is derived from the tags that result, so edited tags change it. The refusal check comes last
 * because it needs that finished view. Nothing here keeps state between calls; get_meme_entry gets
 * its connection and lock from with_meme_store, while a caller of load_visible_meme brings its own
 * connection.
 */
#include "memes/db/view.h"

#include <array>
#include <mutex>

namespace quillstead::memes {

using json::Json;
using json::OrderedJson;

namespace {

struct RiskGroup {
  std::uint8_t level;
  std::array<std::string_view, 8> labels;  // empty ones end the list
};

// Highest level first: derived_risk returns at the first group that matches, so another order
// could report too low a level. A group holds at most eight labels, and the level 2 group already
// fills its places.
constexpr RiskGroup kRiskGroups[] = {
    {3, {"政治梗", "台湾地区", "历史敏感", "涉黄", "低俗", "真实人物攻击"}},
    {2, {"地狱笑话", "擦边", "地域文化", "地域黑", "刻板印象", "争议", "黑称", "阴谋论"}},
    {1, {"嘲讽", "阴阳怪气", "舔狗", "恶搞真人", "主播梗", "粉丝文化"}},
};

// Labels match anywhere inside a word, so the tag "低俗笑话" carries "低俗". Unused places of the array
// are empty strings, which find would report in every word; hence the check for them.
bool carries_label(const std::vector<std::string>& words, const RiskGroup& group) {
  for (const auto& word : words)
    for (auto label : group.labels)
      if (!label.empty() && word.find(label) != std::string::npos) return true;
  return false;
}

OrderedJson strings_json(const std::vector<std::string>& items) {
  OrderedJson out = OrderedJson::array();
  for (const auto& s : items) out.push_back(s);
  return out;
}

}  // namespace

std::string_view detail_state_word(DetailState state) {
  switch (state) {
    case DetailState::Ready:
      return "ready";
    case DetailState::Failed:
      return "failed";
    case DetailState::None:
      break;
  }
  return "none";
}

// Once an entry is gone, its cached detail counts whatever its revision, even without a site
// record.
bool detail_is_current(const MemeEntry& entry) {
  if (!entry.detail) return false;
  if (entry.gone) return true;
  return entry.site && entry.detail->revision == entry.site->updated_at;
}

// An entry without a site record has no detail to wait for and is Ready. An outdated detail does
// not count: with an error recorded it gives Failed, otherwise None.
DetailState detail_state_of(const MemeEntry& entry) {
  if (!entry.site || detail_is_current(entry)) return DetailState::Ready;
  return entry.detail_error ? DetailState::Failed : DetailState::None;
}

// Tags and keywords are compared level by level, so a keyword can outrank a tag: the tag "嘲讽" (1)
// with the site keyword "争议" (2) gives 2.
std::uint8_t derived_risk(const std::vector<std::string>& tags, const SiteEntry* site) {
  for (const auto& group : kRiskGroups) {
    if (carries_label(tags, group)) return group.level;
    if (site && carries_label(site->keywords, group)) return group.level;
  }
  return 0;
}

Fields meme_base_fields(const MemeEntry& entry) {
  Fields out = entry.fields;
  if (detail_is_current(entry)) {
    const auto& d = *entry.detail;
    // An empty detail summary leaves the stored one in place; the three sections below replace
    // theirs even when empty.
    if (!d.summary.empty()) out.summary = d.summary;
    out.origin = d.origin;
    out.usage = d.usage;
    out.other = d.other;
  }
  return out;
}

std::expected<Fields, AppError> apply_meme_edits(const Fields& fields,
                                                 const std::map<std::string, Json>& edits) {
  if (edits.empty()) return fields;
  Json object = Json(fields_json(fields));
  // An edit replaces the whole value of its key, so edited tags take the place of the list and are
  // not merged into it. A key that is no field enters the object too; refusing it is left to
  // fields_from_json.
  for (const auto& [key, value] : edits) object[key] = value;
  auto shown = fields_from_json(object);
  if (!shown) return std::unexpected(AppError::meme(std::string(kEditsDoNotFit)));
  return std::move(*shown);
}

std::expected<MemeView, AppError> build_meme_view(const MemeEntry& entry) {
  auto shown = apply_meme_edits(meme_base_fields(entry), entry.author.edits);
  if (!shown) return std::unexpected(std::move(shown.error()));
  const SiteEntry* site = entry.site ? &*entry.site : nullptr;
  MemeView view;
  view.id = entry.id;
  // A level set by the author wins, 0 included, since the test is for presence. This line must
  // stay before the move below, which takes away the tags that derived_risk reads.
  view.risk = entry.author.risk ? *entry.author.risk : derived_risk(shown->tags, site);
  view.shown = std::move(*shown);
  view.author = entry.author;
  if (site) {
    view.slug = site->slug;
    view.source_video = site->source_video;
  }
  view.detail_state = detail_state_of(entry);
  view.detail_error = entry.detail_error;
  view.gone = entry.gone;
  // Needs a recorded edited_revision that differs from the site's updated_at, and at least one
  // edit still in place.
  view.wiki_changed = site && entry.edited_revision && *entry.edited_revision != site->updated_at &&
                      !entry.author.edits.empty();
  return view;
}

std::expected<MemeView, AppError> load_visible_meme(db::Connection& conn, std::int64_t id,
                                                    int visibility, bool block_high) {
  auto entry = load_meme_row(conn, id);
  if (!entry) return std::unexpected(std::move(entry.error()));
  // Edits that do not fit fail here, before visibility is looked at, so a hidden entry can answer
  // with that error instead.
  auto view = build_meme_view(*entry);
  if (!view) return std::unexpected(std::move(view.error()));
  bool refused = (visibility >= 1 && view->author.hidden) || (visibility >= 2 && view->gone) ||
                 (block_high && view->risk >= kHighRisk);
  if (refused) return std::unexpected(AppError::meme(std::string(kEntryNotViewable)));
  return view;
}

std::expected<MemeView, AppError> get_meme_entry(MemeStoreSlot& slot,
                                                 const std::filesystem::path& config_dir,
                                                 std::int64_t id, int visibility, bool block_high) {
  return with_meme_store(slot, memes_folder(config_dir), [&](MemeStore& store) {
    return load_visible_meme(store.conn, id, visibility, block_high);
  });
}

void write_detail_state(OrderedJson& object, DetailState state) {
  object["detailState"] = detail_state_word(state);
}

void write_meme_view(OrderedJson& o, const MemeView& v) {
  o["id"] = v.id;
  o["title"] = v.shown.title;
  o["summary"] = v.shown.summary;
  o["origin"] = v.shown.origin;
  o["usage"] = v.shown.usage;
  o["other"] = v.shown.other;
  o["aliases"] = strings_json(v.shown.aliases);
  o["tags"] = strings_json(v.shown.tags);
  o["era"] = v.shown.era;
  o["author"] = author_json(v.author);
  o["risk"] = v.risk;
  // An absent optional is written as null rather than left out, so the set of members stays the
  // same for every entry.
  o["slug"] = v.slug ? OrderedJson(*v.slug) : OrderedJson(nullptr);
  o["sourceVideo"] = v.source_video ? video_json(*v.source_video) : OrderedJson(nullptr);
  write_detail_state(o, v.detail_state);
  o["detailError"] = v.detail_error ? OrderedJson(*v.detail_error) : OrderedJson(nullptr);
  o["gone"] = v.gone;
  o["wikiChanged"] = v.wiki_changed;
}

OrderedJson meme_view_json(const MemeView& view) {
  OrderedJson out = OrderedJson::object();
  write_meme_view(out, view);
  return out;
}

std::string meme_view_text(const MemeView& view) {
  return json::compact_text(meme_view_json(view));
}

}  // namespace quillstead::memes
