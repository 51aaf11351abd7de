#include "screenplay/screenplay_export.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "chapters/catalogue.h"
#include "lore/catalogue.h"
#include "runtime/few_threads.h"
#include "screenplay/plan_store.h"
#include "script/conversion_undo.h"
#include "work/book_state.h"
#include "work/drafts.h"

namespace quillstead::screenplay {

namespace {

std::expected<NamesById, AppError> person_names(db::Connection& conn) {
  auto cards = lore::load_entity_catalogue(conn);
  if (!cards) return std::unexpected(std::move(cards.error()));
  NamesById names;
  for (auto& card : *cards)
    if (card.type == "person") names.emplace(card.id, std::move(card.name));
  return names;
}

std::expected<std::string, AppError> episode_export(db::Connection& conn, std::int64_t episode_id,
                                                    ScreenplayFormat format,
                                                    const NamesById& names) {
  auto episode = script::load_script_episode(conn, episode_id, false);
  if (!episode) return std::unexpected(std::move(episode.error()));
  auto live = chapters::find_live_chapters(conn, episode->draft_id);
  if (!live) return std::unexpected(std::move(live.error()));
  const auto at = std::ranges::find(*live, episode_id, &chapters::LiveChapter::id);
  if (at == live->end()) return std::unexpected(AppError::script("找不到这一集"));
  const auto number = static_cast<std::uint64_t>(at - live->begin()) + 1;
  return render_episode_screenplay(format, episode->title, episode->scenes, number, names);
}

// Handed on in pieces this large: the text stays in cache and a long draft
// is never held whole.
constexpr std::size_t kExportPiece = std::size_t{1} << 20;
// Episodes read before their batch is rendered.
constexpr std::size_t kBatch = 32;

// One episode's stored columns, kept so that it can be rendered away from
// the connection, and its text once rendered. The room of each is reused.
struct EpisodeRows {
  std::string title;
  std::string text;
  std::optional<std::string> stored;
  std::string rendered;

  std::expected<void, AppError> read(db::Connection& conn, std::int64_t id) {
    return script::with_episode_columns(
        conn, id,
        [&](std::string_view t, std::string_view body, std::optional<std::string_view> lines) {
          title.assign(t);
          text.assign(body);
          if (lines)
            stored.emplace(*lines);
          else
            stored.reset();
        });
  }
  void render(ScreenplayFormat format, std::uint64_t number, const NamesById& names) {
    rendered.clear();
    append_draft_episode_stored(rendered, format, number, title, text,
                                stored ? std::optional<std::string_view>(*stored) : std::nullopt,
                                names);
  }
};

std::expected<void, AppError> draft_export(db::Connection& conn, std::int64_t draft_id,
                                           ScreenplayFormat format, const NamesById& names,
                                           const ExportSink& sink) {
  // One snapshot for every read, and no lock taken per statement.
  std::optional<db::Transaction> snapshot;
  if (!conn.in_transaction()) {
    auto begun = db::Transaction::begin_deferred(conn, db::Deferred::ReadOnly);
    if (!begun) return std::unexpected(std::move(begun.error()));
    snapshot.emplace(std::move(*begun));
  }
  auto is_script = work::draft_is_script(conn, draft_id);
  if (!is_script) return std::unexpected(std::move(is_script.error()));
  if (!*is_script) return std::unexpected(AppError::script("请选择一份剧本稿"));
  auto drafts = work::list_live_drafts(conn);
  if (!drafts) return std::unexpected(std::move(drafts.error()));
  const auto draft = std::ranges::find(*drafts, draft_id, &work::DraftEntry::id);
  if (draft == drafts->end()) return std::unexpected(AppError::script("找不到这份剧本稿"));

  auto live = chapters::find_live_chapters(conn, draft_id);
  if (!live) return std::unexpected(std::move(live.error()));
  // The plan heads the text, so it is read first; an episode that does not
  // read still fails the export before a plan that does not.
  auto plan = load_script_plan(conn, draft_id);
  std::string out;
  if (plan) {
    std::optional<PlanToRender> shown;
    if (*plan) {
      shown.emplace();
      shown->logline = std::move((*plan)->logline);
      shown->layout = std::move((*plan)->biography_layout);
      for (auto& person : (*plan)->people)
        shown->people.push_back({std::move(person.name), std::move(person.biography)});
    }
    out = draft_screenplay_head(format, draft->title, shown ? &*shown : nullptr);
  }
  // Room for a piece and the episode that ends it.
  constexpr std::size_t kRoom = kExportPiece + kExportPiece / 2;
  out.reserve(kRoom);
  // Read a batch at a time; each episode of the batch is rendered into its
  // own text on a few threads, and the texts are handed on in book order.
  std::vector<EpisodeRows> batch;
  std::uint64_t number = 0;
  for (std::size_t from = 0; from < live->size(); from += kBatch) {
    batch.resize(std::min(kBatch, live->size() - from));
    for (std::size_t k = 0; k < batch.size(); ++k)
      if (auto read = batch[k].read(conn, (*live)[from + k].id); !read)
        return std::unexpected(std::move(read.error()));
    if (!plan) continue;
    runtime::run_on_few_threads(
        batch.size(), [&](std::size_t k) { batch[k].render(format, number + k + 1, names); });
    number += batch.size();
    for (const auto& episode : batch) {
      out += episode.rendered;
      if (out.size() < kExportPiece) continue;
      if (auto handed = sink(out); !handed) return handed;
      out.clear();
      out.reserve(kRoom);
    }
  }
  if (!plan) return std::unexpected(std::move(plan.error()));
  return sink(out);
}

}  // namespace

std::expected<void, AppError> write_screenplay_export(db::Connection& conn,
                                                      const ExportRequest& request,
                                                      const ExportSink& sink) {
  auto names = person_names(conn);
  if (!names) return std::unexpected(std::move(names.error()));
  if (request.episode_id) {
    auto text = episode_export(conn, *request.episode_id, request.format, *names);
    if (!text) return std::unexpected(std::move(text.error()));
    return sink(*text);
  }
  if (request.draft_id) return draft_export(conn, *request.draft_id, request.format, *names, sink);
  return std::unexpected(AppError::script("请选择要导出的剧本稿"));
}

std::expected<std::string, AppError> build_screenplay_export(db::Connection& conn,
                                                             const ExportRequest& request) {
  std::string out;
  auto written = write_screenplay_export(conn, request, [&](const std::string& piece) {
    out += piece;
    return std::expected<void, AppError>();
  });
  if (!written) return std::unexpected(std::move(written.error()));
  return out;
}

}  // namespace quillstead::screenplay
