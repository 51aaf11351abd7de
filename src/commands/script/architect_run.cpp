/*
 * Plans the next episodes of a script draft in three steps: preparation under the book lock, the
 * model call with the lock released, and completion under the lock again. The first step copies
 * everything the later ones need into a Prepared value, so nothing that points into the open book
 * is carried across the unlocked stretch. The book is looked up and checked afresh when the lock
 * is retaken, because it may have been closed or changed meanwhile. load_source_chapters serves
 * the first step and is exported as well.
 */
#include "commands/script/architect_run.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "commands/script/conversion_tickets.h"
#include "commands/script/source_ranges.h"
#include "convert/run_state.h"
#include "json/value.h"
#include "llm/chat.h"
#include "lore/biography.h"
#include "screenplay/architect_merge.h"
#include "screenplay/architect_reply.h"
#include "screenplay/architect_requests.h"
#include "screenplay/episode_split.h"
#include "screenplay/outline_records.h"
#include "screenplay/plan_store.h"
#include "session/ai_metering.h"
#include "session/app_state.h"
#include "session/book_access.h"
#include "structure/chapter_analysis.h"
#include "work/connection.h"
#include "work/draft_companion.h"

namespace quillstead::commands {

namespace {

using screenplay::Plan;
using screenplay::Proposal;

constexpr std::string_view kGenerating = "还有剧本正在生成，请等它结束或先取消";
constexpr std::string_view kNeedsAi = "请先开启 AI 并选择原文";
constexpr std::string_view kNoNovel = "找不到小说稿";
constexpr std::string_view kTicketStale = "原文或估价已变，请重新预估";
// Limits the prompt only: the merge after the model call still receives the whole previous plan.
constexpr std::size_t kPreviousEpisodes = 3;

AppError script_error(std::string_view text) { return AppError::script(std::string(text)); }

// The book file read-only, holding the novel as draft 1.
std::expected<db::Connection, AppError> open_novel(const work::OpenBook& book) {
  auto novel = work::open_work_readonly(book.path);
  // The cause of a failed open is replaced by the same text as a missing or differently numbered
  // primary draft, so callers can't tell these cases apart.
  if (!novel) return std::unexpected(script_error(kNoNovel));
  auto primary = work::primary_draft_id(*novel);
  if (!primary || *primary != 1) return std::unexpected(script_error(kNoNovel));
  return std::move(*novel);
}

// The previous plan as the model sees it: its last episodes and their numbers.
Plan last_episodes(Plan plan) {
  // With 5 episodes 2 are dropped and the last 3 stay; with 3 or fewer nothing is dropped.
  const std::size_t dropped =
      plan.episodes.size() - std::min(plan.episodes.size(), kPreviousEpisodes);
  plan.episodes.erase(plan.episodes.begin(),
                      plan.episodes.begin() + static_cast<std::ptrdiff_t>(dropped));
  // The numbers are cut by the same amount so that they stay paired with the episodes; the inner
  // minimum keeps the erase in range when fewer numbers than episodes are stored.
  plan.ordinals.erase(
      plan.ordinals.begin(),
      plan.ordinals.begin() + static_cast<std::ptrdiff_t>(std::min(dropped, plan.ordinals.size())));
  return plan;
}

// What the job carries from the preparation to the model and the merge.
struct Prepared {
  // When set, it is the answer itself and the model is not asked.
  std::optional<Proposal> reusable;
  std::vector<screenplay::PromptChapter> chapters;
  // Empty when the draft has no plan yet; the model's plan is then used without a merge.
  std::optional<Plan> previous;
  lore::BiographyLayout layout;
  std::string context;
  ai::llm::SharedProvider client;
};

// The caller must hold the book lock. The cheap refusals come first, then the reads, and the
// permit and ticket last, so a failed read leaves both unspent.
std::expected<Prepared, AppError> prepare(platform::Shell& shell, session::AppState& state,
                                          const session::AiAccessNow& now,
                                          std::string_view book_path, std::int64_t active_draft,
                                          const screenplay::ConversionRequest& request,
                                          std::uint64_t ticket, std::uint64_t permit) {
  auto checked = session::checked_book(state, book_path, active_draft);
  if (!checked) return std::unexpected(std::move(checked.error()));
  work::OpenBook& book = **checked;
  if (book.script_closing || book.session.closing) return std::unexpected(AppError::book_changed());
  if (convert::run_active(book)) return std::unexpected(script_error(kGenerating));
  // A request that already carries an architecture is refused too, as there is nothing left to
  // plan.
  if (!now.ai_enabled || request.proposal) return std::unexpected(script_error(kNeedsAi));
  auto novel = open_novel(book);
  if (!novel) return std::unexpected(std::move(novel.error()));

  // The preparation is run again from the same request, and the ticket has to match this fresh
  // result, the chosen provider and the clock, not just its number.
  const screenplay::Target target = screenplay::ConversionTarget{request};
  auto prepared = prepare_conversion(book.conn, *novel, active_draft, target);
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  auto& tickets = conversion_tickets(book);
  // An index into the book's tickets that is used again further down, so no ticket may be added or
  // removed before the take.
  auto position = find_estimate_ticket(tickets, ticket, target, active_draft, *prepared, now.chosen,
                                       state.steady_clock.now());
  if (!position) return std::unexpected(script_error(kTicketStale));

  auto sources = load_source_chapters(*prepared, *novel);
  if (!sources) return std::unexpected(std::move(sources.error()));
  auto infos = collect_source_ranges(book.conn, *novel, active_draft, *sources);
  if (!infos) return std::unexpected(std::move(infos.error()));

  Prepared out;
  auto reusable = screenplay::load_reusable_plan(book.conn, active_draft, *infos, request.grouping,
                                                 request.fidelity, screenplay::check_episode_split);
  if (!reusable) return std::unexpected(std::move(reusable.error()));
  out.reusable = std::move(*reusable);
  // Source i is paired with info i, and the shorter list sets the count. The texts are moved out
  // here, so the sources must not be read afterwards.
  const std::size_t count = std::min(infos->size(), sources->size());
  for (std::size_t i = 0; i < count; ++i)
    out.chapters.push_back({(*infos)[i], std::move((*sources)[i].content)});

  auto previous = screenplay::load_script_plan(book.conn, active_draft);
  if (!previous) return std::unexpected(std::move(previous.error()));
  out.previous = std::move(*previous);
  auto layout = lore::load_biography_catalog(book.conn);
  if (!layout) return std::unexpected(std::move(layout.error()));
  out.layout = std::move(*layout);

  auto recap = screenplay::recent_episodes_digest(book.conn, active_draft, std::nullopt);
  if (!recap) return std::unexpected(std::move(recap.error()));
  json::Json context = json::Json::object();
  context["前情"] = std::move(*recap);
  // A null stands here for a draft without a previous plan, so the key is present either way.
  context["前批"] =
      out.previous ? screenplay::previous_plan_value(last_episodes(*out.previous)) : json::Json();
  out.context = json::compact_text(context);

  // The permit must be the key check of the provider the ticket was priced for.
  auto verified = session::redeem_ai_permit(state, permit, book, now.access);
  if (!verified) return std::unexpected(screenplay::key_recheck_error(verified.error()));
  // A permit earned with another provider's key is refused, since the price was quoted for the
  // ticket's provider. The ticket is taken only after this check and survives the refusal.
  if ((*verified)->name() != ai::llm::display_name(tickets.at(*position)->record.provider))
    return std::unexpected(screenplay::key_recheck_error(AppError::ai("")));
  tickets.take(*position);
  out.client = session::new_metered_client(shell, std::move(*verified));
  return out;
}

// The people's biographies as the layout shows them, then as the cards of
// each book hold them (a later book's card wins where it is not blank).
std::expected<void, AppError> complete_people(Plan& plan, work::OpenBook& book) {
  // Read again instead of using the layout of the preparation: the lock was free during the model
  // call and the catalogue may have changed.
  auto layout = lore::load_biography_catalog(book.conn);
  if (!layout) return std::unexpected(std::move(layout.error()));
  plan.biography_layout = std::move(*layout);
  for (auto& person : plan.people)
    person.biography =
        screenplay::filter_biography_by_layout(person.biography, plan.biography_layout);
  auto novel = open_novel(book);
  if (!novel) return std::unexpected(std::move(novel.error()));
  // The order matters: the novel's cards go in first and the script book's second.
  for (db::Connection* conn : {&*novel, &book.conn}) {
    auto cards = lore::load_person_biographies(*conn);
    if (!cards) return std::unexpected(std::move(cards.error()));
    screenplay::merge_card_biographies(plan, *cards);
  }
  return {};
}

}  // namespace

std::expected<std::vector<ai::structure::ChapterAnalysis>, AppError> load_source_chapters(
    const PreparedConversion& prepared, db::Connection& novel) {
  std::vector<ai::structure::ChapterAnalysis> out;
  // Jobs may share a chapter: lists 3, 4 and 4, 5 give 3, 4, 5, in the order of first mention.
  std::set<std::int64_t> seen;
  for (const auto& job : prepared.jobs)
    for (std::int64_t id : job.source_chapter_ids) {
      if (!seen.insert(id).second) continue;
      auto chapter = ai::structure::load_chapter_analysis(novel, id);
      // A missing chapter is skipped while any other error ends the load, so the result can be
      // shorter than the list of ids.
      if (!chapter && chapter.error().kind() == AppError::Kind::ChapterNotFound) continue;
      if (!chapter) return std::unexpected(std::move(chapter.error()));
      out.push_back(std::move(*chapter));
    }
  return out;
}

std::expected<Proposal, AppError> run_script_architect(platform::Shell& shell,
                                                       std::string_view book_path,
                                                       std::int64_t active_draft,
                                                       const screenplay::ConversionRequest& request,
                                                       std::uint64_t ticket, std::uint64_t permit) {
  // The credential store may block: the access is resolved before the lock.
  const session::AiAccessNow now = session::read_ai_access_now(shell);
  auto& state = shell.state<session::AppState>();
  // Declared outside the locked block because its contents are used after the lock is released.
  std::optional<Prepared> prepared;
  {
    std::lock_guard lock(state.book_slot.mutex);
    auto made = prepare(shell, state, now, book_path, active_draft, request, ticket, permit);
    if (!made) return std::unexpected(std::move(made.error()));
    prepared = std::move(*made);
  }
  // The ticket and the permit are already spent at this point, although no model call follows.
  if (prepared->reusable) return std::move(*prepared->reusable);

  // Runs without the book lock, so it may touch only what the preparation copied.
  auto asked = screenplay::request_episode_plan(
      *prepared->client, prepared->chapters, request.grouping, request.fidelity, prepared->context);
  if (!asked) return std::unexpected(AppError::script(std::move(asked.error())));
  asked->biography_layout = prepared->layout;
  Plan plan = prepared->previous
                  ? screenplay::merge_with_previous_plan(*prepared->previous, std::move(*asked))
                  : std::move(*asked);

  std::lock_guard lock(state.book_slot.mutex);
  // The reference obtained under the first lock is not reused; a book closed or switched during
  // the model call ends the job here with an error.
  auto book = session::checked_book(state, book_path, active_draft);
  if (!book) return std::unexpected(std::move(book.error()));
  if (auto done = complete_people(plan, **book); !done)
    return std::unexpected(std::move(done.error()));
  // The chapter records go back with the plan so that prepare_request can later compare them with
  // the novel and refuse an architecture whose source has changed.
  Proposal out{std::move(plan), {}};
  for (const auto& chapter : prepared->chapters) out.chapters.push_back(chapter.info);
  return out;
}

}  // namespace quillstead::commands
