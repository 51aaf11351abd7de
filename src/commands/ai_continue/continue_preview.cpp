/*
 * Prices a continuation without running it, for prose and for frame details. Both commands go
 * through preview, which assembles the prompt, adds meme references if there are some, fits the
 * result to the context budget and answers with either an overflow or a size and cost range. The
 * order matters: the fit must see the finished prompt, and the price is worked out from the fitted
 * sizes.
 */
#include "commands/ai_continue/continue_preview.h"

#include "commands/world/context/world_prompt_section.h"
#include "context/budget.h"
#include "context/continue_records.h"
#include "context/frame_request.h"
#include "continuation/continue_assembly.h"
#include "continuation/continue_quote.h"
#include "continuation/meme_reference.h"
#include "lib/record_arg.h"
#include "prefs/ai_provider.h"
#include "prefs/prefs.h"
#include "session/app_state.h"
#include "session/book_access.h"

namespace quillstead::commands {

namespace {

using continuation::ContinueMode;

// One body for both modes; the book lock is held from the check to the answer.
lib::CommandResult preview(lib::CommandContext& ctx, ContinueMode mode) {
  auto args = session::read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto request = lib::read_record_arg(ctx, "request", context::read_frame_request);
  if (!request) return lib::fail_text(request.error());
  // The prefs and the provider are read before the book is checked, so these reads lie outside the
  // time the lock is held.
  const auto& config = ctx.shell.folders().config;
  const prefs::Prefs prefs = prefs::load_prefs(config);
  const ai::llm::Service provider = prefs::preferred_provider(config);
  auto& state = ctx.shell.state<session::AppState>();
  return session::on_checked_book(ctx, *args, [&](work::OpenBook& book) -> lib::CommandResult {
    auto prompt = continuation::assemble_continue_prompt(book, *request, prefs, mode,
                                                         &world::continue_world_step);
    // A prompt that can't be assembled is a real failure, unlike one that is too large, which is
    // answered further down as a normal result.
    if (!prompt) return lib::fail(std::move(prompt.error()));
    // Finding no memes is not an error: the prompt then goes on unchanged. The block has to be
    // added before the fit, or its characters would be missing from inputChars and from the price.
    if (auto memes = continuation::find_continue_memes(book, *request, *prompt, mode,
                                                       state.meme_state, config, prefs))
      *prompt = continuation::meme_reference_block(std::move(*prompt), memes->level, memes->hits);
    auto fitted = context::fit_context_budget(std::move(*prompt));
    json::OrderedJson out = json::OrderedJson::object();
    // Callers must look at "status" first: an overflow answer carries no receipt, token limit or
    // price.
    if (auto* overflow = std::get_if<context::Overflow>(&fitted)) {
      out["status"] = "overflow";
      context::put_overflow(out, *overflow);
      return out;
    }
    const auto& ready = std::get<context::FitReady>(fitted);
    // The cost is a range, not one figure, and depends on the preferred provider as well as on the
    // sizes.
    const continuation::PreviewCost cost =
        continuation::preview_cost(ready.input_chars, ready.max_tokens, provider);
    out["status"] = "ready";
    out["receipt"] = context::receipt_json(continuation::fitted_receipt(ready));
    out["inputChars"] = ready.input_chars;
    out["maxTokens"] = ready.max_tokens;
    out["fenLow"] = cost.fen_low;
    out["fenHigh"] = cost.fen_high;
    return out;
  });
}

lib::CommandResult ai_continue_preview(lib::CommandContext& ctx) {
  return preview(ctx, ContinueMode::Prose);
}

lib::CommandResult ai_frame_detail_preview(lib::CommandContext& ctx) {
  return preview(ctx, ContinueMode::FrameDetail);
}

}  // namespace

void register_continue_preview_commands(lib::CommandTable& table) {
  table.add("ai_continue_preview", &ai_continue_preview);
  table.add("ai_frame_detail_preview", &ai_frame_detail_preview);
}

}  // namespace quillstead::commands
