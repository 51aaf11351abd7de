// Helpers shared by the relation edits of the fact timeline and the relation
// pages: the relation word check, the written chapters of a draft, and the
// rewriting or creation of a pair's card relation links at a chapter. They
// run on the caller's connection, inside its transaction when it has one.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "json/writer.h"
#include "relations/links.h"
#include "relations/roster.h"
#include "relations/words.h"

namespace quillstead::commands::continuity {

inline constexpr std::string_view kLabelTooLong = "关系说法最多 48 字";
inline constexpr std::string_view kLinkChangedOnCard = "这条关系刚在人物卡里改过，请刷新后再试。";

// The word trimmed of white space; more than 48 characters is refused.
std::expected<std::string, AppError> check_relation_label(std::string_view text);

// The draft's chapters in reading order up to the last one with text.
db::Result<std::vector<std::int64_t>> written_chapter_ids(db::Connection& conn,
                                                          std::int64_t draft_id);

// "[" person "," person "]".
void write_actor_pair(json::TextWriter& w, const relations::RelationPersonRef& first,
                      const relations::RelationPersonRef& second);

struct LinkUpdateOptions {
  std::optional<std::int64_t> replaces_chapter;  // none keeps the stored one
  std::optional<std::int64_t> owner_hint;
  std::vector<std::pair<std::string, std::int64_t>> labels;  // word per link id
};

// With links: each gets the chapter and affinity, and a new word where one is
// given (its basis cleared when the word changes). Without: a new "关系" link
// between the pair's two cards.
std::expected<void, AppError> update_relation_link(
    db::Connection& conn, const relations::RelationPair& pair, std::optional<std::int64_t> chapter,
    const std::vector<relations::LinkRow>& links, std::optional<std::string_view> label,
    std::optional<relations::Affinity> affinity, const LinkUpdateOptions& options);

}  // namespace quillstead::commands::continuity
