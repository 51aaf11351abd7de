/*
 * Quotes and runs a model analysis that suggests story weave events for a script, previews a weave
 * document against a script draft, and keeps the flag for a dismissed import prompt. A quote
 * returns a basis that the analysis must send back together with a permit. The analysis collects
 * its input under the book lock, calls the model without it, then locks again to confirm that the
 * same book is still open. The preview and the prompt do their work inside
 * session::on_checked_book.
 */
#include "commands/weave/script_weave_commands.h"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "commands/weave/document_arg.h"
#include "json/args.h"
#include "llm/chat.h"
#include "llm/error_text.h"
#include "prefs/ai_provider.h"
#include "script_weave/analysis.h"
#include "script_weave/weave_context.h"
#include "session/ai_metering.h"
#include "session/app_state.h"
#include "session/book_access.h"
#include "weave/format.h"
#include "weave/messages.h"
#include "weave/script_story.h"
#include "work/connection.h"
#include "work/draft_companion.h"
#include "work/drafts.h"

namespace quillstead::commands {

namespace {

namespace sw = ai::script_weave;
using json::OrderedJson;
using lib::CommandContext;
using lib::CommandResult;

constexpr std::string_view kAiOff = "请先在设置里开启 AI。";
constexpr std::string_view kBasisMoved = "场次或服务商已变化，请重新预估。";

OrderedJson quote_answer(const sw::ScriptWeaveQuote& q) {
  OrderedJson out = OrderedJson::object();
  out["basis"] = q.basis;
  out["characters"] = q.characters;
  out["requests"] = q.requests;
  out["minFen"] = q.min_fen;
  out["maxFen"] = q.max_fen;
  out["provider"] = q.provider;
  return out;
}

// Each inner list of name and value pairs becomes one JSON object, so the answer is an array of
// objects in the order of the list.
OrderedJson suggestions_answer(const std::vector<sw::Suggestion>& list) {
  OrderedJson out = OrderedJson::array();
  for (const auto& s : list)
    out.push_back({{"title", s.title},
                   {"fromEpisode", s.from_episode},
                   {"toEpisode", s.to_episode},
                   {"track", s.track},
                   {"summary", s.summary}});
  return out;
}

CommandResult story_weave_script_quote(CommandContext& ctx) {
  auto args = session::read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  // The provider sets both the prices and the name in the quote; it is read from the settings
  // before the book is checked.
  const auto provider =
      prefs::preferred_provider(session::ai_access_sources(ctx.shell).config_folder);
  const auto& clock = ctx.shell.state<session::AppState>().weave_clock;
  return session::on_checked_book(ctx, *args, [&](work::OpenBook& book) -> CommandResult {
    auto input = sw::collect_script_weave_input(book.conn, args->active_draft, clock);
    if (!input) return lib::fail(input.error());
    return quote_answer(sw::quote_script_weave(*input, ai::llm::prices_of(provider),
                                               ai::llm::display_name(provider)));
  });
}

// The batches one after another. A failure after a batch whose events were
// kept ends the run with what was paid for and the failure's text; a failure
// before any was kept fails the analysis.
struct AnalysisOutcome {
  // The suggestions kept so far, from one or more batches; run_analysis never returns this list
  // empty.
  std::vector<sw::Suggestion> events;
  // Set when a later batch failed and the events are therefore only a part of the script.
  std::optional<std::string> error;
};

std::expected<AnalysisOutcome, AppError> run_analysis(const sw::ScriptWeaveInput& input,
                                                      const ai::llm::LlmProvider& client) {
  AnalysisOutcome out;
  for (const auto& batch : input.batches) {
    auto answer = client.chat_with_retry(sw::script_weave_request(input, batch), {});
    // A failed call and an unreadable reply are folded into one error here, so the rule below
    // treats them alike.
    std::expected<std::vector<sw::Suggestion>, AppError> kept =
        answer ? sw::read_script_weave_reply(answer->text, batch, input.tracks)
               : std::unexpected(AppError::story_weave(
                     ai::llm::describe_llm_error(answer.error(), client.name())));
    if (!kept) {
      // What counts is whether events were kept, not whether a batch succeeded. If batch one gives
      // 4 events and batch two fails, the 4 are returned with the error and batch three is never
      // sent. If batch one gives none and batch two fails, the whole run fails.
      if (out.events.empty()) return std::unexpected(std::move(kept.error()));
      out.error = kept.error().text();
      break;
    }
    out.events.insert(out.events.end(), kept->begin(), kept->end());
  }
  // Events were appended batch by batch, so they are ordered once over the whole list.
  sw::sort_suggestions(out.events);
  // Reached with an empty list only when no batch failed, so the answer says that nothing fits
  // instead of reporting a model error.
  if (out.events.empty())
    return std::unexpected(AppError::story_weave(std::string(sw::kNothingFits)));
  return out;
}

CommandResult story_weave_script_analyze(CommandContext& ctx) {
  auto args = session::read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto basis = json::required_arg<std::string>(ctx.args, ctx.name, "basis");
  if (!basis) return lib::fail_text(basis.error());
  auto permit = json::required_arg<std::uint64_t>(ctx.args, ctx.name, "permit");
  if (!permit) return lib::fail_text(permit.error());

  // The settings and the key store are read before any lock.
  const session::AiAccessNow now = session::read_ai_access_now(ctx.shell);
  if (!now.ai_enabled) return lib::fail(AppError::story_weave(std::string(kAiOff)));
  auto& state = ctx.shell.state<session::AppState>();
  const auto& clock = state.weave_clock;

  // Declared outside the block because they outlive the lock: the input and client feed the run,
  // and the token is compared after it.
  std::optional<sw::ScriptWeaveInput> input;
  ai::llm::SharedProvider client;
  work::BookToken opened;
  {
    std::lock_guard lock(state.book_slot.mutex);
    auto book = session::checked_book(state, args->book_path, args->active_draft);
    if (!book) return lib::fail(book.error());
    opened = (*book)->token;
    auto collected = sw::collect_script_weave_input((*book)->conn, args->active_draft, clock);
    if (!collected) return lib::fail(collected.error());
    // The quote is worked out afresh from the current book and provider, in the same way as
    // story_weave_script_quote does it, so its basis can be compared with the one the user agreed
    // to.
    const auto quote = sw::quote_script_weave(*collected, ai::llm::prices_of(now.chosen),
                                              ai::llm::display_name(now.chosen));
    if (quote.basis != *basis) return lib::fail(AppError::story_weave(std::string(kBasisMoved)));
    // The permit is redeemed only after the basis matches, so an outdated quote is refused without
    // presenting the permit. The provider it returns is the one the metered client wraps.
    auto verified = session::redeem_ai_permit(state, *permit, **book, now.access);
    if (!verified) return lib::fail(verified.error());
    client = session::new_metered_client(ctx.shell, std::move(*verified));
    input = std::move(*collected);
  }

  // No lock while the model works.
  auto outcome = run_analysis(*input, *client);
  if (!outcome) return lib::fail(outcome.error());
  {
    std::lock_guard lock(state.book_slot.mutex);
    auto book = session::checked_book(state, args->book_path, args->active_draft);
    if (!book) return lib::fail(book.error());
    // The path and draft may match again after the book was closed and reopened; the token tells
    // the two openings apart, and events for the earlier one are not returned.
    if ((*book)->token != opened) return lib::fail(AppError::book_changed());
  }
  OrderedJson out = OrderedJson::object();
  out["events"] = suggestions_answer(outcome->events);
  out["error"] = outcome->error ? OrderedJson(*outcome->error) : OrderedJson(nullptr);
  return out;
}

CommandResult story_weave_dirad_preview(CommandContext& ctx) {
  auto args = session::read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  // The size is checked on the raw value before the document is read, since reading comes with the
  // argument itself. A missing document passes this test and is refused by required_arg just
  // below.
  if (auto sent = ctx.args.find("document");
      sent != ctx.args.end() && !weave::weave_value_within_bounds(*sent))
    return lib::fail(weave::msg::error(weave::msg::kTooLarge));
  auto doc = json::required_arg<weave::Document>(ctx.args, ctx.name, "document");
  if (!doc) return lib::fail_text(doc.error());
  const auto& clock = ctx.shell.state<session::AppState>().weave_clock;

  return session::on_checked_book(ctx, *args, [&](work::OpenBook& book) -> CommandResult {
    auto is_script = work::draft_is_script(book.conn, args->active_draft);
    if (!is_script) return lib::fail(is_script.error());
    if (!*is_script) return lib::fail(AppError::story_weave(std::string(sw::kNotScript)));
    // The novel is read through a connection of its own on the main file,
    // whichever file holds the current draft.
    auto novel = work::open_work_readonly(book.path);
    if (!novel) return lib::fail(novel.error());
    auto primary = work::primary_draft_id(*novel);
    if (!primary) return lib::fail(primary.error());
    // A primary draft other than 1 is not an error: the page gets null, meaning that there is no
    // preview to show.
    if (*primary != 1) return lib::OrderedJson(nullptr);
    auto context = sw::load_weave_context(*novel, clock);
    if (!context) return lib::fail(context.error());
    // Two sources meet here: the context comes from the novel on the main file, while the script
    // draft is read through the open book's connection.
    auto projected = weave::check_weave_for_script(*context, book.conn, args->active_draft, *doc);
    if (!projected) return lib::fail(projected.error());

    auto out = lib::answer_writer();
    out.begin_object();
    out.key("document");
    weave::write_weave_document(projected->document, out);
    out.key("count");
    // The count is the length of the eventIds array that follows, so 3 projected events give a
    // count of 3 and three ids.
    out.integer(static_cast<std::int64_t>(projected->projected_ids.size()));
    out.key("eventIds");
    out.begin_array();
    for (const auto& id : projected->projected_ids) out.string(id);
    out.end_array();
    out.end_object();
    return std::move(out).finish();
  });
}

CommandResult story_weave_arc_import_prompt(CommandContext& ctx) {
  auto args = session::read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto dismiss = json::required_arg<bool>(ctx.args, ctx.name, "dismiss");
  if (!dismiss) return lib::fail_text(dismiss.error());
  return session::on_checked_book(ctx, *args, [&](work::OpenBook& book) -> CommandResult {
    // With dismiss false the command only reads the flag. Dismissing again is harmless, because OR
    // IGNORE skips a row that conflicts with an existing key.
    if (*dismiss)
      if (auto r = book.conn.exec(
              "INSERT OR IGNORE INTO meta (key, value) VALUES ('story_weave_import_dismissed', "
              "'1')");
          !r)
        return lib::fail(r.error());
    // The flag is read back after the optional insert, so a successful dismissal answers true in
    // the same call. Only the row's presence counts, not its stored value.
    auto held = db::query_value<std::int64_t>(
        book.conn, "SELECT EXISTS(SELECT 1 FROM meta WHERE key = 'story_weave_import_dismissed')");
    if (!held) return lib::fail(held.error());
    return OrderedJson(held->value_or(0) != 0);
  });
}

}  // namespace

void register_script_weave_commands(lib::CommandTable& table) {
  table.add("story_weave_script_quote", &story_weave_script_quote);
  table.add("story_weave_script_analyze", &story_weave_script_analyze);
  table.add("story_weave_dirad_preview", &story_weave_dirad_preview);
  table.add("story_weave_arc_import_prompt", &story_weave_arc_import_prompt);
}

}  // namespace quillstead::commands
