#include "commands/script/script_quality.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>

#include "chapters/catalogue.h"
#include "convert/quality_rules.h"
#include "json/args.h"
#include "json/parse.h"
#include "json/writer.h"
#include "lore/catalogue.h"
#include "screenplay/plan_store.h"
#include "script/conversion_undo.h"
#include "script/quality_keys.h"
#include "session/book_access.h"
#include "work/open_book.h"

namespace quillstead::commands {

namespace {

using lib::CommandContext;
using lib::CommandResult;
using lib::OrderedJson;

// A live chapter of the draft as the check sees it: the episode, or the
// reason it could not be read.
struct DraftChapter {
  std::int64_t id = 0;
  std::uint64_t ordinal = 0;
  std::optional<script::ScriptEpisode> episode;
  std::string unreadable;
};

struct DraftEpisodes {
  std::vector<DraftChapter> checked;  // the last conversion's, in book order
  screenplay::NameSet scene_numbers;
};

bool counts_as_scene(const script::Scene& scene) {
  return !(scene.id.starts_with("unheaded") && scene.heading.empty());
}

// Every live chapter is read, for the scene numbers a flashback may name.
// One that does not read as an episode is kept with its reason, so the list
// still comes and says what was left out.
std::expected<DraftEpisodes, AppError> read_draft_episodes(
    db::Connection& conn, std::int64_t draft_id, const std::vector<std::int64_t>& selected) {
  auto chapters = chapters::find_live_chapters(conn, draft_id);
  if (!chapters) return std::unexpected(std::move(chapters.error()));
  const std::unordered_set<std::int64_t> wanted(selected.begin(), selected.end());
  DraftEpisodes out;
  std::uint64_t ordinal = 0;
  for (const auto& chapter : *chapters) {
    ++ordinal;
    DraftChapter item{chapter.id, ordinal, std::nullopt, {}};
    auto episode = script::load_script_episode(conn, chapter.id, false);
    if (!episode) {
      if (episode.error().kind() != AppError::Kind::Script)
        return std::unexpected(std::move(episode.error()));
      item.unreadable = episode.error().text();
    } else {
      const auto counted = std::ranges::count_if(episode->scenes, counts_as_scene);
      for (std::int64_t k = 1; k <= counted; ++k)
        out.scene_numbers.insert(std::to_string(ordinal) + "-" + std::to_string(k));
      item.episode = std::move(*episode);
    }
    if (wanted.contains(chapter.id)) out.checked.push_back(std::move(item));
  }
  return out;
}

std::expected<std::optional<script::EpisodePlan>, AppError> plan_entry(db::Connection& conn,
                                                                       std::int64_t chapter_id) {
  auto stored = db::query_text(
      conn, "SELECT outline_json FROM script_plan_episodes WHERE episode_chapter_id=?1",
      chapter_id);
  if (!stored) return std::unexpected(std::move(stored.error()));
  if (!*stored) return std::nullopt;
  const auto unreadable = std::unexpected(AppError::script("无法读取分集架构"));
  auto value = json::parse_strict(**stored);
  if (!value) return unreadable;
  auto plan = script::read_episode_plan(*value);
  if (!plan) return unreadable;
  return std::move(*plan);
}

std::expected<screenplay::NamesById, AppError> person_names(db::Connection& conn) {
  auto catalogue = lore::load_entity_catalogue(conn);
  if (!catalogue) return std::unexpected(std::move(catalogue.error()));
  screenplay::NamesById out;
  for (auto& card : *catalogue)
    if (card.type == "person") out.emplace(card.id, std::move(card.name));
  return out;
}

std::expected<std::unordered_set<std::string>, AppError> ignored_keys(db::Connection& conn) {
  std::unordered_set<std::string> out;
  auto walked = db::for_each_row(conn, "SELECT key FROM settings WHERE key GLOB 'script_quality:*'",
                                 [&](const db::Statement& row) { out.insert(row.text(0)); });
  if (!walked) return std::unexpected(std::move(walked.error()));
  return out;
}

// Whether the plan's first three episodes have no core payoff; a draft
// without a plan has none.
bool lacks_core_payoff(const std::optional<screenplay::Plan>& plan) {
  if (!plan) return true;
  const auto first = std::min<std::size_t>(plan->episodes.size(), 3);
  return std::none_of(plan->episodes.begin(), plan->episodes.begin() + first,
                      [](const script::EpisodePlan& e) { return e.payoff_core; });
}

// Written straight as text as the checks find them: a long conversion can
// have thousands.
struct Reminders final : convert::QualitySink {
  explicit Reminders(const std::unordered_set<std::string>& ignored_keys) : ignored(ignored_keys) {}
  const std::unordered_set<std::string>& ignored;
  json::TextWriter out = lib::answer_writer();
  std::int64_t chapter = 0;
  std::string title;  // as JSON
  std::string_view signature;
  std::string key;  // the room of the last key, kept for the next

  void episode(std::int64_t id, std::string_view plain_title, std::string_view source) {
    chapter = id;
    title.clear();
    json::append_json_string(title, plain_title);
    signature = source;
  }
  void add(const convert::QualityFinding& f) override {
    script::write_quality_key(key, chapter, signature, f.scene_id, f.block, f.message);
    if (ignored.contains(key)) return;
    out.begin_object();
    out.key("episodeId");
    out.integer(chapter);
    out.key("title");
    out.raw(title);
    out.key("key");
    out.string(key);
    out.key("sceneId");
    out.string(f.scene_id);
    out.key("block");
    if (f.block)
      out.integer(static_cast<std::int64_t>(*f.block));
    else
      out.null();
    out.key("message");
    out.string(f.message);
    out.key("serious");
    out.boolean(f.serious);
    out.end_object();
  }
};

std::expected<std::string, AppError> chapter_title(db::Connection& conn, std::int64_t id) {
  auto title = db::query_text(conn, "SELECT title FROM chapters WHERE id=?1", id);
  if (!title) return std::unexpected(std::move(title.error()));
  return title->value_or("");
}

CommandResult script_quality(CommandContext& ctx) {
  auto args = session::read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  return session::on_checked_book(ctx, *args, [&](work::OpenBook& book) -> CommandResult {
    auto answer = script_quality_reminders(book.conn, args->active_draft);
    if (!answer) return lib::fail(std::move(answer.error()));
    return json::JsonText(std::move(*answer));
  });
}

CommandResult script_quality_ignore(CommandContext& ctx) {
  auto args = session::read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto key = json::required_arg<std::string>(ctx.args, ctx.name, "key");
  if (!key) return lib::fail_text(key.error());
  return session::on_checked_book(ctx, *args, [&](work::OpenBook& book) -> CommandResult {
    if (!script::is_quality_key(*key)) return lib::fail(AppError::script("无法识别这条提醒"));
    if (auto r = db::execute(book.conn, "INSERT OR REPLACE INTO settings VALUES(?1,'1')", *key); !r)
      return lib::fail(std::move(r.error()));
    return OrderedJson(nullptr);
  });
}

}  // namespace

std::expected<json::JsonText, AppError> script_quality_reminders(db::Connection& conn,
                                                                 std::int64_t draft_id) {
  // One snapshot for every read, and no lock taken per statement.
  std::optional<db::Transaction> snapshot;
  if (!conn.in_transaction()) {
    auto begun = db::Transaction::begin_deferred(conn, db::Deferred::ReadOnly);
    if (!begun) return std::unexpected(std::move(begun.error()));
    snapshot.emplace(std::move(*begun));
  }
  // Only the record's episode list matters here, not whether it can still
  // be undone.
  auto undo = script::load_conversion_undo(conn);
  if (!undo) return std::unexpected(std::move(undo.error()));
  if (!*undo) {
    auto empty = lib::answer_writer();
    empty.begin_array();
    empty.end_array();
    return std::move(empty).finish();
  }
  std::vector<std::int64_t> converted;
  for (const auto& e : (*undo)->episodes) converted.push_back(e.id);
  auto plan = screenplay::load_script_plan(conn, draft_id);
  if (!plan) return std::unexpected(std::move(plan.error()));
  auto names = person_names(conn);
  if (!names) return std::unexpected(std::move(names.error()));
  auto episodes = read_draft_episodes(conn, draft_id, converted);
  if (!episodes) return std::unexpected(std::move(episodes.error()));
  auto ignored = ignored_keys(conn);
  if (!ignored) return std::unexpected(std::move(ignored.error()));

  std::optional<std::string> protagonist;
  static const std::vector<screenplay::Merge> kNoMerges;
  const auto* merges = &kNoMerges;
  if (*plan) {
    if (!(*plan)->people.empty()) protagonist = (*plan)->people.front().name;
    merges = &(*plan)->surgery.merged;
  }
  Reminders reminders{*ignored};
  reminders.out.begin_array();
  for (const auto& item : episodes->checked) {
    if (!item.episode) {
      auto title = chapter_title(conn, item.id);
      if (!title) return std::unexpected(std::move(title.error()));
      reminders.episode(item.id, *title, "");
      reminders.add({std::nullopt, "", item.unreadable + "，本集未做质检"});
      continue;
    }
    const auto& episode = *item.episode;
    auto entry = plan_entry(conn, item.id);
    if (!entry) return std::unexpected(std::move(entry.error()));
    const auto signature = script::episode_source_signature(episode);
    reminders.episode(item.id, episode.title, signature);
    convert::check_script_quality({item.ordinal, episode.scenes, *names, protagonist, *merges,
                                   *entry, episodes->scene_numbers},
                                  reminders);
    if (item.ordinal == 3 && lacks_core_payoff(*plan))
      reminders.add({std::nullopt, "", "前三集缺少核心爽点", false});
  }
  reminders.out.end_array();
  return std::move(reminders.out).finish();
}

void register_script_quality_commands(lib::CommandTable& table) {
  table.add("script_quality", script_quality);
  table.add("script_quality_ignore", script_quality_ignore);
}

}  // namespace quillstead::commands
