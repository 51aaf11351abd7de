/*
 * Carries out the author's decisions on relation evidence drawn from chapters: recording a summary
 * on a person's card, adopting a batch of pending items, and reviewing a single item. Each command
 * reads its arguments first and then does its database work in one transaction, so an early
 * failure return leaves nothing committed. Page ids are turned into row ids through the book's
 * registries. Single and batch adoption meet in write_evidence_change, which writes card links
 * when both people have cards and a relation_edits row otherwise. Decisions are set on the loaded
 * row's review in memory and reach the database through apply_observation_decisions.
 */
#include "commands/relations/relation_evidence_commands.h"

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "commands/relations/relation_args.h"
#include "json/args.h"
#include "lib/record_arg.h"
#include "lore/card_links.h"
#include "lore/card_reader.h"
#include "relations/baseline.h"
#include "relations/evidence.h"
#include "relations/fold.h"
#include "relations/labels.h"
#include "relations/links.h"
#include "relations/observations.h"
#include "relations/review.h"
#include "relations/roster.h"
#include "relations/state.h"
#include "relations/storage/quotes.h"
#include "relations/storage/relation_writes.h"
#include "relations/storage/scan_chapters.h"
#include "relations/wordings.h"
#include "session/book_access.h"
#include "text/utf8.h"
#include "work/drafts.h"

namespace quillstead::commands {

namespace {

using lib::CommandContext;
using lib::CommandResult;
using relations::ObservationRow;
using relations::Payload;
using relations::RelationConflict;
using relations::RelationCorrection;
using relations::Review;

constexpr std::string_view kEvidenceGone = "这条角色关系已变化，请重新查看";
constexpr std::string_view kSummaryLength = "请填写 1 到 48 字的关系说明";
constexpr std::string_view kWordingTooLong = "关系说法最多 48 字";
constexpr std::string_view kAuthorRelationThere =
    "这一章已有作者设置的关系，请在人物卡或关系页编辑。";
constexpr std::string_view kCheckBeforeRecording = "请核对关系和原句后再记入人物卡";
constexpr std::string_view kCardsFirst = "请先确认双方的人物卡，再把概括记入其中一方";
constexpr std::string_view kSummaryAtChapter = "人物卡已有这一章的关系概括，可以在人物卡中编辑";
constexpr std::string_view kSummaryUndated = "人物卡已有未注明起始章的关系概括，可以在人物卡中编辑";
constexpr std::string_view kAutomatic = "请先核对现在的值与依据，再处理冲突。";
constexpr std::string_view kIgnoredByAuthor = "作者已忽略这条关系";
constexpr std::string_view kQuoteChanged = "这条关系的原句已变化，请重新核对。";
constexpr std::string_view kCheckJudgement = "请先核对这条判断再采用。";
constexpr std::string_view kConflictChanged = "这条冲突已变化，请重新核对。";
// This text and the next are compared with the reason held in the evidence, so rewording either
// one changes which rows is_optional_evidence recognises.
constexpr std::string_view kStateUnverified = "这处关系状态的原文依据还需要核对";
constexpr std::string_view kActorsByReference = "引文通过附近的称呼或指代判断人物，请核对双方身份";

// Makes a refusal meant for the author. The kind matters: batch adoption turns a Lore error into a
// skipped item, while other kinds end the whole batch.
std::unexpected<AppError> lore(std::string_view text) {
  return std::unexpected(AppError::lore(std::string(text)));
}

std::string trimmed(std::string_view text) { return std::string(text::trim_white(text)); }

// An absent basis equals neither value and so gives false, as does Action.
bool is_state_or_inferred(std::optional<relations::EvidenceBasis> b) {
  return b == relations::EvidenceBasis::State || b == relations::EvidenceBasis::Inferred;
}

// The evidence states something worth adopting.
bool states_relation(const Payload& p) {
  // An identity or an affinity is enough by itself; otherwise the overview has to be State or
  // Inferred. An interaction with an Action overview and no affinity therefore gives false.
  return p.change.kind == relations::RelationKind::Identity || p.affinity ||
         is_state_or_inferred(p.overview);
}

// ---------------------------------------------------------------------------
// The evidence and its tests.

struct LoadedEvidence {
  // The review inside this copy is edited in place by adopt, resolve_conflict and
  // relations_review, and then stored from here.
  ObservationRow row;
  std::string text;  // its chapter's current text
};

// The join with live_chapters makes a row whose chapter is not listed there look the same as a row
// that does not exist, and both end in kEvidenceGone. The chapter text is the ninth column, read
// by index 8, so a column added before it shifts that index.
std::expected<LoadedEvidence, AppError> load_observation_with_text(db::Connection& conn,
                                                                   std::int64_t row_id) {
  auto found = db::query_one(
      conn,
      "SELECT o.id, o.chapter_id, o.source_hash, o.start_offset, o.quote, o.payload, "
      "o.decision, o.observed, c.content FROM relation_observations o\n"
      "             JOIN live_chapters c ON c.id = o.chapter_id\n"
      "             WHERE o.id = ?1",
      [](const db::Statement& r) -> db::Result<LoadedEvidence> {
        auto row = relations::read_observation_row(r);
        if (!row) return std::unexpected(std::move(row.error()));
        return LoadedEvidence{std::move(*row), r.text(8)};
      },
      row_id);
  if (!found) return std::unexpected(std::move(found.error()));
  if (!*found) return std::unexpected(AppError::ai(std::string(kEvidenceGone)));
  return std::move(**found);
}

// Hashes the text as it stands now on each call. The batch command calls the locator directly
// instead, because its scan chapters already carry a hash.
bool quote_found(const ObservationRow& row, std::string_view text) {
  return relations::locate_observation_quote(row, text, relations::chapter_source_hash(text))
      .has_value();
}

// Whether the previous-chapter basis of the evidence still holds (true
// without one).
std::expected<bool, AppError> basis_holds(db::Connection& conn, const ObservationRow& row) {
  const auto& previous = row.payload.previous_evidence;
  if (!previous) return true;
  return relations::chapter_text_and_hash(conn, previous->chapter_id, previous->source_hash,
                                          row.chapter_id);
}

// Picks out weak evidence of a plain interaction. Besides one of the two reasons, the overview
// must be Action and nothing stronger may be present: with an affinity, contact kind, revelation
// or identity label the answer is false.
bool is_optional_evidence(const Payload& p, std::string_view reason) {
  return (reason == kStateUnverified || reason == kActorsByReference) &&
         p.change.kind == relations::RelationKind::Interaction &&
         p.overview == relations::EvidenceBasis::Action && !p.affinity && !p.contact_kind &&
         !p.revelation && !relations::is_identity_label(p.change.label) &&
         (!p.relation_key || !relations::is_identity_label(*p.relation_key));
}

// Any earlier decision takes a row off offer, whether ignored, corrected, adopted, written
// automatically or settled as a kept conflict. The quote and the previous-chapter basis are not
// looked at here, so callers have to test those themselves.
bool is_adoption_offer(const ObservationRow& row) {
  const auto& p = row.payload;
  const auto& r = row.review;
  return p.suggest_adoption && !r.ignored && !r.correction && !r.adopted && !r.auto_written &&
         !r.kept_conflict && row.observed && !p.revelation && states_relation(p);
}

// ---------------------------------------------------------------------------
// Writing what a change states.

template <class T, class Get>
std::optional<T> first_set(const std::vector<relations::LinkRow>& links, Get get) {
  // The order of the links decides: if their replaced chapters are unset, 7 and 9, the result is
  // 7.
  for (const auto& l : links)
    if (auto v = get(l)) return v;
  return std::nullopt;
}

// Writes the relation that `change` states into the pair's card links, or
// into an author keyframe when a person has no card. `authored`: the author
// made the change. A Lore failure has written nothing.
std::expected<void, AppError> write_evidence_change(db::Connection& conn,
                                                    const relations::PersonRoster& roster,
                                                    const ObservationRow& evidence,
                                                    RelationCorrection change, bool authored) {
  // Without wordings the label needs 1 to 48 characters after trimming. With wordings the from
  // side's text doubles as the label and may be empty, so just the upper bound is tested on it.
  // Characters are counted, not bytes: 48 common Chinese characters pass although they take 144
  // bytes in UTF-8.
  std::string label;
  if (!change.wordings) {
    label = trimmed(change.label);
    const auto n = text::char_count(label);
    if (n < 1 || n > 48) return lore(kSummaryLength);
  } else {
    change.wordings->from.label = trimmed(change.wordings->from.label);
    change.wordings->to.label = trimmed(change.wordings->to.label);
    label = change.wordings->from.label;
    if (text::char_count(label) > 48) return lore(kWordingTooLong);
  }
  auto persons = relations::resolve_observation_actors(roster, change);
  if (!persons) return std::unexpected(AppError::lore(std::move(persons.error())));
  const auto& [from, to] = *persons;
  const auto pair = relations::make_relation_pair(from, to);
  // A recalled relation did not begin in the chapter that mentions it, so it is stored without a
  // chapter. Evidence of any other time kind in chapter 12 is stored at 12.
  std::optional<std::int64_t> chapter;
  if (evidence.payload.time_kind != relations::TimeKind::Recalled) chapter = evidence.chapter_id;

  const auto& own = evidence.payload.change;
  // Decides whether an author's change may still take the evidence's affinity. It must have
  // wordings and keep the evidence's kind, direction and two people in the same order. Swapping
  // the two people breaks the key comparison, and the evidence's affinity is then dropped.
  bool own_reading = false;
  if (change.wordings && change.kind == own.kind && change.direction == own.direction) {
    auto own_persons = relations::resolve_observation_actors(roster, own);
    own_reading =
        own_persons && (*own_persons)[0].key == from.key && (*own_persons)[1].key == to.key;
  }
  std::optional<relations::Affinity> affinity;
  if (!authored || own_reading) affinity = evidence.payload.affinity;

  // Both people have cards, so the relation belongs in entity_links. Values already on the pair's
  // links at this chapter come first: the evidence's affinity is used when no link holds one, and
  // a replaced chapter is carried over from the links.
  if (from.entity_id && to.entity_id) {
    auto links = relations::find_pair_link_at_chapter(conn, pair, chapter);
    if (!links) return std::unexpected(std::move(links.error()));
    const auto link_affinity =
        first_set<relations::Affinity>(*links, [](const auto& l) { return l.affinity; });
    const auto replaces =
        first_set<std::int64_t>(*links, [](const auto& l) { return l.replaces_chapter; });
    if (!change.wordings) {
      const relations::LinkRow* target = nullptr;
      // A Forward relation can only sit on a link owned by the from person. For other directions
      // the first link of either person will do.
      for (const auto& l : *links)
        if (!target && (change.direction != relations::RelationDirection::Forward ||
                        l.entity_id == *from.entity_id))
          target = &l;
      if (target) {
        // An equal label needs no write and still counts as success, so the caller goes on to mark
        // the row adopted. A different label that is already filled in is left alone and refused.
        // An empty one is filled in place, keeping the link's other values.
        if (target->label == label) return {};
        if (!target->label.empty()) return lore(kAuthorRelationThere);
        return db::execute(conn, "UPDATE entity_links SET label=?1 WHERE id=?2", label, target->id);
      }
      return relations::insert_relation_link(conn, *from.entity_id, *to.entity_id, chapter, label,
                                             link_affinity ? link_affinity : affinity, replaces,
                                             std::nullopt);
    }
    // Tests one person's own links against the wording meant for that side. Empty or equal labels
    // do not block. An empty offered wording against a filled label counts as taken, so existing
    // text is not blanked.
    const auto side_taken = [&](std::int64_t owner, const std::string& wording) {
      for (const auto& l : *links) {
        if (l.entity_id != owner) continue;
        const auto held = text::trim_white(l.label);
        if (!held.empty() && held != wording) return true;
      }
      return false;
    };
    // Both sides are tested before anything is written, so a refusal on one side cannot leave the
    // other half changed.
    if (side_taken(*from.entity_id, change.wordings->from.label) ||
        side_taken(*to.entity_id, change.wordings->to.label))
      return lore(kAuthorRelationThere);
    return relations::update_link_from_edit(conn, *from.entity_id, *to.entity_id, chapter,
                                            *change.wordings, *links,
                                            link_affinity ? link_affinity : affinity, replaces);
  }

  // At least one person has no card, so the relation is kept as a keyframe in relation_edits. An
  // existing row for the pair at this chapter is not altered: an equal label counts as done and
  // any other label is refused.
  auto ids = relations::find_pair_edit_at_chapter(conn, roster, pair.key, chapter);
  if (!ids) return std::unexpected(std::move(ids.error()));
  if (!ids->empty()) {
    auto held = db::query_text(conn, "SELECT label FROM relation_edits WHERE id=?1", ids->front());
    if (!held) return std::unexpected(std::move(held.error()));
    if (*held && **held == label) return {};
    return lore(kAuthorRelationThere);
  }
  // The actors are stored as the change names them, from first and then to, without entity ids
  // being required.
  auto actors = relations::relation_actors_json({change.from, change.to});
  if (!actors) return std::unexpected(std::move(actors.error()));
  std::optional<std::string> wordings;
  if (change.wordings) {
    auto text = relations::write_relation_wordings_json(*change.wordings);
    if (!text) return std::unexpected(std::move(text.error()));
    wordings = std::move(*text);
  }
  return db::execute(conn,
                     "INSERT INTO relation_edits(actors,chapter_id,label,affinity,wordings) "
                     "VALUES(?1,?2,?3,?4,?5)",
                     *actors, chapter, label, relations_page::affinity_text(affinity), wordings);
}

// ---------------------------------------------------------------------------
// relations_record

CommandResult relations_record(CommandContext& ctx) {
  // Adds the author's summary to the card of one of the two people. The evidence row's review is
  // only read here: recording a summary does not mark the evidence adopted.
  auto args = session::read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto evidence_id = json::required_arg<std::int64_t>(ctx.args, ctx.name, "evidenceId");
  if (!evidence_id) return lib::fail_text(evidence_id.error());
  auto person_id = json::required_arg<std::int64_t>(ctx.args, ctx.name, "personId");
  if (!person_id) return lib::fail_text(person_id.error());
  auto label_arg = json::required_arg<std::string>(ctx.args, ctx.name, "label");
  if (!label_arg) return lib::fail_text(label_arg.error());
  return session::on_checked_book(ctx, *args, [&](work::OpenBook& book) -> CommandResult {
    auto row_id = relations_page::registered_evidence(book, *evidence_id);
    if (!row_id) return lib::fail(row_id.error());
    auto label = relations_page::trimmed_within(*label_arg, 1, 48);
    if (!label) return lib::fail(AppError::lore(std::string(kSummaryLength)));

    // Opened before the checks, so that the insert rests on the same data the checks have seen.
    auto tx = db::Transaction::begin(book.conn);
    if (!tx) return lib::fail(tx.error());
    auto loaded = load_observation_with_text(book.conn, *row_id);
    if (!loaded) return lib::fail(loaded.error());
    const auto& row = loaded->row;
    const auto& p = row.payload;
    const auto& r = row.review;
    const auto refuse = [] {
      return lib::fail(AppError::lore(std::string(kCheckBeforeRecording)));
    };
    if (r.ignored) return refuse();
    // A correction answers the doubts marked on the evidence, so they refuse the call only without
    // one. Adoption also stores a correction, which may be just a copy of the evidence's own
    // reading, hence the further test below for a negative reading that was adopted.
    if (!r.correction && (p.negative_needs_review || p.uncertain_reason)) return refuse();
    if (p.negative_needs_review && r.correction && r.adopted) return refuse();
    // The previous chapter matters while the relation rests on an uncorrected or adopted reading.
    // A correction that is not adopted stands by itself, and the basis is then not looked up.
    if (p.previous_evidence && (!r.correction || r.adopted)) {
      auto holds = basis_holds(book.conn, row);
      if (!holds) return lib::fail(holds.error());
      if (!*holds) return refuse();
    }
    if (!quote_found(row, loaded->text)) return refuse();

    auto roster = relations::load_person_roster(book.conn, false);
    if (!roster) return lib::fail(roster.error());
    // The people are taken from the correction where there is one, since the author may have
    // changed who the relation is about.
    const RelationCorrection& effective = r.correction ? *r.correction : p.change;
    auto persons = relations::resolve_observation_actors(**roster, effective);
    if (!persons) return lib::fail(AppError::lore(std::move(persons.error())));
    const auto& [a, b] = *persons;
    // A card link needs a card at both ends, and the chosen card must belong to one of these two
    // people.
    if (!a.entity_id || !b.entity_id || (*person_id != *a.entity_id && *person_id != *b.entity_id))
      return lib::fail(AppError::lore(std::string(kCardsFirst)));
    // The link points at the other person: with cards 3 and 8, a personId of 8 gives target 3.
    const std::int64_t target = *person_id == *a.entity_id ? *b.entity_id : *a.entity_id;
    auto allowed = lore::link_target_allowed(book.conn, *person_id, "person", "关系", target);
    if (!allowed) return lib::fail(allowed.error());
    if (!*allowed) return lib::fail(AppError::entity_not_found());
    std::optional<std::int64_t> from_chapter;
    if (p.time_kind != relations::TimeKind::Recalled) from_chapter = row.chapter_id;

    // An equal summary that is undated, or dated to this very chapter, already covers the new one,
    // so nothing is inserted and the card is returned as it stands. When from_chapter is NULL the
    // equality is not true for any row, which leaves just the undated rows to match.
    auto there = db::query_int64(book.conn,
                                 "SELECT EXISTS(SELECT 1 FROM entity_links WHERE entity_id = ?1 "
                                 "AND field = ?2\n             AND target_id = ?3 AND label = ?4 "
                                 "AND (from_chapter IS NULL OR from_chapter = ?5))",
                                 *person_id, "关系", target, *label, from_chapter);
    if (!there) return lib::fail(there.error());
    if (!(*there && **there)) {
      // IS is used because it matches NULL with NULL, so an undated summary finds another undated
      // one. Equal labels were dealt with above, so a hit here has different text, and the author
      // is sent to the card rather than given a second summary for the same time.
      auto other = db::query_int64(book.conn,
                                   "SELECT id FROM entity_links WHERE entity_id = ?1 AND field = "
                                   "?2\n                 AND target_id = ?3 AND from_chapter IS "
                                   "?4 LIMIT 1",
                                   *person_id, "关系", target, from_chapter);
      if (!other) return lib::fail(other.error());
      if (*other)
        return lib::fail(
            AppError::lore(std::string(from_chapter ? kSummaryAtChapter : kSummaryUndated)));
      // The new link goes last on the card: sorts of 0, 1 and 4 give 5, and a card without links
      // starts at 0.
      if (auto w = db::execute(book.conn,
                               "INSERT INTO entity_links(entity_id, field, target_id, label, "
                               "sort, from_chapter)\n             VALUES (?1, ?2, ?3, ?4,\n"
                               "               (SELECT COALESCE(MAX(sort) + 1, 0) FROM "
                               "entity_links WHERE entity_id = ?1), ?5)",
                               *person_id, "关系", target, *label, from_chapter);
          !w)
        return lib::fail(w.error());
    }
    // Loaded before the commit, so a card that cannot be read back leaves the new link
    // uncommitted.
    auto card = lore::load_entity_card(book.conn, *person_id, false);
    if (!card) return lib::fail(card.error());
    if (auto c = tx->commit(); !c) return lib::fail(c.error());
    return lore::serialize_entity_card(*card);
  });
}

// ---------------------------------------------------------------------------
// relations_adopt_pending

struct Outcome {
  // The id as the page sent it, not the row id, so the page can match each result to its own list.
  std::int64_t evidence_id = 0;
  std::optional<std::string> skipped;  // the reason
};

CommandResult relations_adopt_pending(CommandContext& ctx) {
  auto args = session::read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto ids = json::required_arg<std::vector<std::int64_t>>(ctx.args, ctx.name, "evidenceIds");
  if (!ids) return lib::fail_text(ids.error());
  std::vector<Outcome> outcomes;
  auto checked = session::on_checked_book(ctx, *args, [&](work::OpenBook& book) -> CommandResult {
    // An empty request needs no transaction. The outcomes stay empty and the answer is an empty
    // array.
    if (ids->empty()) return lib::Answer();
    const auto& registry = book.relation_registries.pending;
    std::vector<const relations::AdoptionDraft*> entries;
    // Each row and chapter once, however often the page repeats an id.
    std::set<std::int64_t> row_set;
    std::set<std::int64_t> chapter_set;
    // entries runs parallel to ids, with null for an id the registry does not know, so one index
    // serves both in the loop below. Unknown ids add nothing to the row and chapter sets.
    for (auto id : *ids) {
      auto it = registry.find(id);
      entries.push_back(it == registry.end() ? nullptr : &it->second);
      if (it != registry.end()) {
        row_set.insert(it->second.row_id);
        chapter_set.insert(it->second.chapter_id);
      }
    }
    const std::vector<std::int64_t> row_ids(row_set.begin(), row_set.end());
    const std::vector<std::int64_t> chapter_ids(chapter_set.begin(), chapter_set.end());
    auto tx = db::Transaction::begin(book.conn);
    if (!tx) return lib::fail(tx.error());
    auto roster = relations::load_person_roster(book.conn, false);
    if (!roster) return lib::fail(roster.error());
    auto rows =
        relations::load_relation_observations(book.conn, relations::ObservationKey::Id, row_ids);
    if (!rows) return lib::fail(rows.error());
    // Holds pointers into rows, so a review changed through them stays changed for later ids in
    // the same batch. rows must not grow or be moved while they are in use.
    std::unordered_map<std::int64_t, ObservationRow*> row_of;
    for (auto& r : *rows) row_of.emplace(r.id, &r);
    // The chapter filter is passed as JSON text, such as [4,9].
    json::TextWriter list;
    list.begin_array();
    for (auto c : chapter_ids) list.integer(c);
    list.end_array();
    auto chapters = relations::load_scan_chapters(book.conn, 1, std::string(list.text()));
    if (!chapters) return lib::fail(chapters.error());
    std::unordered_map<std::int64_t, const relations::ScanChapter*> chapter_of;
    for (const auto& c : *chapters) chapter_of.emplace(c.id, &c);

    std::unordered_set<std::int64_t> seen;
    for (std::size_t i = 0; i < ids->size(); ++i) {
      const auto id = (*ids)[i];
      const auto skip = [&](std::string_view reason) {
        outcomes.push_back({id, std::string(reason)});
      };
      // Compares page ids only. Two different ids that lead to the same row pass here, and the
      // second is stopped by the review the first one set.
      if (!seen.insert(id).second) {
        skip("本次重复提交了这条关系");
        continue;
      }
      const auto* entry = entries[i];
      auto row_it = entry ? row_of.find(entry->row_id) : row_of.end();
      auto chapter_it = entry ? chapter_of.find(entry->chapter_id) : chapter_of.end();
      if (!entry || row_it == row_of.end() || chapter_it == chapter_of.end()) {
        skip("这条待核对关系已变化，请重新查看");
        continue;
      }
      ObservationRow& row = *row_it->second;
      const auto& chapter = *chapter_it->second;
      const auto& p = row.payload;
      const auto& r = row.review;
      bool basis = true;
      // A database failure here ends the whole batch. A basis that no longer holds skips just this
      // item, and not until the reasons below have had their turn, so the page is given the more
      // direct reason first.
      if (p.previous_evidence && (!r.correction || r.adopted)) {
        auto holds = basis_holds(book.conn, row);
        if (!holds) return lib::fail(holds.error());
        basis = *holds;
      }
      if (p.automatic) {
        skip(kAutomatic);
        continue;
      }
      if (r.ignored) {
        skip(kIgnoredByAuthor);
        continue;
      }
      // Batch adoption takes undecided rows only. A row adopted earlier in this same loop is also
      // caught here, because its review was updated in memory.
      if (r.correction || r.adopted || r.auto_written || r.kept_conflict) {
        skip("这条关系已有人工决定");
        continue;
      }
      // Compares the stored row with the draft registered for the page. A difference in chapter,
      // quote or payload means the author would be adopting something other than what was listed.
      if (!row.observed || row.id != entry->row_id || row.chapter_id != entry->chapter_id ||
          row.quote != entry->quote || !(entry->payload == p)) {
        skip("这条待核对关系已变化，请重新查看");
        continue;
      }
      if (chapter.ignored) {
        skip("这条关系所在章节不参与整理");
        continue;
      }
      if (p.negative_needs_review) {
        skip("新版整理未确认这项关系判断，请核对原句");
        continue;
      }
      // A blank quote is ruled out first, as it cannot point to a place in the chapter.
      if (text::is_blank(row.quote) ||
          !relations::locate_observation_quote(row, chapter.content, chapter.source_hash)) {
        skip("原句已改动或位置待核对");
        continue;
      }
      if (!basis) {
        skip("关联的上一章依据已变化，请核对这条关系");
        continue;
      }
      // A copy, because it becomes the stored correction further down while the payload has to
      // stay as the evidence gave it.
      RelationCorrection change = p.change;
      if (auto valid = relations::validate_relation_text(change); !valid) {
        skip(valid.error().text());
        continue;
      }
      if (auto persons = relations::resolve_observation_actors(**roster, change); !persons) {
        skip(persons.error());
        continue;
      }
      if (p.uncertain_reason) {
        if (is_optional_evidence(p, *p.uncertain_reason)) {
          skip("这条线索可在核对并修改后采用");
          continue;
        }
      } else if (!is_adoption_offer(row)) {
        skip("这条关系已不在待核对列表中");
        continue;
      }
      // A Lore refusal comes before any write, so the item can be skipped and the loop can go on.
      // Any other error returns without a commit and so also drops the items adopted earlier in
      // the batch.
      if (auto w = write_evidence_change(book.conn, **roster, row, change, false); !w) {
        if (w.error().kind() != AppError::Kind::Lore) return lib::fail(w.error());
        skip(w.error().data());
        continue;
      }
      // The two fields belong together: correction holds what was written, and adopted says that
      // it has reached the links or keyframes.
      row.review.correction = std::move(change);
      row.review.adopted = true;
      if (auto s = relations::apply_observation_decisions(book.conn, row); !s)
        return lib::fail(s.error());
      outcomes.push_back({id, std::nullopt});
    }
    if (auto c = tx->commit(); !c) return lib::fail(c.error());
    return lib::Answer();
  });
  // On failure the collected outcomes are dropped, since items listed in them as adopted were not
  // committed.
  if (!checked) return checked;
  auto w = lib::answer_writer();
  w.begin_array();
  for (const auto& o : outcomes) {
    w.begin_object();
    w.key("status");
    w.string(o.skipped ? "skipped" : "adopted");
    w.key("evidenceId");
    w.integer(o.evidence_id);
    if (o.skipped) {
      w.key("reason");
      w.string(*o.skipped);
    }
    w.end_object();
  }
  w.end_array();
  return std::move(w).finish();
}

// ---------------------------------------------------------------------------
// relations_review

enum class Action { Ignore, Restore, Correct, Adopt, ResolveConflict };

// One parsed review request. read_decision sets change for Correct and conflict for
// ResolveConflict or else fails, which is why relations_review can dereference them without a
// test. For Adopt the change may be empty.
struct Decision {
  Action action = Action::Ignore;
  std::optional<RelationCorrection> change;
  std::optional<RelationConflict> conflict;
  bool use_evidence = false;
};

// Looks only at members the chosen action uses, so an ignore that also carries a malformed change
// is still accepted. The error texts name the field or word at fault.
std::expected<Decision, std::string> read_decision(const json::Json& v) {
  if (!v.is_object())
    return std::unexpected(json::unexpected_value_text(v, "internally tagged enum", false));
  auto tag = v.find("action");
  if (tag == v.end()) return std::unexpected("missing field `action`");
  if (!tag->is_string())
    return std::unexpected(json::unexpected_value_text(*tag, "variant identifier", false));
  // The order must follow the Action enum, because the position found is cast straight to it:
  // "adopt" is at index 3, which is Action::Adopt.
  static constexpr std::array<std::string_view, 5> kWords = {"ignore", "restore", "correct",
                                                             "adopt", "resolveConflict"};
  const auto word = tag->get<std::string>();
  auto at = std::find(kWords.begin(), kWords.end(), word);
  if (at == kWords.end())
    return std::unexpected("unknown variant `" + word +
                           "`, expected one of `ignore`, `restore`, `correct`, `adopt`, "
                           "`resolveConflict`");
  Decision d;
  d.action = static_cast<Action>(at - kWords.begin());
  if (d.action == Action::Correct || d.action == Action::Adopt) {
    auto it = v.find("change");
    // A null change counts as a missing one. That is an error for correct, while adopt goes on and
    // falls back to the stored correction or the evidence's own reading.
    if (it == v.end() || it->is_null()) {
      if (d.action == Action::Correct) return std::unexpected("missing field `change`");
    } else {
      auto change = relations::read_relation_correction(*it);
      if (!change) return std::unexpected(std::move(change.error()));
      d.change = std::move(*change);
    }
  }
  if (d.action == Action::ResolveConflict) {
    auto it = v.find("conflict");
    if (it == v.end()) return std::unexpected("missing field `conflict`");
    auto conflict = relations::read_relation_conflict(*it);
    if (!conflict) return std::unexpected(std::move(conflict.error()));
    d.conflict = std::move(*conflict);
    auto use = v.find("useEvidence");
    if (use == v.end()) return std::unexpected("missing field `useEvidence`");
    if (!use->is_boolean())
      return std::unexpected(json::unexpected_value_text(*use, "a boolean", false));
    d.use_evidence = use->get<bool>();
  }
  return d;
}

// The author's change made ready: texts trimmed, checked, its people
// resolved, and each wording keeping the evidence's basis only where the
// author left the evidence's own words for the same two people.
std::expected<RelationCorrection, AppError> prepare_review_change(
    const relations::PersonRoster& roster, const ObservationRow& row, RelationCorrection change) {
  // Trimming comes before validation and name lookup, so both work on the text that will be
  // stored.
  change.label = trimmed(change.label);
  change.from.name = trimmed(change.from.name);
  change.to.name = trimmed(change.to.name);
  if (auto valid = relations::validate_relation_text(change); !valid)
    return std::unexpected(std::move(valid.error()));
  auto persons = relations::resolve_observation_actors(roster, change);
  if (!persons) return std::unexpected(AppError::lore(std::move(persons.error())));
  if (change.wordings) {
    const auto& own = row.payload.change;
    auto own_persons = relations::resolve_observation_actors(roster, own);
    const bool same_pair = own_persons && (*own_persons)[0].key == (*persons)[0].key &&
                           (*own_persons)[1].key == (*persons)[1].key;
    // A basis sent by the page is not used: each side ends with the evidence's basis or with none.
    // If the evidence says "friends" and the author sends "friends" back for the same two people,
    // its basis stays; with "allies" it is cleared.
    const auto side = [&](relations::RelationWording& w, const relations::RelationWording* theirs) {
      w.label = trimmed(w.label);
      const bool kept = theirs && same_pair && !w.label.empty() && w.label == theirs->label;
      w.basis = kept ? theirs->basis : std::nullopt;
    };
    side(change.wordings->from, own.wordings ? &own.wordings->from : nullptr);
    side(change.wordings->to, own.wordings ? &own.wordings->to : nullptr);
  }
  return change;
}

// Lays the proposed values over the current ones. Gaps in the proposal keep what is there: current
// wordings A and B with proposed wordings empty and C give A and C, and a missing affinity keeps
// the current one.
relations::Values merge_conflict_values(const relations::Values& current,
                                        const relations::Values& proposed) {
  const auto side = [](const relations::RelationWording& now,
                       const relations::RelationWording& offered) {
    return !offered.label.empty() && offered.label != now.label ? offered : now;
  };
  return {proposed.affinity ? proposed.affinity : current.affinity,
          {side(current.wordings.from, proposed.wordings.from),
           side(current.wordings.to, proposed.wordings.to)}};
}

// The pending evidence of the whole novel draft that carries a conflict.
std::expected<std::unordered_set<std::int64_t>, AppError> relation_review_state(
    db::Connection& conn) {
  if (auto d = work::draft_is_script(conn, 1); !d) return std::unexpected(std::move(d.error()));
  auto chapters = relations::load_scan_chapters(conn, 1);
  if (!chapters) return std::unexpected(std::move(chapters.error()));
  auto state = relations::relation_state_as_of(conn, std::move(*chapters), std::nullopt, true, 1);
  if (!state) return std::unexpected(std::move(state.error()));
  std::unordered_set<std::int64_t> ids;
  for (const auto& p : state->pending)
    if (p.evidence.conflict) ids.insert(p.evidence.id);
  return ids;
}

// Adopts one row, writing the relation first and then marking the review in memory, which the
// caller stores. The text comes from the change given now, else the stored correction, else the
// evidence's own reading.
std::expected<void, AppError> adopt(db::Connection& conn, LoadedEvidence& e,
                                    const std::optional<RelationCorrection>& given) {
  auto& row = e.row;
  const auto& p = row.payload;
  auto roster = relations::load_person_roster(conn, false);
  if (!roster) return std::unexpected(std::move(roster.error()));
  std::optional<RelationCorrection> prepared;
  // The author's text is prepared before the evidence is judged, so a mistake in it is reported
  // ahead of any refusal about the row.
  if (given) {
    auto ready = prepare_review_change(**roster, row, *given);
    if (!ready) return std::unexpected(std::move(ready.error()));
    prepared = std::move(*ready);
  }
  if (p.automatic) return lore(kAutomatic);
  // Set aside by the author: the same answer as the batch adoption gives.
  if (row.review.ignored) return lore(kIgnoredByAuthor);
  auto ignored = relations::chapter_ignore_applies(conn, row.chapter_id);
  if (!ignored) return std::unexpected(std::move(ignored.error()));
  if (*ignored || !quote_found(row, e.text)) return lore(kQuoteChanged);
  // With a change given now or stored earlier, the evidence's own reading is not what gets
  // written, so its doubts and its previous-chapter basis are not tested.
  if (!prepared && !row.review.correction) {
    if (p.negative_needs_review || p.uncertain_reason) return lore(kCheckJudgement);
    auto holds = basis_holds(conn, row);
    if (!holds) return std::unexpected(std::move(holds.error()));
    if (!*holds) return lore(kCheckJudgement);
  }
  RelationCorrection change;
  bool authored = true;
  if (prepared) {
    change = std::move(*prepared);
  } else if (row.review.correction) {
    change = *row.review.correction;
    // A stored correction that was not adopted is the author's own. One that was adopted is
    // handled like the evidence's reading, so the evidence's affinity goes with it again.
    authored = !row.review.adopted;
  } else {
    change = p.change;
    authored = false;
  }
  // A refusal returns before the review is touched, so the row keeps its earlier decision.
  if (auto w = write_evidence_change(conn, **roster, row, change, authored); !w) return w;
  row.review.correction = std::move(change);
  row.review.adopted = true;
  return {};
}

// Settles a conflict between the book's relation and the evidence, either by writing the
// evidence's values or by noting that the current ones are kept. Whatever has moved since the page
// was shown gives the same refusal, because the author has to look again in each case.
std::expected<void, AppError> resolve_conflict(db::Connection& conn, LoadedEvidence& e,
                                               const RelationConflict& sent, bool use_evidence) {
  auto& row = e.row;
  const auto& p = row.payload;
  const auto& r = row.review;
  const auto changed = [] { return lore(kConflictChanged); };
  // Unlike is_adoption_offer, this does not turn away rows with a kept conflict or an automatic
  // write. Whether there is still something to settle is decided by the comparison with the
  // baseline below.
  if (!p.suggest_adoption || !row.observed || r.ignored || r.adopted || p.revelation)
    return changed();
  if (!r.correction && (p.negative_needs_review || p.uncertain_reason || !states_relation(p)))
    return changed();
  auto ignored = relations::chapter_ignore_applies(conn, row.chapter_id);
  if (!ignored) return std::unexpected(std::move(ignored.error()));
  if (*ignored || !quote_found(row, e.text)) return changed();
  // A correction replaces the evidence's reading, so the previous-chapter basis counts only
  // without one.
  if (!r.correction) {
    auto holds = basis_holds(conn, row);
    if (!holds) return std::unexpected(std::move(holds.error()));
    if (!*holds) return changed();
  }
  auto revelations = relations::any_revelation_observed(conn);
  if (!revelations) return std::unexpected(std::move(revelations.error()));
  // Once any revelation has been observed, the row must also appear among the pending conflicts of
  // the whole draft's state. Without one, the baseline comparison below decides alone.
  if (*revelations) {
    auto listed = relation_review_state(conn);
    if (!listed) return std::unexpected(std::move(listed.error()));
    if (!listed->contains(row.id)) return changed();
  }
  auto roster = relations::load_person_roster(conn, false);
  if (!roster) return std::unexpected(std::move(roster.error()));
  auto ordinals = relations::list_main_chapter_ids(conn);
  if (!ordinals) return std::unexpected(std::move(ordinals.error()));
  auto baseline = relations::replay_relation_edits(conn, **roster, row, *ordinals);
  if (!baseline) return std::unexpected(std::move(baseline.error()));
  if (!*baseline) return changed();
  auto conflict = relations::baseline_conflict(**baseline, row);
  // The conflict is worked out afresh and must equal the one the page sent, so the author's choice
  // applies to the very values they were shown.
  if (!conflict || !(*conflict == sent)) return changed();
  // Using the evidence writes the merged values and sets adopted, leaving any correction as it
  // was. Keeping the current relation writes none and stores the conflict itself, which records
  // what was settled and not merely that something was.
  if (use_evidence) {
    auto written = relations::write_relation_from_observation(
        conn, **roster, **baseline, merge_conflict_values(conflict->current, conflict->proposed));
    if (!written) return std::unexpected(std::move(written.error()));
    row.review.adopted = true;
  } else {
    row.review.kept_conflict = sent;
  }
  return {};
}

CommandResult relations_review(CommandContext& ctx) {
  auto args = session::read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto evidence_id = json::required_arg<std::int64_t>(ctx.args, ctx.name, "evidenceId");
  if (!evidence_id) return lib::fail_text(evidence_id.error());
  auto decision = lib::read_record_arg(ctx, "decision", read_decision);
  if (!decision) return lib::fail_text(decision.error());
  return session::on_checked_book(ctx, *args, [&](work::OpenBook& book) -> CommandResult {
    auto row_id = relations_page::registered_evidence(book, *evidence_id);
    if (!row_id) return lib::fail(row_id.error());
    auto tx = db::Transaction::begin(book.conn);
    if (!tx) return lib::fail(tx.error());
    auto loaded = load_observation_with_text(book.conn, *row_id);
    if (!loaded) return lib::fail(loaded.error());
    // A reference into the loaded row, so changes made in the switch reach the store call after
    // it. adopt and resolve_conflict work on the same row through loaded.
    Review& review = loaded->row.review;
    switch (decision->action) {
      case Action::Ignore:
        review.ignored = true;
        break;
      case Action::Restore:
        // Takes back one layer at a time. On an ignored row it lifts only the ignore, so an
        // earlier correction or adoption shows again; a second restore clears those. auto_written
        // is left as it is in both cases.
        if (review.ignored) {
          review.ignored = false;
        } else {
          review.correction.reset();
          review.adopted = false;
          review.kept_conflict.reset();
        }
        break;
      case Action::Correct: {
        auto roster = relations::load_person_roster(book.conn, false);
        if (!roster) return lib::fail(roster.error());
        auto change = prepare_review_change(**roster, loaded->row, *decision->change);
        if (!change) return lib::fail(change.error());
        // A new correction supersedes the earlier decisions. adopted is cleared because this text
        // has not been written to links or keyframes; that takes a later adopt, which can then be
        // sent without a change.
        review.correction = std::move(*change);
        review.ignored = false;
        review.adopted = false;
        review.kept_conflict.reset();
        break;
      }
      case Action::Adopt:
        if (auto r = adopt(book.conn, *loaded, decision->change); !r) return lib::fail(r.error());
        break;
      case Action::ResolveConflict:
        if (auto r =
                resolve_conflict(book.conn, *loaded, *decision->conflict, decision->use_evidence);
            !r)
          return lib::fail(r.error());
        break;
    }
    // Shared by all five actions and reached only when the chosen one succeeded, so a refused
    // adoption or conflict stores no decision.
    if (auto s = relations::apply_observation_decisions(book.conn, loaded->row); !s)
      return lib::fail(s.error());
    if (auto c = tx->commit(); !c) return lib::fail(c.error());
    return lib::Answer();
  });
}

}  // namespace

void register_relation_evidence_commands(lib::CommandTable& table) {
  table.add("relations_record", &relations_record);
  table.add("relations_adopt_pending", &relations_adopt_pending);
  table.add("relations_review", &relations_review);
}

}  // namespace quillstead::commands
