// An entry as it is shown: its fields with a current cached detail laid
// over them and the author's edits applied, an effective risk level, its wiki
// identity and how far its detail is present. Computed on every read, never
// stored.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "json/value.h"
#include "memes/db/records.h"
#include "memes/db/store.h"

namespace quillstead::memes {

inline constexpr std::string_view kEditsDoNotFit = "词条修改里有不认识的字段或格式";
inline constexpr std::string_view kEntryNotViewable = "这个词条当前不可查看";

// Risk levels 0 to 3; 3 and above count as high.
inline constexpr std::uint8_t kHighRisk = 3;

enum class DetailState : std::uint8_t { None, Ready, Failed };
std::string_view detail_state_word(DetailState state);

struct MemeView {
  std::int64_t id = 0;
  Fields shown;  // title … era as shown
  AuthorState author;
  std::uint8_t risk = 0;
  std::optional<std::string> slug;
  std::optional<Video> source_video;
  DetailState detail_state = DetailState::None;
  std::optional<std::string> detail_error;
  bool gone = false;
  bool wiki_changed = false;
};

// The cached detail counts: the entry is gone, or it comes from the wiki and
// the detail's revision is the site record's updated_at.
bool detail_is_current(const MemeEntry& entry);
DetailState detail_state_of(const MemeEntry& entry);
// The level the labels of `tags` (then the site's keywords) give; 0 for none.
std::uint8_t derived_risk(const std::vector<std::string>& tags, const SiteEntry* site);

Fields meme_base_fields(const MemeEntry& entry);
// The Meme error kEditsDoNotFit when an edit names no field or has the
// wrong type.
std::expected<Fields, AppError> apply_meme_edits(const Fields& fields,
                                                 const std::map<std::string, json::Json>& edits);
std::expected<MemeView, AppError> build_meme_view(const MemeEntry& entry);

// Visibility: 0 refuses nothing, 1 a hidden entry, 2 and above also a gone
// one; with block_high, an entry of risk kHighRisk or more is refused at any
// visibility (kEntryNotViewable).
std::expected<MemeView, AppError> load_visible_meme(db::Connection& conn, std::int64_t id,
                                                    int visibility, bool block_high);
// Store access on config_dir / "梗词库", then load_visible_meme.
std::expected<MemeView, AppError> get_meme_entry(MemeStoreSlot& slot,
                                                 const std::filesystem::path& config_dir,
                                                 std::int64_t id, int visibility, bool block_high);

// The "detailState" member, shared with the search hits.
void write_detail_state(json::OrderedJson& object, DetailState state);
// The view's 17 members, in order, added to `object`.
void write_meme_view(json::OrderedJson& object, const MemeView& view);
json::OrderedJson meme_view_json(const MemeView& view);
// The complete answer text of a command that answers the view alone.
std::string meme_view_text(const MemeView& view);

}  // namespace quillstead::memes
