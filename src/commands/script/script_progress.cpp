/*
 * Works out how far a screenplay draft has got through the novel: the last converted chapter,
 * those still to do, the one that blocks, the next episode's number and the draft's conversion
 * settings. The command checks the draft, opens the novel read-only, loads this into one record
 * and turns it into JSON, then adds how the last run ended. Loading and JSON writing are separate
 * functions, usable without the command; the loader needs both connections, since chapters come
 * from the novel file and settings and episodes from the draft's.
 */
#include "commands/script/script_progress.h"

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "chapters/catalogue.h"
#include "commands/script/conversion_prep.h"
#include "commands/script/script_estimate.h"
#include "session/book_access.h"
#include "work/drafts.h"
#include "work/open_book.h"

namespace quillstead::commands {

namespace {

using convert::ProgressChapter;
using lib::CommandContext;
using lib::CommandResult;
using lib::OrderedJson;
using screenplay::Grouping;

// The two layers differ: an error means the query failed, an empty optional that there is no
// stored value. Each reader below picks its own default for the latter.
std::expected<std::optional<std::string>, AppError> setting(db::Connection& conn,
                                                            std::string_view key) {
  auto value = db::query_text(conn, "SELECT value FROM settings WHERE key=?1", key);
  if (!value) return std::unexpected(std::move(value.error()));
  return std::move(*value);
}

// No stored value stays empty, which the page gets as null and can tell from a choice; an unknown
// word becomes Balanced.
std::optional<script::Fidelity> read_fidelity(const std::optional<std::string>& stored) {
  if (!stored) return std::nullopt;
  if (*stored == "faithful") return script::Fidelity::Faithful;
  if (*stored == "cinematic") return script::Fidelity::Cinematic;
  return script::Fidelity::Balanced;
}

// The word as a JSON string; anything else is the default grouping.
Grouping read_grouping(const std::optional<std::string>& stored) {
  if (!stored) return Grouping::Story;
  // With exceptions off, text that does not parse gives a discarded value, which is not a string
  // and so ends in the default. A bare word without its JSON quotes takes that path too.
  const auto value = nlohmann::json::parse(*stored, nullptr, false);
  if (!value.is_string()) return Grouping::Story;
  // Compared with the same words the answer is written with, so reading and writing cannot drift
  // apart.
  for (const auto g : {Grouping::Story, Grouping::PerChapter, Grouping::Merge})
    if (value.get<std::string>() == screenplay::grouping_text(g)) return g;
  return Grouping::Story;
}

// Fills the three settings one after another, so on an error `out` may be filled in part and the
// caller must drop it.
std::expected<void, AppError> read_settings(db::Connection& draft,
                                            convert::ConversionProgress& out) {
  auto fidelity = setting(draft, "script_conversion_fidelity");
  if (!fidelity) return std::unexpected(std::move(fidelity.error()));
  out.fidelity = read_fidelity(*fidelity);
  auto grouping = setting(draft, "script_grouping");
  if (!grouping) return std::unexpected(std::move(grouping.error()));
  out.grouping = read_grouping(*grouping);
  auto review = setting(draft, "script_review_architecture");
  if (!review) return std::unexpected(std::move(review.error()));
  // On unless the stored text is exactly "false"; an absent setting compares unequal as well and
  // so leaves the review on.
  out.review_outline = *review != "false";
  return {};
}

OrderedJson chapter_json(const ProgressChapter& c) {
  OrderedJson v;
  v["id"] = c.id;
  v["ordinal"] = c.ordinal;
  v["title"] = c.title;
  v["wordCount"] = c.word_count;
  return v;
}

OrderedJson optional_chapter_json(const std::optional<ProgressChapter>& c) {
  return c ? chapter_json(*c) : OrderedJson(nullptr);
}

CommandResult script_progress(CommandContext& ctx) {
  auto args = session::read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  return session::on_checked_book(ctx, *args, [&](work::OpenBook& book) -> CommandResult {
    // Checked on the open connection before the novel is opened, so that a novel draft gets the
    // plain request to choose a screenplay.
    auto is_script = work::draft_is_script(book.conn, args->active_draft);
    if (!is_script) return lib::fail(std::move(is_script.error()));
    if (!*is_script) return lib::fail(AppError::script("请选择一份剧本稿"));
    auto novel = open_novel_file(book, "找不到小说稿文件");
    if (!novel) return lib::fail(std::move(novel.error()));
    auto progress = load_conversion_progress(*novel, book.conn, args->active_draft);
    if (!progress) return lib::fail(std::move(progress.error()));
    OrderedJson answer = conversion_progress_json(*progress);
    // The last settled run of this draft, so the page can tell how it ended
    // even when the episode it was writing is gone.
    const auto& outcome = convert::script_run_slot(book).outcome;
    // Stays null when no run has settled or when the last one belonged to another draft; the key
    // itself is in the answer either way.
    OrderedJson told(nullptr);
    if (outcome && outcome->draft_id == args->active_draft) {
      told = OrderedJson::object();
      told["message"] = outcome->message;
      told["episodeId"] = outcome->episode_id;
      told["episodeOnly"] = outcome->episode_only;
    }
    answer["outcome"] = std::move(told);
    return answer;
  });
}

}  // namespace

// Collects the novel's live chapters in a map by id, numbers them in reading order, then copies
// entries out for the converted, remaining and blocked chapters. The numbering must come before
// the copies, which would otherwise carry ordinal 0.
std::expected<convert::ConversionProgress, AppError> load_conversion_progress(
    db::Connection& novel, db::Connection& draft, std::int64_t draft_id) {
  auto range = chapters_to_convert(draft, novel, draft_id);
  if (!range) return std::unexpected(std::move(range.error()));
  auto order = chapters::draft_chapter_ids(novel, 1);
  if (!order) return std::unexpected(std::move(order.error()));
  std::map<std::int64_t, ProgressChapter> chapters;
  auto listed =
      db::for_each_row(novel, "SELECT id, title, word_count FROM live_chapters WHERE draft_id = 1",
                       [&](const db::Statement& row) {
                         // The 0 is the ordinal, not known until the reading order is applied
                         // below.
                         chapters[row.int64(0)] = {row.text(1), row.int64(0), 0, row.int64(2)};
                       });
  if (!listed) return std::unexpected(std::move(listed.error()));
  // Ordinals count from 1 in reading order, whatever the ids are: an order of 7, 3, 9 gives
  // chapter 3 the ordinal 2.
  for (std::size_t i = 0; i < order->size(); ++i) chapters[(*order)[i]].ordinal = i + 1;

  convert::ConversionProgress out;
  // A converted id of 0 means that no chapter has been converted yet, so the field stays empty.
  if (range->converted != 0) out.converted = chapters[range->converted];
  for (const auto& c : range->chapters) out.remaining.push_back(chapters[c.id]);
  if (range->blocked) {
    out.blocked = chapters[*range->blocked];
    // Only the copy in the answer loses its word count; the map's entry keeps it.
    out.blocked->word_count = 0;
  }
  // Taken from the range's own count rather than from the length of the list above.
  out.total_remaining = range->after_converted;
  auto episodes =
      db::query_int64(draft, "SELECT count(*) FROM live_chapters WHERE draft_id=?1", draft_id);
  if (!episodes) return std::unexpected(std::move(episodes.error()));
  // Counted from the live episodes: with 12 of them the next is 13, and an empty draft starts at
  // 1.
  out.next_episode = static_cast<std::uint64_t>(episodes->value_or(0)) + 1;
  if (auto r = read_settings(draft, out); !r) return std::unexpected(std::move(r.error()));
  return out;
}

// Absent chapters and an unset fidelity are written as null, and "remaining" is an array even when
// empty, so the page finds the same keys in every answer.
OrderedJson conversion_progress_json(const convert::ConversionProgress& p) {
  OrderedJson v;
  v["converted"] = optional_chapter_json(p.converted);
  v["remaining"] = OrderedJson::array();
  for (const auto& c : p.remaining) v["remaining"].push_back(chapter_json(c));
  v["blocked"] = optional_chapter_json(p.blocked);
  v["totalRemaining"] = p.total_remaining;
  v["nextEpisode"] = p.next_episode;
  v["fidelity"] =
      p.fidelity ? OrderedJson(screenplay::fidelity_text(*p.fidelity)) : OrderedJson(nullptr);
  v["grouping"] = screenplay::grouping_text(p.grouping);
  v["reviewOutline"] = p.review_outline;
  return v;
}

void register_script_progress_command(lib::CommandTable& table) {
  table.add("script_progress", script_progress);
}

}  // namespace quillstead::commands
