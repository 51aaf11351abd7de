#include "commands/storyboard/storyboard_commands.h"

#include <array>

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

CommandResult storyboard_quote(CommandContext& ctx) {
  auto book_args = session::read_book_args(ctx);
  if (!book_args) return lib::fail_text(book_args.error());
  static const json::Field<QuoteArgs> kFields[] = {
      json::field<&QuoteArgs::episode_id>("episodeId"),
      json::field_with<&QuoteArgs::target>("target", read_storyboard_target),
  };
  auto args = json::read_args<QuoteArgs>(ctx.args, ctx.name, kFields);
  if (!args) return lib::fail_text(args.error());
  const auto provider = sb::provider_row(
      prefs::preferred_provider(session::ai_access_sources(ctx.shell).config_folder) ==
      ai::llm::Service::OpenAi);
  sb::StoryboardPlan plan;
  auto planned = session::on_checked_book(ctx, *book_args, [&](work::OpenBook& book) -> CommandResult {
    auto material = sb::load_episode_material(book.conn, book.draft_id, args->episode_id);
    if (!material) return lib::fail(material.error());
    auto stored = sb::current_episode_assets(book.conn, material->chapter_id);
    if (!stored) return lib::fail(stored.error());
    auto made = sb::plan_storyboard_requests(*material, args->target,
                                             *stored ? &**stored : nullptr, provider);
    if (!made) return lib::fail(AppError::script(std::move(made.error())));
    plan = std::move(*made);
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

std::expected<sb::Target, std::string> read_storyboard_target(const json::Json& v) {
  if (!v.is_object()) return std::unexpected("invalid type, expected internally tagged enum Target");
  auto kind = v.find("kind");
  if (kind == v.end()) return std::unexpected("missing field `kind`");
  static constexpr std::array<std::string_view, 3> kKinds = {"scene", "episode", "assets"};
  if (!kind->is_string() || std::ranges::find(kKinds, kind->get_ref<const std::string&>()) ==
                                kKinds.end())
    return std::unexpected("unknown variant, expected one of `scene`, `episode`, `assets`");
  const auto& word = kind->get_ref<const std::string&>();
  if (word == "episode") return sb::EpisodeTarget{};
  if (word == "assets") return sb::AssetsTarget{};
  auto id = v.find("sceneId");
  if (id == v.end()) return std::unexpected("missing field `sceneId`");
  if (!id->is_string()) return std::unexpected("invalid type, expected a string");
  return sb::SceneTarget{id->get<std::string>()};
}

void register_storyboard_commands(lib::CommandTable& table) {
  table.add("storyboard_quote", storyboard_quote);
  table.add("storyboard_cancel", storyboard_cancel);
}

}  // namespace quillstead::commands
