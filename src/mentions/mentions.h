// The name matcher and the mention index: where setting cards are named in
// chapter text. The matcher knows numbered entries with names and exclude
// phrases, not cards, so other callers may feed it entries of their own.
// Three offset units meet here: the automaton works in UTF-8 bytes, the
// `mentions` table stores characters (scalar values) and the front end counts
// UTF-16 code units. Byte offsets never leave match_mentions_core.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "text/aho_corasick.h"

namespace quillstead::mentions {

struct MentionEntity {
  std::vector<std::string> names;  // for a card: its name first, then its aliases
  std::vector<std::string> excludes;
  std::int64_t entity_id = 0;
  friend bool operator==(const MentionEntity&, const MentionEntity&) = default;
};

// A half-open span; its unit is the one of the function that found it.
struct MentionHit {
  std::int64_t entity_id = 0;
  std::size_t start = 0;
  std::size_t end = 0;
  friend bool operator==(const MentionHit&, const MentionHit&) = default;
};

// The compiled matcher: immutable, shared by copies, safe to use from several
// tasks at once.
class MentionMatcher {
 public:
  struct Pattern {
    std::int64_t entity_id = 0;
    bool exclude = false;
  };
  MentionMatcher() = default;
  MentionMatcher(std::vector<Pattern> patterns, const std::vector<std::string>& texts);

  bool empty() const { return !compiled_; }
  // Pattern number = position; empty without patterns.
  const std::vector<Pattern>& patterns() const;
  const text::AhoCorasick* automaton() const { return compiled_ ? &compiled_->automaton : nullptr; }

 private:
  struct Compiled {
    std::vector<Pattern> patterns;
    text::AhoCorasick automaton;
  };
  std::shared_ptr<const Compiled> compiled_;
};

// The live cards in id order, each with its aliases and exclude phrases in
// row order. Nothing is filtered here; the builder skips short names.
std::expected<std::vector<MentionEntity>, AppError> load_mention_entities(db::Connection& conn);
// Names shorter than two characters never become patterns (a one-character
// name would light up everywhere); every non-empty exclude phrase does.
MentionMatcher build_mention_matcher(const std::vector<MentionEntity>& entities);
// The matcher over the live cards as they are now. Reading the cards costs
// little next to building the matcher, so the last matcher built is handed
// out again for as long as the cards read the same.
std::expected<std::shared_ptr<const MentionMatcher>, AppError> current_mention_matcher(
    db::Connection& conn);

// Leftmost-longest, in bytes: a name inside an exclude phrase of its own
// entry is dropped first; then at each position the longest name wins, equal
// spans go to the smaller entity id, and hits never overlap.
std::vector<MentionHit> match_mentions_core(const MentionMatcher& matcher, std::string_view text);
// The same hits in characters, as the book stores them.
std::vector<MentionHit> match_mentions(const MentionMatcher& matcher, std::string_view text);
// The same into `hits`, whose room is kept: for passes over many texts.
void match_mentions_into(const MentionMatcher& matcher, std::string_view text,
                         std::vector<MentionHit>& hits);
// The same hits in UTF-16 code units, for the front end, over the live cards
// of the book as they are now.
std::expected<std::vector<MentionHit>, AppError> match_mentions_utf16(db::Connection& conn,
                                                                      std::string_view text);

// The cards `text` names, most named first (equal counts: smaller id
// first), each once; a name and an alias count for the same card.
std::expected<std::vector<std::int64_t>, AppError> rank_mentioned_entities(db::Connection& conn,
                                                                           std::string_view text);

// Both run inside the caller's transaction and open none of their own; on a
// failure the caller rolls back, so the previous rows stay.
// A chapter's rows become exactly the hits of `matcher` over `text`.
std::expected<void, AppError> reindex_chapter_mentions(db::Connection& conn,
                                                       const MentionMatcher& matcher,
                                                       std::int64_t chapter_id,
                                                       std::string_view text);
// Every chapter row of the file, deleted chapters and other drafts included,
// indexed afresh with the live cards; then marks the index current.
std::expected<void, AppError> rebuild_mention_index(db::Connection& conn);
struct RebuildReaders {
  // Connections beside the caller's; 0: by the book's size, one per core and
  // no more than eight in all.
  std::size_t readers = 0;
  std::int64_t least_chapters = 2500;  // fewer are read on the caller's connection alone
};
// The same rows, rowids included, for a caller whose write transaction has
// changed no row since `begun` was taken, right after it began: the text and
// the stored rows are then read and compared on connections of its own
// beside the caller's, all at once, and only what differs is written on the
// caller's. Otherwise, or when a reader fails, the caller's connection does
// it all. Answers how many connections read (0: the caller's alone).
std::expected<std::size_t, AppError> rebuild_mention_index(db::Connection& conn,
                                                           const db::ChangeMark& begun,
                                                           const RebuildReaders& how = {});

// The names (name first, then aliases) and exclude phrases of cards `ids` as
// stored, deleted or not; an id without a card gives an empty entry.
std::expected<std::vector<MentionEntity>, AppError> load_card_mention_entries(
    db::Connection& conn, std::span<const std::int64_t> ids);
// After the names or exclude phrases of some cards changed: `changed` holds
// those cards as they were and as they are. A chapter whose text holds none
// of their patterns has the same hits either way, so only the chapters that
// hold one are indexed afresh with the live cards. An index not marked
// current is rebuilt whole instead.
std::expected<void, AppError> reindex_mentions_naming(db::Connection& conn,
                                                      const std::vector<MentionEntity>& changed);

}  // namespace quillstead::mentions
