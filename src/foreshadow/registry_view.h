// The registry as the author sees it: every registered passage with its live
// state in the current chapter texts, the clue groups with their due dates,
// the reveals and the clue–reveal links. Read afresh on every call; reading
// never writes to the book.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "foreshadow/anchors.h"
#include "foreshadow/due.h"
#include "json/value.h"
#include "json/writer.h"

namespace quillstead::foreshadow {

enum class AnchorLiveState { Normal, Changed, Deleted };

std::string_view live_state_name(AnchorLiveState state);

// The live state of an anchor. `current` is its located passage; `chapter_text`
// the current text of its chapter when that chapter is present and live.
AnchorLiveState anchor_live_state(const AnchorRow& anchor,
                                  const std::optional<LocatedQuote>& current,
                                  const std::optional<std::string_view>& chapter_text);

// What the view shows for an anchor that was not located: the registered
// chapter with the passage as the last edit left it, or as registered.
LocatedQuote displayed_passage(const AnchorRow& anchor);

struct AnchorView {
  std::int64_t id = 0;
  std::int64_t chapter_id = 0;  // the registered chapter
  // The shown passage: located when `live`, else displayed_passage.
  LocatedQuote shown;
  bool live = false;
  AnchorLiveState state = AnchorLiveState::Deleted;
  std::string registered_quote;
  bool registered_unique = false;
  bool chapter_deleted = false;
  std::optional<LocatedQuote> found_passage;        // whole-book view only
  std::optional<std::int64_t> reselect_chapter_id;  // whole-book view only
  bool clue = false;
  bool reveal = false;
};

struct ClueView {
  std::int64_t id = 0;  // the group head
  std::int64_t anchor_id = 0;
  std::vector<std::int64_t> anchor_ids;  // head's passage first, then members by id
  DueDate date;                          // the head clue's, as stored
};

struct RevealView {
  std::int64_t id = 0;
  std::string title;
  std::string kind;
  std::optional<std::int64_t> anchor_id;
};

struct LinkView {
  std::int64_t clue_id = 0;
  std::int64_t reveal_id = 0;
  std::string kind;
  std::string reason;
  bool live = false;  // a live clue passage stands before the live reveal passage
};

struct RegistryView {
  std::string session;              // left empty by load_registry_view
  std::vector<AnchorView> anchors;  // in reading order of the shown passages
  std::vector<ClueView> clues;      // by group id
  std::vector<RevealView> reveals;  // by id
  std::vector<LinkView> links;      // by clue id, then reveal id
};

// The whole registry, or with `chapter` what has a passage in that chapter,
// what is linked to it, and every passage of those. Anchors whose chapter
// belongs to a deleted draft are left out. Runs in one read transaction of
// its own, or in the caller's when one is open; fails only with a database
// failure.
std::expected<RegistryView, AppError> load_registry_view(db::Connection& conn,
                                                         std::optional<std::int64_t> chapter);

// {chapterId, chapterTitle, quote, start, end}.
json::OrderedJson anchor_passage_json(const LocatedQuote& passage);
void write_anchor_passage(json::TextWriter& out, const LocatedQuote& passage);
// {session, anchors, clues, reveals, links}, keys in their declared order;
// foundPassage and reselectChapterId only when present.
void write_registry_view(json::TextWriter& out, const RegistryView& view);
std::string serialize_anchor_passage(const LocatedQuote& passage);
std::string serialize_registry_view(const RegistryView& view);

}  // namespace quillstead::foreshadow
