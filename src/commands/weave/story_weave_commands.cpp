/*
 * Answers the weave commands: each parses its arguments first and then works on the open book
 * through session::on_checked_book. A read collects its rows, the document and, for a script
 * draft, a view derived from the novel's weave within one transaction, and writes the JSON after
 * the commit. A save takes one of two paths: the ordinary one, which also brings a script draft's
 * anchors in line, and a confirmed migration, which copies the book before it stores the tidied
 * layout. The anchor commands deal with a single chapter and leave the weave document alone.
 */
#include "commands/weave/story_weave_commands.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "backup/backup.h"
#include "commands/weave/document_arg.h"
#include "context/weave_anchor.h"
#include "json/args.h"
#include "prefs/prefs.h"
#include "script_weave/episode_scenes.h"
#include "script_weave/weave_context.h"
#include "session/app_state.h"
#include "session/book_access.h"
#include "weave/anchors.h"
#include "weave/format.h"
#include "weave/messages.h"
#include "weave/script_story.h"
#include "weave/store.h"
#include "work/companion.h"
#include "work/connection.h"
#include "work/draft_companion.h"
#include "work/drafts.h"
#include "work/paths.h"
#include "work/safety_copy.h"

namespace quillstead::json {

// An anchor as the continuation sends it; keys it does not know are left.
template <>
struct Kind<context::Anchor> {
  static constexpr std::string_view expected = "struct Anchor";
  // Returns the problem as text, or nullopt when the value was read. The fields are gathered in a
  // local anchor that is moved into `out` at the very end, so a value refused halfway leaves `out`
  // as it was.
  static std::optional<std::string> read(const Json& v, context::Anchor& out) {
    if (!v.is_object()) return unexpected_value_text(v, expected, false);
    context::Anchor anchor;
    // A required key must be present, and a null under it still goes to the type's own reader. An
    // optional key that is absent or null is skipped, so its target keeps the value it had in the
    // fresh anchor.
    const auto field = [&v]<class T>(std::string_view key, T& into,
                                     bool required) -> std::optional<std::string> {
      auto it = v.find(key);
      if (it == v.end() || (!required && it->is_null()))
        return required ? std::optional<std::string>("missing field `" + std::string(key) + "`")
                        : std::nullopt;
      return Kind<T>::read(*it, into);
    };
    if (auto p = field("occurrenceId", anchor.occurrence_id, true)) return p;
    std::string slot;
    if (auto p = field("slotId", slot, false)) return p;
    // The anchor's slot is an optional, while `field` reads into a plain string, so the key is
    // looked up again to keep "no slot" apart from an empty one: "" gives a slot holding an empty
    // string, null or no key gives none.
    if (auto it = v.find("slotId"); it != v.end() && !it->is_null()) anchor.slot_id = slot;
    if (auto p = field("author", anchor.author, true)) return p;
    if (auto p = field("doneSlots", anchor.done_slots, false)) return p;
    if (auto p = field("undoneSlots", anchor.undone_slots, false)) return p;
    out = std::move(anchor);
    return std::nullopt;
  }
};

}  // namespace quillstead::json

namespace quillstead::commands {

namespace {

namespace fs = std::filesystem;
using json::optional_arg;
using json::required_arg;
using lib::CommandContext;
using lib::CommandResult;

// Becomes part of the copy's file name, so it must hold no character that a file name cannot
// carry.
constexpr std::string_view kBackupLabel = "场景整理前";
// This text and the next are prefixes: the reason of the failure is appended directly after the
// full stop.
constexpr std::string_view kBackupFailed = "无法备份，原档未改。请检查设置中的备份位置。";
constexpr std::string_view kNoNovelSource = "无法从小说补排。";

// What the screenplay side of the read shows: the novel's events it could
// add, the novel chapters behind each of its events, and its episodes.
struct ScriptView {
  // Set when the novel's weave did not read; the episodes are still loaded and shown beside it.
  std::optional<std::string> source_warning;
  std::set<std::string> supplement_ids;
  // From a fact to the label shown for it; the map's order is also the order of the keys in the
  // answer.
  std::map<std::string, std::string> source_ranges;
  std::vector<ai::script_weave::EpisodeScenes> episodes;
};

// The novel's weave context, when the book's main draft is the novel. A
// novel that cannot be opened gives none and says nothing; one whose weave
// does not read gives none and a warning.
std::expected<std::optional<weave::NovelWeaveContext>, AppError> novel_context(
    const fs::path& book_path, const weave::WeaveClock& clock,
    std::optional<std::string>& warning) {
  // Opens the book file afresh, because the open book's own connection may belong to a companion
  // draft's file. The result has three outcomes: a context, nullopt to go on without one, or an
  // error that ends the whole read.
  auto ro = work::open_work_readonly(book_path);
  if (!ro) return std::nullopt;
  auto primary = work::primary_draft_id(*ro);
  // A main draft that cannot be looked up is treated like one that is not draft 1: there is no
  // novel to draw on, and the script's page goes on without it.
  if (!primary || *primary != 1) return std::nullopt;
  auto context = ai::script_weave::load_weave_context(*ro, clock);
  if (context) return std::move(*context);
  // Only an error of the StoryWeave kind is turned into a warning. Errors of other kinds go up to
  // story_weave_read, which then answers with a failure and no document.
  if (context.error().kind() != AppError::Kind::StoryWeave)
    return std::unexpected(std::move(context.error()));
  warning = std::string(kNoNovelSource) + context.error().data();
  return std::nullopt;
}

// Runs inside the transaction that story_weave_read holds on book.conn, while the novel's context
// comes from a separate connection. Without a context the supplement ids and source ranges stay
// empty, and the episodes are loaded either way.
std::expected<ScriptView, AppError> script_view(work::OpenBook& book, std::int64_t draft,
                                                const weave::Document& doc,
                                                const weave::WeaveClock& clock) {
  ScriptView view;
  auto context = novel_context(book.path, clock, view.source_warning);
  if (!context) return std::unexpected(std::move(context.error()));
  // `context` is the expected, `*context` the optional inside it and `**context` the weave context
  // itself; this line tests the middle one.
  if (*context) {
    // Just the ids are kept from the projection. `doc` is const here, so the page receives the
    // stored document unaltered, with the ids beside it.
    auto projected = weave::project_script_onto_weave(**context, book.conn, draft, doc);
    if (!projected) return std::unexpected(std::move(projected.error()));
    view.supplement_ids = std::move(projected->projected_ids);
    auto ranges = weave::script_story_view(**context, book.conn, doc.facts);
    if (!ranges) return std::unexpected(std::move(ranges.error()));
    view.source_ranges = std::move(*ranges);
  }
  auto episodes = ai::script_weave::load_episode_scenes(book.conn, draft);
  if (!episodes) return std::unexpected(std::move(episodes.error()));
  view.episodes = std::move(*episodes);
  return view;
}

// Writes one complete object, so the caller can go on with its own object afterwards.
// sourceWarning is left out when there is none; supplementIds, sourceRanges and episodes are
// written even when empty, so a reader of the answer need not test for them.
void write_script_view(const ScriptView& view, json::TextWriter& out) {
  out.begin_object();
  if (view.source_warning) {
    out.key("sourceWarning");
    out.string(*view.source_warning);
  }
  out.key("supplementIds");
  out.begin_array();
  for (const auto& id : view.supplement_ids) out.string(id);
  out.end_array();
  out.key("sourceRanges");
  out.begin_object();
  for (const auto& [fact, label] : view.source_ranges) {
    out.key(fact);
    out.string(label);
  }
  out.end_object();
  out.key("episodes");
  out.begin_array();
  for (const auto& e : view.episodes) {
    out.begin_object();
    out.key("episodeId");
    out.integer(e.episode_id);
    out.key("ordinal");
    out.integer(static_cast<std::int64_t>(e.ordinal));
    out.key("scenes");
    out.begin_array();
    for (const auto& s : e.scenes) {
      out.begin_object();
      out.key("id");
      out.string(s.id);
      out.key("label");
      out.string(s.label);
      out.key("place");
      out.string(s.place);
      out.key("people");
      out.begin_array();
      for (const auto& name : s.people) out.string(name);
      out.end_array();
      out.end_object();
    }
    out.end_array();
    out.end_object();
  }
  out.end_array();
  out.end_object();
}

// "yyyy-mm-dd hhmmss-" and eight random hex digits; the time from the
// injected clock so a test can pin the name.
std::expected<std::string, AppError> backup_stamp(db::Connection& conn,
                                                  const weave::WeaveClock& clock) {
  // Four random bytes make eight hex digits, which keep apart two copies made within the same
  // second.
  auto random = db::query_value<std::string>(conn, "SELECT lower(hex(randomblob(4)))");
  if (!random) return std::unexpected(std::move(random.error()));
  const auto t = weave::local_now(clock);
  // The date takes 10 characters, the space 1, the time 6 and the dash 1: 18 with a four-digit
  // year, well within the buffer. The padding keeps the width fixed, so 9:03:05 is written 090305
  // and names sort by time.
  char head[32];
  std::snprintf(head, sizeof head, "%04d-%02d-%02d %02d%02d%02d-", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return std::string(head) + random->value_or("");
}

// The copy of the book (and its companion draft files) taken before a tidied
// old layout replaces the stored one.
std::expected<void, AppError> write_tidy_backup(const fs::path& book_path, const fs::path& root,
                                                const weave::WeaveClock& clock) {
  // Works through its own read-only connection, not the open book's. Each step returns its error
  // at once, and the caller answers a failure here without having touched the stored weave.
  auto ro = work::open_work_readonly(book_path);
  if (!ro) return std::unexpected(std::move(ro.error()));
  auto files = work::list_draft_files(*ro);
  if (!files) return std::unexpected(std::move(files.error()));
  auto folder = work::create_work_backup_dir(root, book_path);
  if (!folder) return std::unexpected(std::move(folder.error()));
  auto stamp = backup_stamp(*ro, clock);
  if (!stamp) return std::unexpected(std::move(stamp.error()));
  const std::string name =
      work::file_stem_text(book_path) + " " + std::string(kBackupLabel) + " " + *stamp;
  // Without companion files the book is a single file and so is its copy, with the extension added
  // here. Otherwise the same name goes without an extension to the routine that also takes the
  // list of companion files.
  if (files->empty()) return work::vacuum_into_copy(*ro, *folder / (name + ".dirad"));
  return backup::backup_companion_files(*ro, book_path, *files, *folder / name);
}

// Both save paths end here. The status goes out as text next to the revision, so an outcome other
// than Saved reaches the page as an answer, not as an error.
CommandResult saved_answer(const weave::WeaveSaveOutcome& outcome) {
  auto out = lib::answer_writer();
  out.begin_object();
  out.key("status");
  out.string(outcome.status_text());
  out.key("revision");
  out.integer(outcome.revision);
  out.end_object();
  return std::move(out).finish();
}

// includeAnchors and includeScript may be left out and then count as false, which gives the plain
// answer of revision, document and movedScenes.
CommandResult story_weave_read(CommandContext& ctx) {
  auto args = session::read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto anchors = optional_arg<bool>(ctx.args, ctx.name, "includeAnchors");
  if (!anchors) return lib::fail_text(anchors.error());
  auto script = optional_arg<bool>(ctx.args, ctx.name, "includeScript");
  if (!script) return lib::fail_text(script.error());
  const auto& clock = ctx.shell.state<session::AppState>().weave_clock;

  return session::on_checked_book(ctx, *args, [&](work::OpenBook& book) -> CommandResult {
    // One snapshot: the anchors and the document another process saves
    // meanwhile never mix.
    auto tx = db::Transaction::begin_deferred(book.conn, db::Deferred::ReadOnly);
    if (!tx) return lib::fail(tx.error());
    std::vector<std::pair<std::int64_t, std::string>> pinned;
    if (anchors->value_or(false)) {
      // Only rows with author=1 count as pinned, and the join drops anchors whose chapter
      // live_chapters does not list.
      auto rows = db::query_all(
          book.conn,
          "SELECT a.chapter_id,a.occurrence_id FROM chapter_weave_anchors a JOIN live_chapters c "
          "ON c.id=a.chapter_id WHERE a.author=1",
          [](const db::Statement& row) {
            return std::pair(row.get<std::int64_t>(0), row.get<std::string>(1));
          });
      if (!rows) return lib::fail(rows.error());
      pinned = std::move(*rows);
    }
    auto loaded = weave::load_story_weave(book.conn, clock);
    if (!loaded) return lib::fail(loaded.error());
    std::optional<ScriptView> view;
    if (script->value_or(false)) {
      // The draft itself decides, not just the argument: includeScript on a draft that is not a
      // script adds nothing, and the answer then has no `script` key.
      auto flag = work::draft_is_script(book.conn, args->active_draft);
      if (!flag) return lib::fail(flag.error());
      if (*flag) {
        auto built = script_view(book, args->active_draft, loaded->document, clock);
        if (!built) return lib::fail(built.error());
        view = std::move(*built);
      }
    }
    // Everything the answer needs is in memory by now, so the snapshot is not held open while the
    // JSON is written.
    if (auto r = tx->commit(); !r) return lib::fail(r.error());

    auto out = lib::answer_writer();
    out.begin_object();
    out.key("revision");
    out.integer(loaded->revision);
    out.key("document");
    weave::write_weave_document(loaded->document, out);
    out.key("movedScenes");
    out.integer(static_cast<std::int64_t>(loaded->moved_scenes));
    // The key follows the argument, not the rows: with includeAnchors set and nothing pinned an
    // empty array goes out. Each entry is a pair of chapter id and occurrence id.
    if (anchors->value_or(false)) {
      out.key("pinnedChapters");
      out.begin_array();
      for (const auto& [chapter, telling] : pinned) {
        out.begin_array();
        out.integer(chapter);
        out.string(telling);
        out.end_array();
      }
      out.end_array();
    }
    if (view) {
      out.key("script");
      write_script_view(*view, out);
    }
    out.end_object();
    return std::move(out).finish();
  });
}

// expectedRevision ties the save to the weave the page has read: save_story_weave receives it on
// both paths, and the confirmed path compares it with the stored revision itself as well.
CommandResult story_weave_save(CommandContext& ctx) {
  auto args = session::read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto expected = required_arg<std::int64_t>(ctx.args, ctx.name, "expectedRevision");
  if (!expected) return lib::fail_text(expected.error());
  auto confirm = optional_arg<bool>(ctx.args, ctx.name, "confirmMigration");
  if (!confirm) return lib::fail_text(confirm.error());
  // Bounded before it is read: the records read from a huge value, their
  // checks and their text would cost many times its size.
  if (auto sent = ctx.args.find("document");
      sent != ctx.args.end() && !weave::weave_value_within_bounds(*sent))
    return lib::fail(weave::msg::error(weave::msg::kTooLarge));
  auto doc = required_arg<weave::Document>(ctx.args, ctx.name, "document");
  if (!doc) return lib::fail_text(doc.error());
  // The cast wraps a negative argument, -1 to 18446744073709551615; the stored revision is cast
  // the same way where the two are compared.
  const auto revision = static_cast<std::uint64_t>(*expected);
  const bool confirmed = confirm->value_or(false);
  const auto& clock = ctx.shell.state<session::AppState>().weave_clock;
  fs::path root;
  // The settings are read before the open book is taken, and only for the path that makes a copy.
  if (confirmed)
    root =
        backup::backup_root_dir(ctx.shell.folders(), prefs::load_prefs(ctx.shell.folders().config));

  return session::on_checked_book(ctx, *args, [&](work::OpenBook& book) -> CommandResult {
    auto& conn = book.conn;
    if (confirmed) {
      // The confirmation is good only for the layout the page was shown: loading must still move
      // scenes, the revision must be the one sent and the loaded document must equal the one sent.
      // When moved_scenes is 0 there is nothing to tidy, so the first check refuses before a copy
      // is made.
      auto unchanged = [&]() -> std::expected<void, AppError> {
        auto stored = weave::load_story_weave(conn, clock);
        if (!stored) return std::unexpected(std::move(stored.error()));
        if (stored->moved_scenes == 0 || static_cast<std::uint64_t>(stored->revision) != revision ||
            !(stored->document == *doc))
          return std::unexpected(weave::msg::error(weave::msg::kStoredChanged));
        return {};
      };
      if (auto r = unchanged(); !r) return lib::fail(r.error());
      // The copy is taken before the write lock so readers are not held up by
      // it; the check is made again under the lock, and a copy whose weave
      // moved meanwhile is kept.
      if (auto copied = write_tidy_backup(book.path, root, clock); !copied)
        return lib::fail(AppError::story_weave(std::string(kBackupFailed) + copied.error().text()));
      auto tx = db::Transaction::begin(conn);
      if (!tx) return lib::fail(tx.error());
      if (auto r = unchanged(); !r) return lib::fail(r.error());
      // The final flag is the one difference from the ordinary save's call. Anchors are not synced
      // on this path, since unchanged() has just shown that the document sent equals the one
      // loaded.
      auto outcome = weave::save_story_weave(conn, revision, *doc, true);
      if (!outcome) return lib::fail(outcome.error());
      if (auto r = tx->commit(); !r) return lib::fail(r.error());
      return saved_answer(*outcome);
    }

    auto is_script = work::draft_is_script(conn, args->active_draft);
    if (!is_script) return lib::fail(is_script.error());
    auto tx = db::Transaction::begin(conn);
    if (!tx) return lib::fail(tx.error());
    // Holds the weave as it stood before the save, for sync_weave_anchors to compare with. It has
    // to be loaded inside the transaction and ahead of save_story_weave, which replaces what is
    // stored.
    std::optional<weave::LoadedWeave> before;
    if (*is_script) {
      auto stored = weave::load_story_weave(conn, clock);
      if (!stored) return lib::fail(stored.error());
      before = std::move(*stored);
    }
    auto outcome = weave::save_story_weave(conn, revision, *doc, false);
    // Only a script draft's errors go through episode_wording; those of other drafts are passed on
    // as they come.
    if (!outcome)
      return lib::fail(*is_script ? weave::episode_wording(std::move(outcome.error()))
                                  : std::move(outcome.error()));
    // Anchors move only if the document was really stored, and in the same transaction: a failure
    // here returns before the commit, so a new document is never committed with the sync left
    // undone.
    if (before && outcome->status == weave::WeaveSaveOutcome::Status::Saved)
      if (auto r = weave::sync_weave_anchors(conn, before->document, *doc, args->active_draft); !r)
        return lib::fail(r.error());
    if (auto r = tx->commit(); !r) return lib::fail(r.error());
    return saved_answer(*outcome);
  });
}

CommandResult chapter_weave_anchor_read(CommandContext& ctx) {
  auto args = session::read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto chapter = required_arg<std::int64_t>(ctx.args, ctx.name, "chapterId");
  if (!chapter) return lib::fail_text(chapter.error());
  return session::on_checked_book(ctx, *args, [&](work::OpenBook& book) -> CommandResult {
    // load_weave_anchor is given just the chapter id, so whether the chapter belongs to the active
    // draft must be settled before it is called.
    if (auto r = context::check_draft_chapter(book.conn, *chapter, args->active_draft); !r)
      return lib::fail(r.error());
    auto anchor = context::load_weave_anchor(book.conn, *chapter);
    if (!anchor) return lib::fail(anchor.error());
    // A chapter without an anchor answers null, which keeps it apart from an anchor whose slot
    // lists are empty.
    if (!*anchor) return lib::OrderedJson(nullptr);
    const auto& a = **anchor;
    lib::OrderedJson out = lib::OrderedJson::object();
    out["occurrenceId"] = a.occurrence_id;
    // A missing slot goes out as null, which the reader at the top takes back as no slot, so an
    // anchor read here can be sent to the write command in the same form.
    out["slotId"] = a.slot_id ? lib::OrderedJson(*a.slot_id) : lib::OrderedJson(nullptr);
    out["author"] = a.author;
    out["doneSlots"] = a.done_slots;
    out["undoneSlots"] = a.undone_slots;
    return out;
  });
}

CommandResult chapter_weave_anchor_write(CommandContext& ctx) {
  auto args = session::read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto chapter = required_arg<std::int64_t>(ctx.args, ctx.name, "chapterId");
  if (!chapter) return lib::fail_text(chapter.error());
  // An anchor left out is not an error: it is handed on as an empty optional. One that is sent
  // must pass the reader at the top as a whole, or nothing is written.
  auto anchor = optional_arg<context::Anchor>(ctx.args, ctx.name, "anchor");
  if (!anchor) return lib::fail_text(anchor.error());
  return session::on_checked_book(ctx, *args, [&](work::OpenBook& book) -> CommandResult {
    if (auto r = context::write_weave_anchor(book.conn, args->active_draft, *chapter, *anchor); !r)
      return lib::fail(r.error());
    return lib::OrderedJson(nullptr);
  });
}

}  // namespace

// The handlers sit in the unnamed namespace, so other files reach them only through the table.
void register_story_weave_commands(lib::CommandTable& table) {
  table.add("story_weave_read", &story_weave_read);
  table.add("story_weave_save", &story_weave_save);
  table.add("chapter_weave_anchor_read", &chapter_weave_anchor_read);
  table.add("chapter_weave_anchor_write", &chapter_weave_anchor_write);
}

}  // namespace quillstead::commands
