/*
 * Estimates a storyboard conversion, runs it and cancels it. Quote and start both load the
 * episode's material and current assets and plan the requests from them; a start goes on only if
 * its fresh plan has the basis the caller sends back from a quote. start_run makes its checks and
 * registers the run on the book in one hold of the book lock, and the conversion itself follows
 * after that hold has ended. Cancel works through the book too, by way of the registered run and a
 * note of the cancelled id.
 */
#include "commands/storyboard/storyboard_commands.h"

#include <array>

#include "commands/storyboard/storyboard_run.h"
#include "json/fields.h"
#include "llm/chat.h"
#include "prefs/ai_provider.h"
#include "screenplay/storyboard/material.h"
#include "screenplay/storyboard/store.h"
#include "session/ai_metering.h"
#include "session/app_state.h"
#include "session/book_access.h"
#include "work/open_book.h"

namespace quillstead::commands {

namespace {

using lib::CommandContext;
using lib::CommandResult;
namespace sb = screenplay::storyboard;

struct QuoteArgs {
  std::int64_t episode_id = 0;
  sb::Target target;
};

// Redeems no permit and registers no run: it plans against the book as it stands and answers with
// the plan's figures.
CommandResult storyboard_quote(CommandContext& ctx) {
  auto book_args = session::read_book_args(ctx);
  if (!book_args) return lib::fail_text(book_args.error());
  static const json::Field<QuoteArgs> kFields[] = {
      json::field<&QuoteArgs::episode_id>("episodeId"),
      json::field_with<&QuoteArgs::target>("target", read_storyboard_target),
  };
  auto args = json::read_args<QuoteArgs>(ctx.args, ctx.name, kFields);
  if (!args) return lib::fail_text(args.error());
  // The provider is an input to the plan, as it is in start_run, so a quote holds for the provider
  // preferred at this moment.
  const auto provider = sb::provider_row(
      prefs::preferred_provider(session::ai_access_sources(ctx.shell).config_folder) ==
      ai::llm::Service::OpenAi);
  // Filled inside the callback, so that the answer can be built after the book check has returned.
  sb::StoryboardPlan plan;
  auto planned =
      session::on_checked_book(ctx, *book_args, [&](work::OpenBook& book) -> CommandResult {
        auto material = sb::load_episode_material(book.conn, book.draft_id, args->episode_id);
        if (!material) return lib::fail(material.error());
        auto stored = sb::current_episode_assets(book.conn, material->chapter_id);
        if (!stored) return lib::fail(stored.error());
        // The planner takes a null pointer when the chapter has no current assets.
        auto made = sb::plan_storyboard_requests(*material, args->target,
                                                 *stored ? &**stored : nullptr, provider);
        if (!made) return lib::fail(AppError::script(std::move(made.error())));
        plan = std::move(*made);
        // Marks success only; the command's real answer is `out`, built below.
        return lib::OrderedJson(nullptr);
      });
  if (!planned) return planned;
  lib::OrderedJson out = lib::OrderedJson::object();
  out["basis"] = plan.basis;
  out["provider"] = plan.provider;
  out["characters"] = plan.characters;
  out["requests"] = plan.requests;
  out["minFen"] = plan.min_fen;
  out["maxFen"] = plan.max_fen;
  out["sceneCount"] = plan.scene_count;
  out["includeAssets"] = plan.include_assets;
  return out;
}

struct GenerateRequest {
  std::int64_t episode_id = 0;
  sb::Target target;
  // The basis of an earlier quote, compared in start_run with that of a newly made plan.
  std::string basis;
  std::uint64_t permit = 0;
  // Chosen by the caller, so storyboard_cancel can name a run even before it has started.
  std::string run_id;
};

std::expected<GenerateRequest, std::string> read_generate_request(const json::Json& v) {
  static const json::Field<GenerateRequest> kFields[] = {
      json::field<&GenerateRequest::episode_id>("episodeId"),
      json::field_with<&GenerateRequest::target>("target", read_storyboard_target),
      json::field<&GenerateRequest::basis>("basis"),
      json::field<&GenerateRequest::permit>("permit"),
      json::field<&GenerateRequest::run_id>("runId"),
  };
  // Read as an open record: a key not listed above does not refuse the request.
  return json::read_record<GenerateRequest>(v, "struct GenerateRequest", kFields,
                                            json::RecordRules{.closed = false});
}

struct GenerateArgs {
  GenerateRequest request;
};

// Every check of the start, under the book lock; the run registered when
// they pass. None: the run id was cancelled before it started.
std::expected<std::optional<StoryboardRunInputs>, AppError> start_run(
    CommandContext& ctx, const session::BookArgs& book_args, const GenerateRequest& request,
    const session::AiAccessNow& now) {
  const auto provider = sb::provider_row(now.chosen == ai::llm::Service::OpenAi);
  auto& state = ctx.shell.state<session::AppState>();
  // Held until return. Checking for a running conversion and registering the new one must happen
  // in one hold, or two starts could both find the place free.
  std::lock_guard lock(state.book_slot.mutex);
  auto checked = session::checked_book(state, book_args.book_path, book_args.active_draft);
  if (!checked) return std::unexpected(std::move(checked.error()));
  work::OpenBook& book = **checked;
  // storyboard_cancel leaves this note. It is looked at before the running conversion, so a start
  // with the cancelled id answers cancelled even while another run is active.
  if (book.storyboard_note == request.run_id) return std::optional<StoryboardRunInputs>{};
  if (book.storyboard_run)
    return std::unexpected(AppError::ai("已有分镜正在转换，可以等待完成或取消。"));
  auto material = sb::load_episode_material(book.conn, book.draft_id, request.episode_id);
  if (!material) return std::unexpected(std::move(material.error()));
  auto stored = sb::current_episode_assets(book.conn, material->chapter_id);
  if (!stored) return std::unexpected(std::move(stored.error()));
  auto plan = sb::plan_storyboard_requests(*material, request.target, *stored ? &**stored : nullptr,
                                           provider);
  if (!plan) return std::unexpected(AppError::script(std::move(plan.error())));
  // The plan was just made from the book, not taken from the request. If the script was edited
  // after the quote and the basis changed with it, the start is refused here with its permit
  // unspent.
  if (plan->basis != request.basis)
    return std::unexpected(AppError::ai("剧本、资产或服务商已变，请重新预估。"));
  // Spent only once every refusal the author can mend by quoting again or
  // waiting has passed.
  auto verified = session::redeem_ai_permit(state, request.permit, book, now.access);
  if (!verified) return std::unexpected(std::move(verified.error()));
  StoryboardRunInputs run;
  run.client = session::new_metered_client(ctx.shell, std::move(*verified));
  // Copies the source hash out of `material`, so it has to come before the move into
  // `run.material`.
  run.check = {book_args.book_path, book.draft_id,      book.token,
               request.run_id,      request.episode_id, material->source_hash};
  run.material = std::move(*material);
  run.target = request.target;
  // Moved only now because the planner above was given a pointer into `stored`.
  run.assets = std::move(*stored);
  run.total = plan->scene_count;
  run.include_assets = plan->include_assets;
  // Registered last, when nothing further can refuse the start; a run left here by a failed start
  // would block the next one. The book gets the run's cancel signal too, which is what
  // storyboard_cancel raises.
  book.storyboard_run = work::StoryboardRun{request.run_id, run.cancel};
  return std::optional<StoryboardRunInputs>(std::move(run));
}

lib::OrderedJson cancelled_answer(bool cancelled) {
  lib::OrderedJson out = lib::OrderedJson::object();
  out["cancelled"] = cancelled;
  return out;
}

CommandResult storyboard_generate(CommandContext& ctx) {
  auto book_args = session::read_book_args(ctx);
  if (!book_args) return lib::fail_text(book_args.error());
  static const json::Field<GenerateArgs> kFields[] = {
      json::field_with<&GenerateArgs::request>("request", read_generate_request)};
  auto args = json::read_args<GenerateArgs>(ctx.args, ctx.name, kFields);
  if (!args) return lib::fail_text(args.error());
  // The settings and the key store are read before any lock.
  const session::AiAccessNow now = session::read_ai_access_now(ctx.shell);
  // Refused before the book lock is taken or the permit looked at.
  if (!now.ai_enabled) return lib::fail(AppError::ai("请先在设置里开启 AI。"));
  auto started = start_run(ctx, *book_args, args->request, now);
  if (!started) return lib::fail(started.error());
  // Nothing was registered in this case, so there is nothing to release.
  if (!*started) return cancelled_answer(true);
  auto& state = ctx.shell.state<session::AppState>();
  // start_run's lock ended with its return, so a cancel can reach the book while this call is
  // working.
  auto ended = run_storyboard(ctx.shell, state, **started);
  // Comes before the result is looked at, so a run that failed gives up its place on the book just
  // as a finished one does.
  release_storyboard_run(state, (*started)->check);
  if (!ended) return lib::fail(ended.error());
  return cancelled_answer(*ended == RunEnd::Cancelled);
}

struct CancelArgs {
  std::string run_id;
};

CommandResult storyboard_cancel(CommandContext& ctx) {
  auto book_args = session::read_book_args(ctx);
  if (!book_args) return lib::fail_text(book_args.error());
  static const json::Field<CancelArgs> kFields[] = {json::field<&CancelArgs::run_id>("runId")};
  auto args = json::read_args<CancelArgs>(ctx.args, ctx.name, kFields);
  if (!args) return lib::fail_text(args.error());
  return session::on_checked_book(ctx, *book_args, [&](work::OpenBook& book) -> CommandResult {
    // The signal is raised only for a matching id, so a late cancel of an earlier run leaves the
    // current one alone. Clearing the entry at once lets a new start in without waiting for the
    // cancelled run to wind down.
    if (book.storyboard_run && book.storyboard_run->id == args->run_id) {
      book.storyboard_run->cancel.raise();
      book.storyboard_run.reset();
    }
    // Kept for good: a start that comes later with this id answers cancelled.
    book.storyboard_note = args->run_id;
    return lib::OrderedJson(nullptr);
  });
}

}  // namespace

// Shared by the quote and the start. For example, {"kind":"scene","sceneId":"s1"} gives a
// SceneTarget holding "s1", while "episode" and "assets" need no further key.
std::expected<sb::Target, std::string> read_storyboard_target(const json::Json& v) {
  if (!v.is_object())
    return std::unexpected("invalid type, expected internally tagged enum Target");
  auto kind = v.find("kind");
  if (kind == v.end()) return std::unexpected("missing field `kind`");
  // Every word listed here needs its own branch below, apart from "scene": whatever is left after
  // the other two is read as a scene.
  static constexpr std::array<std::string_view, 3> kKinds = {"scene", "episode", "assets"};
  if (!kind->is_string() ||
      std::ranges::find(kKinds, kind->get_ref<const std::string&>()) == kKinds.end())
    return std::unexpected("unknown variant, expected one of `scene`, `episode`, `assets`");
  const auto& word = kind->get_ref<const std::string&>();
  if (word == "episode") return sb::EpisodeTarget{};
  if (word == "assets") return sb::AssetsTarget{};
  // Looked up only for a scene, so a `sceneId` sent with another kind is ignored.
  auto id = v.find("sceneId");
  if (id == v.end()) return std::unexpected("missing field `sceneId`");
  if (!id->is_string()) return std::unexpected("invalid type, expected a string");
  return sb::SceneTarget{id->get<std::string>()};
}

void register_storyboard_commands(lib::CommandTable& table) {
  table.add("storyboard_quote", storyboard_quote);
  table.add("storyboard_generate", storyboard_generate);
  table.add("storyboard_cancel", storyboard_cancel);
}

}  // namespace quillstead::commands
