// The relation links on person cards: entity_links rows in a relation field
// ("关系", or a person's "角色关系"), owned by one person's card and naming
// the other. Here they are read, found per pair and chapter together with the
// author's keyframes still waiting in relation_edits, and inserted. Card
// editing owns the other columns; this module owns label, affinity and basis.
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
#include "relations/roster.h"
#include "relations/wordings.h"
#include "relations/words.h"

namespace quillstead::relations {

// The 15 columns every relation link reader selects, in this order; the
// caller appends its own WHERE clause.
inline constexpr std::string_view kLinkSelect =
    "SELECT id, entity_id, field, target_id, label, sort, from_chapter, until_chapter,\n"
    "    timeline_color, timeline_note, moved_unimplemented, affinity, replaces_chapter, "
    "from_dirad, relation_basis FROM entity_links";

// The links of one pair in both directions, ?1 and ?2 being the two cards.
inline constexpr std::string_view kPairCondition =
    "field IN ('关系','角色关系')\n"
    "    AND ((entity_id=?1 AND target_id=?2) OR (entity_id=?2 AND target_id=?1))";

struct LinkRow {
  std::int64_t id = 0;
  std::int64_t entity_id = 0;  // the owner card
  std::string field;
  std::int64_t target_id = 0;
  std::string label;  // what the target is to the owner
  std::int64_t sort = 0;
  std::optional<std::int64_t> from_chapter;  // none: holds from the start
  std::optional<std::int64_t> until_chapter;
  std::optional<std::string> color;
  std::optional<std::string> note;
  bool moved = false;
  std::optional<Affinity> affinity;
  std::optional<std::int64_t> replaces_chapter;
  std::optional<std::int64_t> from_dirad;
  std::optional<RelationBasis> relation_basis;
  friend bool operator==(const LinkRow&, const LinkRow&) = default;
};

// A relation_edits row kept as stored, so that it can be put back exactly.
struct UnresolvedEditRow {
  std::int64_t id = 0;
  std::string actors;  // the actors JSON text, unparsed
  std::string label;
  std::optional<Affinity> affinity;
  std::optional<std::int64_t> replaces;
  std::optional<std::string> wordings;  // the wordings JSON text, unparsed
  friend bool operator==(const UnresolvedEditRow&, const UnresolvedEditRow&) = default;
};

// Everything stored about one pair at one chapter (none: the undated rows).
struct PairRowsAtChapter {
  std::optional<std::int64_t> chapter_id;
  std::vector<LinkRow> links;                 // owner id, then row id
  std::vector<UnresolvedEditRow> unresolved;  // newest first
  friend bool operator==(const PairRowsAtChapter&, const PairRowsAtChapter&) = default;
};

// One row of a statement over kLinkSelect's columns. A NULL label or an
// affinity outside the five words is a column fault.
db::Result<LinkRow> read_link_row(const db::Statement& row);
// Every row of `st`, in query order; the first fault ends the read.
db::Result<std::vector<LinkRow>> read_link_rows(db::Statement& st);

// The pair's links whose from_chapter IS `chapter`; no query at all when one
// of the two is not a card.
db::Result<std::vector<LinkRow>> find_pair_link_at_chapter(db::Connection& conn,
                                                           const RelationPair& pair,
                                                           std::optional<std::int64_t> chapter);
// The relation_edits ids at `chapter` whose actors resolve to the pair with
// `pair_key`, newest first. Actors that do not resolve belong to no pair;
// a malformed actors text fails the lookup.
db::Result<std::vector<std::int64_t>> find_pair_edit_at_chapter(
    db::Connection& conn, const PersonRoster& roster, std::string_view pair_key,
    std::optional<std::int64_t> chapter);
// The rows of `ids`, in that order; a missing id is the no-row fault.
db::Result<std::vector<UnresolvedEditRow>> load_edit_rows(db::Connection& conn,
                                                          const std::vector<std::int64_t>& ids);
db::Result<PairRowsAtChapter> capture_pair_rows(db::Connection& conn, const PersonRoster& roster,
                                                const RelationPair& pair,
                                                std::optional<std::int64_t> chapter);

// (owner, other) of a new link between two cards: the owner of the pair's
// newest link at any chapter, else the preferred card when `prefer`, else
// the card named in more live chapters (ties: the smaller id).
db::Result<std::pair<std::int64_t, std::int64_t>> choose_link_owner(db::Connection& conn,
                                                                    std::int64_t first,
                                                                    std::int64_t second,
                                                                    bool prefer,
                                                                    std::int64_t preferred);

// A new "关系" link, last among all links of the owner card.
db::Result<void> insert_relation_link(db::Connection& conn, std::int64_t owner, std::int64_t target,
                                      std::optional<std::int64_t> from_chapter,
                                      std::string_view label, std::optional<Affinity> affinity,
                                      std::optional<std::int64_t> replaces_chapter,
                                      std::optional<RelationBasis> basis);

}  // namespace quillstead::relations
