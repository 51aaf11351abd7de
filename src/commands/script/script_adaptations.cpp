/*
 * Answers one JSON array of the episodes made from a chapter, gathered draft by draft under the
 * book check. The main file, opened read-only, gives the live drafts and the list of draft files;
 * the two are matched by draft id, and the episodes query then runs in the file of each live
 * screenplay draft. A file that does not open leaves a placeholder in the array, while a failing
 * query ends the whole command with its error.
 */
#include "commands/script/script_adaptations.h"

#include <algorithm>
#include <string>

#include "session/book_access.h"
#include "work/book_state.h"
#include "work/companion.h"
#include "work/connection.h"
#include "work/open_book.h"

namespace quillstead::commands {

namespace {

using lib::CommandContext;
using lib::CommandResult;
using lib::OrderedJson;

// The episodes of one companion file made from chapter ?1 of the novel: by
// their sources row (its chapter or its merged list), else by the
// adaptation's own chapter; sources from another draft than the novel's
// are not it.
constexpr std::string_view kEpisodesQuery =
    "SELECT c.id, c.draft_id, c.title, a.fidelity, a.status FROM live_chapters c\n"
    "JOIN script_adaptations a ON a.chapter_id = c.id\n"
    "JOIN drafts d ON d.id = c.draft_id\n"
    "LEFT JOIN script_sources s ON s.chapter_id = c.id\n"
    "WHERE (COALESCE(s.source_chapter_id, a.source_chapter_id) = ?1\n"
    "       OR EXISTS (SELECT 1 FROM json_each(CASE WHEN json_valid(s.source_chapters_json)\n"
    "                  AND json_type(s.source_chapters_json) = 'array'\n"
    "                  THEN s.source_chapters_json ELSE '[]' END) j WHERE j.value = ?1))\n"
    "  AND (s.chapter_id IS NULL OR s.source_draft_id IS NULL OR s.source_draft_id = 1)\n"
    "ORDER BY d.sort, d.id, c.sort, c.id";

// Words other than the two named, the empty one for a NULL column included, read as "balanced".
// The result may view the caller's own characters, so it must not outlive them.
std::string_view fidelity_word(std::string_view stored) {
  return stored == "faithful" || stored == "cinematic" ? stored : "balanced";
}

// An empty optional equals neither value and so falls through to "balanced", in step with the
// overload for stored text.
std::string_view fidelity_word(const std::optional<work::Fidelity>& f) {
  if (f == work::Fidelity::Faithful) return "faithful";
  if (f == work::Fidelity::Cinematic) return "cinematic";
  return "balanced";
}

std::expected<void, AppError> add_episodes(db::Connection& file, std::int64_t chapter,
                                           OrderedJson& out) {
  // An episode merged from chapters [4, 5] is found for chapter 5 through its list, even when its
  // single source column says 4. A list that is NULL, not valid JSON or not an array counts as
  // empty, so it cannot make the query fail.
  auto stmt = db::bound(file, kEpisodesQuery, chapter);
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  // The column numbers follow the SELECT list, so a change to one needs the same change in the
  // other. Rows are appended to what earlier files gave.
  return db::for_each_row(*stmt, [&](const db::Statement& row) {
    OrderedJson e;
    e["id"] = row.int64(0);
    e["draftId"] = row.int64(1);
    e["title"] = row.text(2);
    e["fidelity"] = fidelity_word(row.optional_text(3).value_or(""));
    e["status"] = row.text(4);
    out.push_back(std::move(e));
  });
}

// A live screenplay draft whose own file could not be opened: the dialog
// says its episodes could not be looked at, as the drafts list marks it.
OrderedJson missing_draft(const work::DraftEntry& draft) {
  OrderedJson e;
  e["id"] = nullptr;
  e["draftId"] = draft.id;
  e["title"] = draft.title;
  e["fidelity"] = fidelity_word(draft.fidelity);
  e["status"] = "missing";
  e["missing"] = true;
  return e;
}

std::expected<OrderedJson, AppError> adaptations_of(const work::OpenBook& book,
                                                    std::int64_t chapter) {
  auto main = work::open_work_readonly(book.path);
  if (!main) return std::unexpected(std::move(main.error()));
  auto live = work::list_live_drafts(*main);
  if (!live) return std::unexpected(std::move(live.error()));
  auto files = work::list_draft_files(*main);
  if (!files) return std::unexpected(std::move(files.error()));
  OrderedJson out = OrderedJson::array();
  for (const auto& file : *files) {
    const auto draft = std::ranges::find(*live, file.draft_id, &work::DraftEntry::id);
    // A file is passed over when its draft is no longer live or is not a screenplay; the file list
    // alone does not tell either.
    if (draft == live->end() || draft->kind != work::DraftKind::Script) continue;
    auto conn = work::open_draft_file(*main, book.path, file);
    if (!conn) {
      out.push_back(missing_draft(*draft));
      continue;
    }
    if (auto r = add_episodes(*conn, chapter, out); !r)
      return std::unexpected(std::move(r.error()));
  }
  return out;
}

CommandResult script_adaptations(CommandContext& ctx) {
  auto args = session::read_chapter_args(ctx);
  if (!args) return lib::fail_text(args.error());
  return session::on_checked_book(ctx, args->book, [&](work::OpenBook& book) -> CommandResult {
    auto list = adaptations_of(book, args->chapter);
    if (!list) return lib::fail(std::move(list.error()));
    return std::move(*list);
  });
}

}  // namespace

void register_script_adaptations_command(lib::CommandTable& table) {
  table.add("script_adaptations", script_adaptations);
}

}  // namespace quillstead::commands
