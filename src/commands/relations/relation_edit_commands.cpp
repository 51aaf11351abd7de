/*
 * Registers four commands that save, move or delete the relation an author set for a pair at a
 * chapter, and that restore such a change. The first three run through on_pair_edit, which opens a
 * transaction, resolves the pair, runs the command's own step, reads the touched positions again,
 * commits and answers the rows before and after as the undo. The step must call open_positions
 * before it writes, since that records the old rows and fixes which positions are read again. A
 * save goes to card links when both people have cards and to relation_edits rows otherwise.
 */
#include "commands/relations/relation_edit_commands.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "commands/relations/relation_args.h"
#include "commands/relations/relation_edit_undo.h"
#include "commands/relations/relation_helpers.h"
#include "commands/relations/relation_records.h"
#include "json/args.h"
#include "json/fields.h"
#include "json/lists.h"
#include "lib/record_arg.h"
#include "relations/links.h"
#include "relations/roster.h"
#include "results/relation_changes.h"
#include "session/book_access.h"

namespace quillstead::commands {

namespace {

using lib::CommandContext;
using lib::CommandResult;
using relations::LinkRow;
using relations::PairRowsAtChapter;
using relations::RelationPair;
using relations_page::AffinityArg;

constexpr std::string_view kNotWritten = "请选择正文范围内的章节";
// Answers a replaced chapter that was sent without a chapterId.
constexpr std::string_view kNoChapterToReplace = "请在正文中选择要调整的章节";
// Answers a createOnly save, or a move to another chapter, that would land on a position already
// holding rows.
constexpr std::string_view kTargetTaken = "目标章已有作者关键帧，请先编辑或移除该关键帧";
constexpr std::string_view kSourceGone = "找不到原关键帧，请刷新后重试";

// Returns std::unexpected so that it converts to whichever expected type the caller returns.
std::unexpected<AppError> lore(std::string_view text) {
  return std::unexpected(AppError::lore(std::string(text)));
}

// New wording for one link, addressed by its row id, so that several links at one position can be
// worded differently.
struct LinkLabel {
  std::int64_t id = 0;
  std::string label;
};

const std::array<json::Field<LinkLabel>, 2> kLinkLabelFields = {
    json::field<&LinkLabel::id>("id"),
    json::field<&LinkLabel::label>("label"),
};

std::expected<LinkLabel, std::string> read_link_label(const json::Json& v) {
  return json::read_record<LinkLabel>(v, "struct LinkLabel", kLinkLabelFields,
                                      json::RecordRules{.closed = false});
}

std::expected<std::vector<LinkLabel>, std::string> read_link_labels(const json::Json& v) {
  return json::read_list<LinkLabel>(v, &read_link_label);
}

// The defaults are what a request without options gets: no replaced chapter, overwriting allowed
// and no check of the links the page saw.
struct EditOptions {
  std::optional<std::int64_t> replaces_chapter;
  bool create_only = false;
  std::optional<std::int64_t> focused;
  // Unset means the caller makes no claim about the links; an empty list claims that there are
  // none.
  std::optional<std::vector<LinkRow>> expected_links;
  std::vector<LinkLabel> labels;
};

// Wraps the list in an optional to match the type of the expected_links field, where unset and
// empty differ.
std::expected<std::optional<std::vector<LinkRow>>, std::string> read_expected_links(
    const json::Json& v) {
  auto rows = continuity::read_link_rows(v);
  if (!rows) return std::unexpected(std::move(rows.error()));
  return std::optional<std::vector<LinkRow>>(std::move(*rows));
}

const std::array<json::Field<EditOptions>, 5> kOptionFields = {
    json::field<&EditOptions::replaces_chapter>("replacesChapterId"),
    json::optional_field<&EditOptions::create_only>("createOnly"),
    json::field<&EditOptions::focused>("focusedEntityId"),
    json::field_with<&EditOptions::expected_links>("expectedLinks", &read_expected_links),
    [] {
      // The lambda exists to switch off the required flag after the field is made, which a plain
      // array initializer could not do.
      auto f = json::field_with<&EditOptions::labels>("labels", &read_link_labels);
      f.required = false;
      return f;
    }(),
};

// Absent and null options both give the defaults; anything else must read as a record, or the
// command fails before the book is opened.
std::expected<EditOptions, std::string> read_options(const CommandContext& ctx) {
  auto it = ctx.args.find("options");
  if (it == ctx.args.end() || it->is_null()) return EditOptions{};
  auto read = json::read_record<EditOptions>(*it, "struct RelationEditOptions", kOptionFields,
                                             json::RecordRules{.closed = false});
  if (!read) return std::unexpected(json::invalid_args_text(ctx.name, "options", read.error()));
  return read;
}

// The label pairs go in with the text first and the id second, the reverse of LinkLabel's members.
continuity::LinkUpdateOptions link_options(const EditOptions& o) {
  continuity::LinkUpdateOptions out{o.replaces_chapter, o.focused, {}};
  for (const auto& l : o.labels) out.labels.emplace_back(l.label, l.id);
  return out;
}

// The book's rows of the pair, and the positions read before the change.
struct PairEdit {
  db::Connection& conn;
  // Kept for the whole edit, so the reads before and after the change go by the same people.
  std::shared_ptr<relations::PersonRoster> roster;
  RelationPair pair;
  // Its before and after lists run in parallel: the same index in both describes the same chapter.
  relations::RelationChange undo;

  // Links need an entity id on both sides, so this decides where a save is stored.
  bool both_cards() const { return pair.a.entity_id && pair.b.entity_id; }

  db::Result<PairRowsAtChapter> read(std::optional<std::int64_t> chapter) {
    return relations::capture_pair_rows(conn, *roster, pair, chapter);
  }
  // Reads the positions into `before`.
  std::expected<void, AppError> open_positions(std::vector<std::optional<std::int64_t>> at) {
    // Appends in the order given, so a caller finds the first position at front() and the last at
    // back(). References into before must be taken after this returns, because push_back can move
    // the elements.
    for (auto chapter : at) {
      auto rows = read(chapter);
      if (!rows) return std::unexpected(std::move(rows.error()));
      undo.before.push_back(std::move(*rows));
    }
    return {};
  }
  // Must run after the change and before the commit. It goes by the chapters in before, so a
  // position that was not opened would be missing from the undo.
  std::expected<void, AppError> close_positions() {
    for (const auto& scope : undo.before) {
      auto rows = read(scope.chapter_id);
      if (!rows) return std::unexpected(std::move(rows.error()));
      undo.after.push_back(std::move(*rows));
    }
    return {};
  }
  // Uses the resolved names and ids, not those of the request.
  std::expected<std::string, AppError> actors_text() const {
    return relations::relation_actors_json(
        {relations::RelationPersonRef{pair.a.name, pair.a.entity_id},
         relations::RelationPersonRef{pair.b.name, pair.b.entity_id}});
  }
};

// The roster is read through the caller's connection, inside its transaction. The undo keeps the
// actors as requested, while pair holds the people they resolved to.
std::expected<PairEdit, AppError> resolve_pair(db::Connection& conn,
                                               const relations::RelationActors& actors) {
  auto roster = relations::load_person_roster(conn, false);
  if (!roster) return std::unexpected(std::move(roster.error()));
  auto persons = relations::resolve_edit_actors(**roster, actors[0], actors[1]);
  if (!persons) return std::unexpected(AppError::lore(std::move(persons.error())));
  auto pair = relations::make_relation_pair((*persons)[0], (*persons)[1]);
  return PairEdit{conn, std::move(*roster), std::move(pair), {actors, {}, {}}};
}

// Passes for an id that names no live chapter; otherwise it must be among
// the written chapters of its own draft.
std::expected<void, AppError> check_chapter_written(db::Connection& conn, std::int64_t chapter) {
  auto draft = db::query_int64(conn, "SELECT draft_id FROM live_chapters WHERE id = ?1", chapter);
  if (!draft) return std::unexpected(std::move(draft.error()));
  if (!*draft) return {};
  auto written = continuity::written_chapter_ids(conn, **draft);
  if (!written) return std::unexpected(std::move(written.error()));
  if (std::find(written->begin(), written->end(), chapter) == written->end())
    return lore(kNotWritten);
  return {};
}

// Whole lists are compared, so the order of the links counts as well as their content.
std::expected<void, AppError> check_expected_links(const std::optional<std::vector<LinkRow>>& seen,
                                                   const std::vector<LinkRow>& links) {
  if (!seen || *seen == links) return {};
  return lore(continuity::kLinkChangedOnCard);
}

// Here unresolved holds the relation_edits rows, so a position is taken by either kind of row.
bool holds_rows(const PairRowsAtChapter& scope) {
  return !scope.links.empty() || !scope.unresolved.empty();
}

// The affinity a rewrite gives the links: the given one (null: none), else
// the first one the links hold.
std::optional<relations::Affinity> link_affinity(const AffinityArg& arg,
                                                 const std::vector<LinkRow>& links) {
  if (arg.given) return arg.value;
  for (const auto& l : links)
    if (l.affinity) return l.affinity;
  return std::nullopt;
}

// Keeps the newest keyframe row of the position and deletes the others.
std::expected<std::int64_t, AppError> keep_newest(db::Connection& conn,
                                                  const PairRowsAtChapter& scope) {
  // The list must not be empty and must have the newest row first, since index 0 is kept and
  // deletion starts at 1. With rows 9, 7 and 4 in that order, 7 and 4 are deleted and 9 is
  // returned.
  for (std::size_t i = 1; i < scope.unresolved.size(); ++i)
    if (auto r =
            db::execute(conn, "DELETE FROM relation_edits WHERE id = ?1", scope.unresolved[i].id);
        !r)
      return std::unexpected(std::move(r.error()));
  return scope.unresolved.front().id;
}

struct EditArgs {
  session::BookArgs book;
  relations::RelationActors actors;
  AffinityArg affinity;
  EditOptions options;
};

// The flag is false for the delete command, which takes expectedLinks as an argument of its own;
// options then keeps its defaults. The first argument that fails ends the reading, and its text
// becomes the answer.
std::expected<EditArgs, std::string> read_edit_args(const CommandContext& ctx, bool options) {
  EditArgs out;
  auto book = session::read_book_args(ctx);
  if (!book) return std::unexpected(book.error());
  out.book = std::move(*book);
  auto actors = lib::read_record_arg(ctx, "actors", continuity::read_relation_actors_arg);
  if (!actors) return std::unexpected(actors.error());
  out.actors = std::move(*actors);
  auto affinity = relations_page::read_affinity_arg(ctx, "affinity");
  if (!affinity) return std::unexpected(affinity.error());
  out.affinity = *affinity;
  if (options) {
    auto read = read_options(ctx);
    if (!read) return std::unexpected(read.error());
    out.options = std::move(*read);
  }
  return out;
}

// Runs `change` in one write transaction on the pair and answers its undo.
template <class Change>
CommandResult on_pair_edit(CommandContext& ctx, const EditArgs& args, Change&& change) {
  return session::on_checked_book(ctx, args.book, [&](work::OpenBook& book) -> CommandResult {
    auto tx = db::Transaction::begin(book.conn);
    if (!tx) return lib::fail(tx.error());
    auto edit = resolve_pair(book.conn, args.actors);
    if (!edit) return lib::fail(edit.error());
    // An error here or in the next steps returns before the commit. The second read has to follow
    // the change directly, as it records what the change left behind.
    if (auto r = change(*edit); !r) return lib::fail(r.error());
    if (auto r = edit->close_positions(); !r) return lib::fail(r.error());
    if (auto c = tx->commit(); !c) return lib::fail(c.error());
    // Written once the commit has succeeded, so an undo is answered just for a change that is
    // stored.
    auto w = lib::answer_writer();
    relations_page::write_relation_edit_undo(w, edit->undo);
    return std::move(w).finish();
  });
}

CommandResult relations_edit_save(CommandContext& ctx) {
  auto args = read_edit_args(ctx, true);
  if (!args) return lib::fail_text(args.error());
  auto chapter = json::optional_arg<std::int64_t>(ctx.args, ctx.name, "chapterId");
  if (!chapter) return lib::fail_text(chapter.error());
  auto label = json::required_arg<std::string>(ctx.args, ctx.name, "label");
  if (!label) return lib::fail_text(label.error());
  const auto& options = args->options;
  return on_pair_edit(ctx, *args, [&](PairEdit& e) -> std::expected<void, AppError> {
    // With a live chapter, that chapter and the replaced one must both be among the written
    // chapters of the same draft. Without a chapter, a replaced one is refused.
    if (*chapter) {
      auto live =
          db::query_int64(e.conn, "SELECT draft_id FROM live_chapters WHERE id = ?1", **chapter);
      if (!live) return std::unexpected(std::move(live.error()));
      if (*live) {
        if (auto r = check_chapter_written(e.conn, **chapter); !r) return r;
        if (options.replaces_chapter) {
          auto written = continuity::written_chapter_ids(e.conn, **live);
          if (!written) return std::unexpected(std::move(written.error()));
          if (std::find(written->begin(), written->end(), *options.replaces_chapter) ==
              written->end())
            return lore(kNotWritten);
        }
      }
    } else if (options.replaces_chapter) {
      return lore(kNoChapterToReplace);
    }
    if (auto r = e.open_positions({*chapter}); !r) return r;
    // Refers into undo.before, which is not extended again, so it stays valid and keeps showing
    // the old rows while the tables change.
    const auto& scope = e.undo.before.front();
    if (auto r = check_expected_links(options.expected_links, scope.links); !r) return r;
    if (options.create_only && holds_rows(scope)) return lore(kTargetTaken);

    if (e.both_cards()) {
      // If the request has no affinity, link_affinity falls back on the one the links hold, so the
      // wording can change alone.
      if (auto r = continuity::update_relation_link(e.conn, e.pair, *chapter, scope.links, *label,
                                                    link_affinity(args->affinity, scope.links),
                                                    link_options(options));
          !r)
        return r;
      // The links now carry the relation, so relation_edits rows at the same position are removed;
      // otherwise the position would be held twice.
      for (const auto& row : scope.unresolved)
        if (auto r = db::execute(e.conn, "DELETE FROM relation_edits WHERE id=?1", row.id); !r)
          return std::unexpected(std::move(r.error()));
      return {};
    }
    // The text this check returns is what gets stored below, not the raw label.
    auto word_text = continuity::check_relation_label(*label);
    if (!word_text) return std::unexpected(std::move(word_text.error()));
    auto actors = e.actors_text();
    if (!actors) return std::unexpected(std::move(actors.error()));
    // For a new row an affinity not given and one given as null come to the same: both store NULL.
    if (scope.unresolved.empty())
      return db::execute(e.conn,
                         "INSERT INTO relation_edits(actors, chapter_id, label, affinity, "
                         "replaces_chapter_id) VALUES (?1, ?2, ?3, ?4, ?5)",
                         *actors, *chapter, *word_text,
                         relations_page::affinity_text(args->affinity.value),
                         options.replaces_chapter);
    auto newest = keep_newest(e.conn, scope);
    if (!newest) return std::unexpected(std::move(newest.error()));
    // The right-hand sides see the old row, so label <> ?2 still tests the stored label. The
    // actors are refreshed just when the row has no wordings. ?3 tells an affinity not given,
    // which keeps the stored one, from a given null, which clears it. An empty ?5 keeps the stored
    // replaced chapter.
    return db::execute(
        e.conn,
        "UPDATE relation_edits SET actors = CASE WHEN wordings IS NULL THEN ?1 ELSE actors END,\n"
        "  wordings = CASE WHEN label <> ?2 THEN json_set(wordings, '$.from.label', ?2, "
        "'$.from.basis', NULL) ELSE wordings END,\n"
        "  label = ?2, affinity = CASE WHEN ?3 THEN ?4 ELSE affinity END,\n"
        "  replaces_chapter_id = COALESCE(?5, replaces_chapter_id) WHERE id = ?6",
        *actors, *word_text, args->affinity.given,
        relations_page::affinity_text(args->affinity.value), options.replaces_chapter, *newest);
  });
}

// Carries the rows of one position over to a written chapter, with a new label or affinity if
// given. The source may be the position without a chapter, but the target must be a chapter.
CommandResult relations_edit_move(CommandContext& ctx) {
  auto args = read_edit_args(ctx, true);
  if (!args) return lib::fail_text(args.error());
  auto from = json::optional_arg<std::int64_t>(ctx.args, ctx.name, "fromChapterId");
  if (!from) return lib::fail_text(from.error());
  auto to = json::required_arg<std::int64_t>(ctx.args, ctx.name, "toChapterId");
  if (!to) return lib::fail_text(to.error());
  auto label = json::optional_arg<std::string>(ctx.args, ctx.name, "label");
  if (!label) return lib::fail_text(label.error());
  const auto& options = args->options;
  return on_pair_edit(ctx, *args, [&](PairEdit& e) -> std::expected<void, AppError> {
    if (auto r = check_chapter_written(e.conn, *to); !r) return r;
    // An empty source is never equal to the target. For equal chapters the position is opened
    // once, so it does not appear twice in the undo, and the check for a taken target is skipped,
    // since it would find the very rows being edited.
    const bool in_place = *from == std::optional<std::int64_t>(*to);
    std::vector<std::optional<std::int64_t>> at{*from};
    if (!in_place) at.push_back(*to);
    if (auto r = e.open_positions(at); !r) return r;
    const auto& source = e.undo.before.front();
    if (auto r = check_expected_links(options.expected_links, source.links); !r) return r;
    if (!holds_rows(source)) return lore(kSourceGone);
    if (!in_place && holds_rows(e.undo.before.back())) return lore(kTargetTaken);

    if (!source.links.empty()) {
      // An absent label is passed on as nothing, which is distinct from an empty text.
      std::optional<std::string_view> given;
      if (*label) given = **label;
      return continuity::update_relation_link(e.conn, e.pair, *to, source.links, given,
                                              link_affinity(args->affinity, source.links),
                                              link_options(options));
    }
    if (*from)
      if (auto r = check_chapter_written(e.conn, **from); !r) return r;
    std::optional<std::string> new_label;
    if (*label) {
      auto checked = continuity::check_relation_label(**label);
      if (!checked) return std::unexpected(std::move(checked.error()));
      new_label = std::move(*checked);
    }
    auto actors = e.actors_text();
    if (!actors) return std::unexpected(std::move(actors.error()));
    // Surplus rows at the source are deleted first, so a single row arrives at the target.
    auto newest = keep_newest(e.conn, source);
    if (!newest) return std::unexpected(std::move(newest.error()));
    // Without a label, COALESCE keeps the stored one and the IS NOT NULL test leaves wordings
    // alone. Moving a row from chapter 3 to 7 with neither label nor affinity thus sets chapter_id
    // to 7 and, if wordings is NULL, rewrites actors.
    return db::execute(
        e.conn,
        "UPDATE relation_edits SET actors = CASE WHEN wordings IS NULL THEN ?1 ELSE actors END,\n"
        "  chapter_id = ?2,\n"
        "  wordings = CASE WHEN ?3 IS NOT NULL AND label <> ?3 THEN json_set(wordings, "
        "'$.from.label', ?3, '$.from.basis', NULL) ELSE wordings END,\n"
        "  label = COALESCE(?3, label), affinity = CASE WHEN ?4 THEN ?5 ELSE affinity END\n"
        "WHERE id = ?6",
        *actors, *to, new_label, args->affinity.given,
        relations_page::affinity_text(args->affinity.value), *newest);
  });
}

// Empties one position, links and relation_edits rows alike. A position without rows is no error:
// nothing is deleted, and the undo has the same empty content on both sides.
CommandResult relations_edit_delete(CommandContext& ctx) {
  auto args = read_edit_args(ctx, false);
  if (!args) return lib::fail_text(args.error());
  auto chapter = json::optional_arg<std::int64_t>(ctx.args, ctx.name, "chapterId");
  if (!chapter) return lib::fail_text(chapter.error());
  std::optional<std::vector<LinkRow>> expected;
  // Sent at the top level here and not within options. Absent and null both leave the links
  // unchecked.
  if (auto it = ctx.args.find("expectedLinks"); it != ctx.args.end() && !it->is_null()) {
    auto rows = continuity::read_link_rows(*it);
    if (!rows)
      return lib::fail_text(json::invalid_args_text(ctx.name, "expectedLinks", rows.error()));
    expected = std::move(*rows);
  }
  return on_pair_edit(ctx, *args, [&](PairEdit& e) -> std::expected<void, AppError> {
    // The rows must be read before they are deleted, as this copy supplies both the ids to delete
    // and the undo.
    if (auto r = e.open_positions({*chapter}); !r) return r;
    const auto& scope = e.undo.before.front();
    if (auto r = check_expected_links(expected, scope.links); !r) return r;
    for (const auto& l : scope.links)
      if (auto r = db::execute(e.conn, "DELETE FROM entity_links WHERE id=?1", l.id); !r)
        return std::unexpected(std::move(r.error()));
    for (const auto& row : scope.unresolved)
      if (auto r = db::execute(e.conn, "DELETE FROM relation_edits WHERE id=?1", row.id); !r)
        return std::unexpected(std::move(r.error()));
    return {};
  });
}

// Takes an undo of the kind the other three commands answer and applies it in one transaction, so
// a restore that fails partway is not committed. It answers no undo of its own.
CommandResult relations_links_restore(CommandContext& ctx) {
  auto args = session::read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto undo = lib::read_record_arg(ctx, "undo", relations_page::read_relation_edit_undo);
  if (!undo) return lib::fail_text(undo.error());
  return session::on_checked_book(ctx, *args, [&](work::OpenBook& book) -> CommandResult {
    auto tx = db::Transaction::begin(book.conn);
    if (!tx) return lib::fail(tx.error());
    if (auto r = ai::results::restore_relation_rows(book.conn, *undo); !r)
      return lib::fail(r.error());
    if (auto c = tx->commit(); !c) return lib::fail(c.error());
    return lib::Answer();
  });
}

}  // namespace

void register_relation_edit_commands(lib::CommandTable& table) {
  table.add("relations_edit_save", &relations_edit_save);
  table.add("relations_edit_move", &relations_edit_move);
  table.add("relations_edit_delete", &relations_edit_delete);
  table.add("relations_links_restore", &relations_links_restore);
}

}  // namespace quillstead::commands
