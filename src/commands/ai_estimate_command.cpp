/*
 * Answers what an analysis run over the chosen chapters would take, without starting one.
 * Arguments are parsed first, the provider is read from the preferences next, and only then is the
 * book slot locked for the checks and the planning. The lock is held until the reply is built,
 * because the plan is read through the open book's own connection.
 */
#include "commands/ai_estimate_command.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "ai/run/plan.h"
#include "json/args.h"
#include "prefs/ai_provider.h"
#include "session/ai_metering.h"
#include "session/app_state.h"
#include "session/book_access.h"
#include "work/book_state.h"

namespace quillstead::commands {

namespace {

using lib::CommandContext;
using lib::CommandResult;

constexpr std::string_view kForeshadowLater = "伏笔扫描的估算将在后续版本开放";

CommandResult ai_estimate(CommandContext& ctx) {
  auto args = session::read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto mode = json::optional_arg<std::string>(ctx.args, ctx.name, "mode");
  if (!mode) return lib::fail_text(mode.error());
  auto ids = json::optional_arg<std::vector<std::int64_t>>(ctx.args, ctx.name, "chapterIds");
  if (!ids) return lib::fail_text(ids.error());
  auto modules = read_modules_arg(ctx.args, ctx.name);
  if (!modules) return lib::fail_text(modules.error());
  auto foreshadow = json::optional_arg<bool>(ctx.args, ctx.name, "foreshadow");
  if (!foreshadow) return lib::fail_text(foreshadow.error());
  auto preview = json::optional_arg<bool>(ctx.args, ctx.name, "previewOnly");
  if (!preview) return lib::fail_text(preview.error());

  // The optional is passed on whole, so a missing mode is settled by decode_run_mode and not in
  // this command.
  const ai::run::AiRunMode run_mode = ai::run::decode_run_mode(*mode);
  // Read before the book lock: the settings file is not the book's.
  const ai::llm::Service provider =
      prefs::preferred_provider(session::ai_access_sources(ctx.shell).config_folder);

  auto& state = ctx.shell.state<session::AppState>();
  std::lock_guard lock(state.book_slot.mutex);
  auto book = session::checked_book(state, args->book_path, args->active_draft);
  if (!book) return lib::fail(book.error());
  auto main = work::main_file_connection(**book);
  if (!main) return lib::fail(main.error());
  if (auto novel = ai::run::check_novel_draft(**main); !novel) return lib::fail(novel.error());
  // An absent flag counts as false. The refusal follows the book checks, so a changed book or a
  // draft that fails the novel check is reported first.
  if (foreshadow->value_or(false)) return lib::fail(AppError::ai(std::string(kForeshadowLater)));

  auto estimate = ai::run::plan_ai_run(provider, **main, run_mode, *ids, *modules);
  if (!estimate) return lib::fail(estimate.error());
  return ai::run::estimate_json(*estimate);
}

}  // namespace

// Kept outside the unnamed namespace so that other commands can parse `modules` by the same rule.
std::expected<ai::run::ModuleChoice, std::string> read_modules_arg(const json::Json& args,
                                                                   std::string_view command) {
  return json::optional_arg<std::vector<ai::run::AiModule>>(args, command, "modules");
}

void register_ai_estimate_command(lib::CommandTable& table) {
  table.add("ai_estimate", ai_estimate);
}

}  // namespace quillstead::commands
