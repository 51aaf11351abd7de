/*
 * Registers two commands: one answers the relation tracks of a draft, the other applies a single
 * change to a pair's relation or to a relation note. The changing command reads its arguments,
 * opens a transaction, bundles connection, draft, roster, actors and change into an Edit, and
 * picks a handler by the change's kind. The handlers compare stored rows with the before-state the
 * caller sent and answer the stale error when the two differ. Frames and keyframes are routed on
 * to the pair's card links or to its relation_edits rows. The commit comes last, after the handler
 * has succeeded.
 */
#include "commands/relations/relation_commands.h"

#include <string>
#include <utility>

#include "commands/relations/relation_helpers.h"
#include "commands/relations/relation_records.h"
#include "commands/relations/relation_tracks.h"
#include "fact_edit/fact_checks.h"
#include "facts/dated_facts.h"
#include "json/args.h"
#include "lib/record_arg.h"
#include "lore/card_types.h"
#include "relations/plans.h"
#include "relations/state_json.h"
#include "relations/wordings.h"
#include "session/book_access.h"
#include "text/utf8.h"
#include "work/drafts.h"

namespace quillstead::commands {

namespace {

using continuity::AffinityChange;
using continuity::AffinityChangeKind;
using continuity::PlanPoint;
using continuity::RelationAuthorEdit;
using lib::CommandContext;
using lib::CommandResult;
using relations::Affinity;
using relations::LinkRow;
using relations::RelationPair;
using session::on_checked_book;
using session::read_book_args;

// Shown when the stored rows no longer match the before-state in the request, and also when the
// request itself does not fit, such as missing actors or a chapter of another draft.
constexpr std::string_view kRelationChanged = "这段关系已更改，请重新打开后再试";
// The 1 and 80 in this text repeat the limits tested in apply_plan_entry; change both together.
constexpr std::string_view kPlanLabel = "请填写 1 到 80 字的关系规划";
// Answers two checks at once, the range of the ordinal and the length of the note.
constexpr std::string_view kPlanPlace = "请核对计划位置和备注";

// Returns std::unexpected rather than a finished expected, so it converts to each handler's own
// result type, whether that holds void, an id or a pair.
std::unexpected<AppError> stale() {
  return std::unexpected(AppError::lore(std::string(kRelationChanged)));
}

// No affinity becomes an empty optional, which stands for SQL NULL. Queries that compare it use IS
// for that reason, since = does not match NULL.
std::optional<std::string_view> word(std::optional<Affinity> a) {
  if (!a) return std::nullopt;
  return relations::word_of(*a);
}

CommandResult facts_relations(CommandContext& ctx) {
  auto args = read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto draft = json::required_arg<std::int64_t>(ctx.args, ctx.name, "draftId");
  if (!draft) return lib::fail_text(draft.error());
  // Filled inside the callback and read after it, so the JSON is written once the work on the book
  // is over.
  std::expected<continuity::RelationTracks, AppError> tracks;
  auto checked = on_checked_book(ctx, *args, [&](work::OpenBook& book) -> CommandResult {
    tracks = continuity::build_relation_tracks(book.conn, *draft);
    return lib::Answer();
  });
  // Must be tested before tracks: a default-made std::expected holds an empty value, so if the
  // callback did not run, tracks alone would look like a draft without relations.
  if (!checked) return checked;
  if (!tracks) return lib::fail(tracks.error());
  auto w = lib::answer_writer();
  continuity::write_relation_tracks(w, *tracks);
  return std::move(w).finish();
}

// ---------------------------------------------------------------------------
// One edit, inside the command's transaction.

struct Edit {
  // The members refer to locals of the command's callback, so an Edit must not outlive that
  // callback.
  db::Connection& conn;
  std::int64_t draft;
  const relations::PersonRoster& roster;
  // Empty when the request gave no actors or null. The frame and plan handlers refuse that before
  // they dereference it; the note handler does not use it.
  const std::optional<relations::RelationActors>& actors;
  const AffinityChange& change;
};

// A person that cannot be resolved ends the edit with the resolver's own text, while stored plans
// are looked up with the lenient resolver instead. Precondition: e.actors is set, which the
// callers test first.
std::expected<RelationPair, AppError> resolve_edit_pair(const Edit& e) {
  auto persons = relations::resolve_edit_actors(e.roster, (*e.actors)[0], (*e.actors)[1]);
  if (!persons) return std::unexpected(AppError::lore(std::move(persons.error())));
  return relations::make_relation_pair((*persons)[0], (*persons)[1]);
}

// Builds the references from the resolved pair and not from the request, so new rows store the
// names and card ids as resolved.
relations::RelationActors pair_actors(const RelationPair& pair) {
  return {relations::RelationPersonRef{pair.a.name, pair.a.entity_id},
          relations::RelationPersonRef{pair.b.name, pair.b.entity_id}};
}

// The unplanned mark of the pair at the chapter with this word, as the page
// showed it.
std::expected<bool, AppError> find_track_mark(const Edit& e, const RelationPair& pair,
                                              const std::string& label) {
  // Rebuilds the tracks of the whole draft inside the transaction, so the mark is judged by
  // current rows and not by the page's word. That is much work for one mark; the callers ask for
  // it just when a keyframe is new.
  auto tracks = continuity::build_relation_tracks(e.conn, e.draft);
  if (!tracks) return std::unexpected(std::move(tracks.error()));
  for (const auto& track : tracks->tracks) {
    if (track.pair.key != pair.key) continue;
    for (const auto& m : track.marks)
      if (!m.planned && m.chapter_id == e.change.chapter_id && m.label == label) return true;
  }
  // A missing mark is a plain false, kept apart from a failed read, so the caller decides what it
  // means.
  return false;
}

// Handles a pair whose people both have cards. First the stored links must match edit_before; then
// edit_after decides between deleting them, a keyframe update and a full frame update.
std::expected<void, AppError> apply_frame_to_card_links(const Edit& e, const RelationPair& pair,
                                                        bool keyframe) {
  const auto& before = e.change.edit_before;
  const auto& after = e.change.edit_after;
  const auto chapter = e.change.chapter_id;
  auto links = relations::find_pair_link_at_chapter(e.conn, pair, chapter);
  if (!links) return std::unexpected(std::move(links.error()));
  // No before-state means the page saw nothing here, so a link that exists by now makes the
  // request stale. The else branch refuses the opposite case.
  if (!before) {
    if (!links->empty()) return stale();
  } else {
    if (links->empty()) return stale();
    // A position can hold several links, so they are folded into one summary: for affinity,
    // replaced chapter and label separately, the first link with a value wins. If the first link
    // has an affinity but a blank label and the second has a label, the summary takes the affinity
    // from the first and the label from the second.
    std::optional<Affinity> affinity;
    std::optional<std::int64_t> replaces;
    std::optional<std::string> label;
    for (const auto& l : *links) {
      if (!affinity && l.affinity) affinity = l.affinity;
      if (!replaces && l.replaces_chapter) replaces = l.replaces_chapter;
      if (!label && !text::is_blank(l.label)) label = l.label;
    }
    if (affinity != before->affinity || replaces != before->replaces_chapter_id) return stale();
    // Rows listed in edit_before give the exact comparison. Without them the folded label is
    // compared, and a position with no label counts as an empty text.
    if (!before->links.empty() ? !continuity::link_rows_equal(*links, before->links)
                               : label.value_or("") != before->label)
      return stale();
  }
  // No after-state deletes each link of the position. If both states are empty, the list is empty
  // too, and the call succeeds without a write.
  if (!after) {
    for (const auto& l : *links)
      if (auto r = db::execute(e.conn, "DELETE FROM entity_links WHERE id=?1", l.id); !r)
        return std::unexpected(std::move(r.error()));
    return {};
  }
  continuity::LinkUpdateOptions options{after->replaces_chapter_id, std::nullopt, {}};
  // A keyframe may change the affinity but not the wording. The label is passed on just when the
  // position has no links yet; otherwise it stays unset.
  if (keyframe) {
    if (before && after->label != before->label) return stale();
    std::optional<std::string_view> label;
    if (links->empty()) label = after->label;
    return continuity::update_relation_link(e.conn, pair, chapter, *links, label, after->affinity,
                                            options);
  }
  // A frame can word each link on its own, so the labels travel as pairs of text and link id
  // beside the common label.
  for (const auto& l : after->links) options.labels.emplace_back(l.label, l.id);
  if (auto r = continuity::update_relation_link(e.conn, pair, chapter, *links, after->label,
                                                after->affinity, options);
      !r)
    return r;
  // The basis is written after update_relation_link, so these values reach the rows last. A link
  // with a blank label or without a basis gets NULL.
  for (const auto& l : after->links) {
    std::optional<std::string_view> basis;
    if (l.relation_basis && !text::is_blank(l.label)) basis = relations::word_of(*l.relation_basis);
    if (auto r = db::execute(e.conn, "UPDATE entity_links SET relation_basis=?1 WHERE id=?2", basis,
                             l.id);
        !r)
      return std::unexpected(std::move(r.error()));
  }
  return {};
}

// Brings a stored relation_edits row into the form of edit_before so that the two can be compared.
// The chapter is taken from the change and not selected, because the id came from a lookup by that
// same chapter.
db::Result<RelationAuthorEdit> load_author_edit(const Edit& e, std::int64_t id) {
  auto row = db::query_one(
      e.conn,
      "SELECT label,affinity,replaces_chapter_id,json_extract(wordings,'$.from.basis') FROM "
      "relation_edits WHERE id=?1",
      [&](const db::Statement& r) -> db::Result<RelationAuthorEdit> {
        RelationAuthorEdit edit;
        edit.chapter_id = e.change.chapter_id;
        edit.label = r.text(0);
        // NULL is a valid absence, but a word outside the known set is reported as a database
        // error instead of passing for no affinity.
        if (auto a = r.optional_text(1)) {
          edit.affinity = relations::affinity_from_word(*a);
          if (!edit.affinity)
            return std::unexpected(
                AppError::database("invalid affinity in relation_edits.affinity: " + *a));
        }
        edit.replaces_chapter_id = r.optional_int64(2);
        if (auto b = r.optional_text(3))
          edit.basis = relations::from_word<relations::RelationBasis>(*b);
        return edit;
      },
      id);
  // There are two layers here: the query can fail, or it can succeed without finding a row. The
  // second is an error as well, since the caller got the id from rows it had just found.
  if (!row) return std::unexpected(std::move(row.error()));
  if (!*row) return std::unexpected(AppError::database("Query returned no rows"));
  return std::move(**row);
}

// A keyframe kept in relation_edits: a person without a card, or a
// keyframe already stored at the chapter.
std::expected<void, AppError> apply_to_edit_rows(const Edit& e, const RelationPair& pair,
                                                 const std::vector<std::int64_t>& edits,
                                                 bool keyframe) {
  const auto& before = e.change.edit_before;
  const auto& after = e.change.edit_after;
  const auto chapter = e.change.chapter_id;
  std::optional<RelationAuthorEdit> current;
  if (!edits.empty()) {
    auto loaded = load_author_edit(e, edits[0]);
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    current = std::move(*loaded);
  }
  // With a stored row, edit_before must exist and equal it; without one, edit_before must be
  // absent.
  if (current ? !before || !continuity::author_edits_equal(*current, *before) : before.has_value())
    return stale();
  if (!edits.empty()) {
    if (!after) {
      // Removing the first of several rows would leave the others in force at the position, so a
      // delete is accepted for a single row alone.
      if (edits.size() != 1) return stale();
      return db::execute(e.conn, "DELETE FROM relation_edits WHERE id=?1", edits[0]);
    }
    if (keyframe && after->label != current->label) return stale();
    // The UPDATE below does not write replaces_chapter_id, so a request to alter it is refused
    // rather than silently dropped.
    if (after->replaces_chapter_id != current->replaces_chapter_id) return stale();
    std::optional<std::string_view> basis;
    if (after->basis && !text::is_blank(after->label)) basis = relations::word_of(*after->basis);
    // SQLite evaluates each right-hand side against the old row, so label<>?1 tests the stored
    // label although the same statement replaces it. With an unchanged label wordings stays as it
    // is, basis included; with a new one both entries under from are replaced. A NULL wordings
    // stays NULL, since json_set returns NULL for it.
    return db::execute(e.conn,
                       "UPDATE relation_edits SET wordings=CASE WHEN label<>?1 THEN "
                       "json_set(wordings,'$.from.label',?1,'$.from.basis',?4) ELSE wordings END,"
                       "label=?1,affinity=?2 WHERE id=?3",
                       after->label, word(after->affinity), edits[0], basis);
  }
  // No row is stored, so there is nothing a removal could act on.
  if (!after) return stale();
  if (keyframe) {
    auto mark = find_track_mark(e, pair, after->label);
    if (!mark) return std::unexpected(std::move(mark.error()));
    if (!*mark) {
      auto linked = db::exists(
          e.conn,
          "SELECT 1 FROM entity_links l JOIN entities t ON t.id=l.target_id AND t.deleted_at IS "
          "NULL\nWHERE l.field IN ('关系','角色关系') AND l.moved_unimplemented=0 AND "
          "l.from_chapter IS ?1\nAND ((l.entity_id=?2 AND l.target_id=?3) OR (l.entity_id=?3 AND "
          "l.target_id=?2))\nAND COALESCE(NULLIF(l.label,''),t.name)=?4",
          chapter, pair.a.entity_id, pair.b.entity_id, after->label);
      if (!linked) return std::unexpected(std::move(linked.error()));
      if (!*linked) return stale();
    }
    // A new keyframe must name its own chapter as the replaced one; without a chapter both sides
    // are empty and match. A plain frame may also leave it out: at chapter 5, replacing 5 or
    // nothing passes, while 4 is stale.
    if (after->replaces_chapter_id != chapter) return stale();
  } else if (after->replaces_chapter_id && (!chapter || *chapter != *after->replaces_chapter_id)) {
    return stale();
  }
  // The people are stored as JSON because at least one of them has no card here, and so no entity
  // id that a link could use.
  auto actors = relations::relation_actors_json(pair_actors(pair));
  if (!actors) return std::unexpected(std::move(actors.error()));
  return db::execute(e.conn,
                     "INSERT INTO relation_edits(actors,chapter_id,label,affinity,"
                     "replaces_chapter_id) VALUES(?1,?2,?3,?4,?5)",
                     *actors, chapter, after->label, word(after->affinity),
                     after->replaces_chapter_id);
}

// Holds the checks common to both ways of storing, so the two apply functions can start from a
// resolved pair and a chapter that belongs to the draft.
std::expected<void, AppError> apply_frame(const Edit& e) {
  const bool keyframe = e.change.kind == AffinityChangeKind::Keyframe;
  const auto& before = e.change.edit_before;
  const auto& after = e.change.edit_after;
  const auto chapter = e.change.chapter_id;
  if (!e.actors) return stale();
  auto pair = resolve_edit_pair(e);
  if (!pair) return std::unexpected(std::move(pair.error()));
  if (chapter) {
    auto in_draft =
        db::exists(e.conn, "SELECT 1 FROM chapters WHERE id=?1 AND draft_id=?2", *chapter, e.draft);
    if (!in_draft) return std::unexpected(std::move(in_draft.error()));
    if (!*in_draft) return stale();
  }
  // Each state carries its own chapter. One that disagrees with the change would be compared with
  // the rows of a different position.
  if ((before && before->chapter_id != chapter) || (after && after->chapter_id != chapter))
    return stale();
  // Removals and keyframes skip these checks. A label that did not change is not checked again, so
  // the affinity of an old frame can be edited even if its label would be refused as new.
  if (!keyframe && after) {
    if (!before || before->label != after->label)
      if (auto label = continuity::check_relation_label(after->label); !label)
        return std::unexpected(std::move(label.error()));
    if (chapter) {
      auto written = continuity::written_chapter_ids(e.conn, e.draft);
      if (!written) return std::unexpected(std::move(written.error()));
      if (std::find(written->begin(), written->end(), *chapter) == written->end())
        return std::unexpected(AppError::lore(facts::not_written_text(facts::unit_word(e.draft))));
    }
  }
  auto edits = relations::find_pair_edit_at_chapter(e.conn, e.roster, pair->key, chapter);
  if (!edits) return std::unexpected(std::move(edits.error()));
  // Existing relation_edits rows win even when both people have cards. Links are used just for two
  // cards with no such row at the chapter.
  if (pair->a.entity_id && pair->b.entity_id && edits->empty()) {
    // A first keyframe on a card pair must pin a mark that the tracks really contain: unplanned,
    // at this chapter and with this label.
    if (keyframe && !before && after) {
      auto mark = find_track_mark(e, *pair, after->label);
      if (!mark) return std::unexpected(std::move(mark.error()));
      if (!*mark || after->replaces_chapter_id != chapter) return stale();
    }
    return apply_frame_to_card_links(e, *pair, keyframe);
  }
  return apply_to_edit_rows(e, *pair, *edits, keyframe);
}

// Creates, updates, deletes or puts back one plan and answers its id. No id inserts; an id with
// both states updates; an id without plan_after deletes. An id whose row is gone, sent without
// plan_before, inserts the plan again under the same id.
std::expected<std::int64_t, AppError> apply_plan_entry(const Edit& e) {
  const auto& c = e.change;
  if (!e.actors) return stale();
  auto pair = resolve_edit_pair(e);
  if (!pair) return std::unexpected(std::move(pair.error()));
  std::optional<relations::RelationPlanRow> stored;
  if (c.id) {
    auto row = db::query_one(
        e.conn,
        "SELECT " + std::string(relations::kPlanColumns) +
            " FROM relation_plans WHERE draft_id=?1 AND id=?2",
        [](const db::Statement& r) { return relations::read_relation_plan_row(r); }, e.draft,
        *c.id);
    if (!row) return std::unexpected(std::move(row.error()));
    stored = std::move(*row);
  }
  if (stored) {
    // A PlanPoint needs an ordinal, so a plan stored without one cannot be compared and is not
    // edited here.
    if (!stored->target_ordinal) return stale();
    // The id alone is not enough: the stored actors must resolve to the pair named in the request,
    // or the plan belongs to another relation.
    if (relations::resolve_actor_pair_lenient(stored->actors, e.roster).pair.key != pair->key)
      return stale();
    const PlanPoint held{*stored->target_ordinal, stored->label, stored->trigger, stored->affinity};
    if (!c.plan_before || *c.plan_before != held) return stale();
  } else if (c.plan_before) {
    // The page saw a plan, but its row is gone.
    return stale();
  }

  if (!c.plan_after) {
    if (!c.id || !c.plan_before) return stale();
    if (auto r = db::execute(e.conn, "DELETE FROM relation_plans WHERE id=?1 AND draft_id=?2",
                             *c.id, e.draft);
        !r)
      return std::unexpected(std::move(r.error()));
    return *c.id;
  }
  const auto& after = *c.plan_after;
  // The trimmed label is both measured and stored; 80 characters pass and 81 do not.
  const std::string label(text::trim_white(after.label));
  const auto length = text::char_count(label);
  if (length < 1 || length > 80) return std::unexpected(AppError::lore(std::string(kPlanLabel)));
  // Ordinals 1 to 99999 pass, while 0 and 100000 do not. The note is trimmed for counting alone
  // and is stored as sent.
  if (after.ordinal < 1 || after.ordinal > 99999 ||
      text::char_count(text::trim_white(after.note)) > 400)
    return std::unexpected(AppError::lore(std::string(kPlanPlace)));
  if (c.id && c.plan_before) {
    if (auto r =
            db::execute(e.conn,
                        "UPDATE relation_plans SET target_ordinal=?1,label=?2,trigger=?3,"
                        "affinity=?4 WHERE draft_id=?5 AND id=?6",
                        after.ordinal, label, after.note, word(after.affinity), e.draft, *c.id);
        !r)
      return std::unexpected(std::move(r.error()));
    return *c.id;
  }
  if (!c.id) {
    // Without an id there is no row to compare, so a repeated request is recognized by its
    // content. The pair is compared in code after resolving, since the stored JSON can spell the
    // same people differently. With affinity IS ?5, two plans without an affinity count as equal.
    bool twin = false;
    auto walked = db::for_each_row(
        e.conn,
        "SELECT actors FROM relation_plans WHERE draft_id=?1 AND target_ordinal=?2 AND "
        "label=?3 AND trigger=?4 AND affinity IS ?5",
        [&](const db::Statement& r) -> db::Result<void> {
          auto actors = relations::parse_relation_actors(0, r.text_view(0));
          if (!actors) return std::unexpected(std::move(actors.error()));
          twin = twin ||
                 relations::resolve_actor_pair_lenient(*actors, e.roster).pair.key == pair->key;
          return {};
        },
        e.draft, after.ordinal, label, after.note, word(after.affinity));
    if (!walked) return std::unexpected(std::move(walked.error()));
    if (twin) return stale();
  }
  auto actors = relations::relation_actors_json(pair_actors(*pair));
  if (!actors) return std::unexpected(std::move(actors.error()));
  if (auto r = db::execute(e.conn,
                           "INSERT INTO relation_plans(id,actors,target_ordinal,label,trigger,"
                           "affinity,draft_id) VALUES(?1,?2,?3,?4,?5,?6,?7)",
                           c.id, *actors, after.ordinal, label, after.note, word(after.affinity),
                           e.draft);
      !r)
    return std::unexpected(std::move(r.error()));
  // Also covers a plan sent without an id, where the caller could not know the new one.
  return e.conn.last_insert_rowid();
}

// Changes a plan's affinity and nothing else, so the plan's label, place and note are not compared
// with the request.
std::expected<void, AppError> apply_plan_affinity(const Edit& e) {
  const auto& c = e.change;
  if (!e.actors) return stale();
  auto pair = relations::resolve_actor_pair_lenient(*e.actors, e.roster).pair;
  auto stored = db::query_text(
      e.conn, "SELECT actors FROM relation_plans WHERE draft_id=?1 AND id=?2", e.draft, *c.id);
  if (!stored) return std::unexpected(std::move(stored.error()));
  if (!*stored) return stale();
  auto actors = relations::parse_relation_actors(0, **stored);
  if (!actors) return std::unexpected(std::move(actors.error()));
  if (relations::resolve_actor_pair_lenient(*actors, e.roster).pair.key != pair.key) return stale();
  // The comparison with affinity_before sits in the WHERE clause, so check and write are one
  // statement. If the stored affinity differs, no row matches and changes() is 0, which becomes
  // the stale answer below.
  if (auto r = db::execute(e.conn,
                           "UPDATE relation_plans SET affinity=?1 WHERE draft_id=?2 AND id=?3 AND "
                           "affinity IS ?4",
                           word(c.affinity_after), e.draft, *c.id, word(c.affinity_before));
      !r)
    return std::unexpected(std::move(r.error()));
  if (e.conn.changes() != 1) return stale();
  return {};
}

// A relation note is a row on a person's card and not a pair, so actors play no part. Its affinity
// lives in a separate table, one per field and draft, and the card row itself is not written.
std::expected<void, AppError> apply_note_affinity(const Edit& e) {
  const auto& c = e.change;
  const auto& row = *c.row;
  if (!facts::is_relation_note(row)) return stale();
  auto type = lore::entity_type_of(e.conn, row.entity_id, true);
  if (!type) return std::unexpected(std::move(type.error()));
  if (!*type || **type != "person") return stale();
  // Either end of the note's range may be open; a chapter that is given must lie in the draft.
  for (auto chapter : {row.from_chapter, row.until_chapter})
    if (chapter)
      if (auto in = facts::chapter_in_draft(e.conn, e.draft, *chapter); !in) return in;
  // The field id used below comes from the card row found equal to the one sent. None found means
  // the card has changed since.
  auto field = facts::find_equal_card_row(e.conn, row);
  if (!field) return std::unexpected(std::move(field.error()));
  if (!*field) return stale();
  auto held = db::query_text(
      e.conn, "SELECT affinity FROM relation_note_affinities WHERE field_id=?1 AND draft_id=?2",
      **field, e.draft);
  if (!held) return std::unexpected(std::move(held.error()));
  std::optional<Affinity> current;
  if (*held) current = relations::affinity_from_word(**held);
  if (current != c.affinity_before) return stale();
  // No affinity is kept as a missing row, not as a row holding NULL.
  if (!c.affinity_after)
    return db::execute(e.conn,
                       "DELETE FROM relation_note_affinities WHERE field_id=?1 AND draft_id=?2",
                       **field, e.draft);
  // The upsert serves a first value and a changed one alike.
  return db::execute(e.conn,
                     "INSERT INTO relation_note_affinities(field_id,draft_id,affinity) "
                     "VALUES(?1,?2,?3) ON CONFLICT(field_id,draft_id) DO UPDATE SET "
                     "affinity=excluded.affinity",
                     **field, e.draft, word(c.affinity_after));
}

CommandResult facts_relation_affinity(CommandContext& ctx) {
  auto args = read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto draft = json::required_arg<std::int64_t>(ctx.args, ctx.name, "draftId");
  if (!draft) return lib::fail_text(draft.error());
  std::optional<relations::RelationActors> actors;
  if (auto it = ctx.args.find("actors"); it != ctx.args.end() && !it->is_null()) {
    auto read = continuity::read_relation_actors_arg(*it);
    if (!read) return lib::fail_text(json::invalid_args_text(ctx.name, "actors", read.error()));
    actors = std::move(*read);
  }
  auto change = lib::read_record_arg(ctx, "change", continuity::read_affinity_change);
  if (!change) return lib::fail_text(change.error());

  return on_checked_book(ctx, *args, [&](work::OpenBook& book) -> CommandResult {
    // An edit must name the active draft the request was made under; another one is answered as a
    // changed book.
    if (*draft != args->active_draft) return lib::fail(AppError::book_changed());
    // Begun before the roster and the handlers' reads, so comparing and writing share one
    // transaction. An early return leaves it uncommitted.
    auto tx = db::Transaction::begin(book.conn);
    if (!tx) return lib::fail(tx.error());
    if (auto d = work::draft_is_script(book.conn, *draft); !d) return lib::fail(d.error());
    auto roster = relations::load_person_roster(book.conn, false);
    if (!roster) return lib::fail(roster.error());
    const Edit edit{book.conn, *draft, **roster, actors, *change};
    // Stays empty except for PlanEntry, whose caller needs the id of a plan just inserted.
    lib::Answer answer;
    switch (change->kind) {
      case AffinityChangeKind::Frame:
      case AffinityChangeKind::Keyframe:
        if (auto r = apply_frame(edit); !r) return lib::fail(r.error());
        break;
      case AffinityChangeKind::PlanEntry: {
        auto id = apply_plan_entry(edit);
        if (!id) return lib::fail(id.error());
        answer = lib::Answer(*id);
        break;
      }
      case AffinityChangeKind::Plan:
        if (auto r = apply_plan_affinity(edit); !r) return lib::fail(r.error());
        break;
      case AffinityChangeKind::Note:
        if (auto r = apply_note_affinity(edit); !r) return lib::fail(r.error());
        break;
    }
    if (auto c = tx->commit(); !c) return lib::fail(c.error());
    return answer;
  });
}

}  // namespace

void register_relation_fact_commands(lib::CommandTable& table) {
  table.add("facts_relations", &facts_relations);
  table.add("facts_relation_affinity", &facts_relation_affinity);
}

}  // namespace quillstead::commands
