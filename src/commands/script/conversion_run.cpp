/*
 * Runs one conversion job against one chapter of the draft and returns either nothing or an error
 * text ready for the author. run_conversion picks a path by job kind: a planned episode written
 * whole, a new episode outlined and then written scene by scene, the scenes of a confirmed
 * outline, or a rewrite of one scene. The paths share a rhythm: gather what the prompt needs, ask
 * the model, test the stop token, and only then write to the book. Book access goes through
 * on_run_book, mostly by way of guarded, while the model is asked outside those steps. Usage is
 * booked through the sink in the shared run state, and progress is emitted after a write has
 * succeeded.
 */
#include "commands/script/conversion_run.h"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <utility>
#include <variant>

#include "chapters/catalogue.h"
#include "commands/script/script_estimate.h"
#include "convert/episode_complete.h"
#include "convert/scene_checks.h"
#include "convert/scene_phase.h"
#include "convert/scene_prompts.h"
#include "convert/scene_request.h"
#include "convert/scene_write.h"
#include "convert/script_chapter.h"
#include "convert/start_writes.h"
#include "convert/wording_checks.h"
#include "lore/catalogue.h"
#include "screenplay/outline_records.h"
#include "screenplay/plan_store.h"
#include "screenplay/scene_sources.h"
#include "script/conversion_undo.h"
#include "script/heading.h"
#include "text/utf8.h"

namespace quillstead::convert {

namespace {

using commands::ConversionJob;
using commands::JobKind;
using screenplay::ScriptAiError;

// Reply limit for a whole episode; an outline batch has its own, smaller one below.
constexpr std::uint32_t kEpisodeMaxTokens = 6500;
constexpr std::uint32_t kOutlineMaxTokens = 4096;
// Visible length below which, or above kLongestEpisode, a first draft is sent back. The band is
// wider than the 900–1200 the rewrite asks for: 700 passes untouched, while 599 or 1601 triggers
// the rewrite.
constexpr std::uint64_t kShortestEpisode = 600;
constexpr std::uint64_t kLongestEpisode = 1600;
// Also compared with the last block's text, so that an ending already there is not added again.
constexpr std::string_view kEnding = "（完）";
// Opens with a line feed because it is glued straight onto the list of problems, whose entries
// each begin with one too.
constexpr std::string_view kRewriteRequest = "\n重写本集至 900–1200 字，保留因果、钩子及锚点。";

// Ties a model call to this run: stopping the run stops the call, and its usage lands in the run's
// shared count.
ai::llm::CallContext call_context(const RunContext& ctx) {
  ai::llm::CallContext out;
  out.stop = ctx.stop;
  out.on_usage = ctx.shared->usage.sink();
  return out;
}

// A guarded step whose failure is already the author's text.
template <class Step>
auto guarded(const RunContext& ctx, Step&& step)
    -> std::expected<typename std::invoke_result_t<Step&, RunBook&>::value_type, std::string> {
  auto done = on_run_book(ctx, std::forward<Step>(step));
  if (!done) return std::unexpected(done.error().text());
  // A void expected has no value to move out, so success is returned as an empty result instead.
  if constexpr (std::is_void_v<typename std::invoke_result_t<Step&, RunBook&>::value_type>)
    return {};
  else
    return std::move(*done);
}

// Names by card id; if an id appears twice in the passage, emplace keeps the first name.
std::map<std::int64_t, std::string> people_of(const SceneSource& passage) {
  std::map<std::int64_t, std::string> out;
  for (const auto& p : passage.people) out.emplace(p.id, p.name);
  return out;
}

std::vector<std::string> people_names(const SceneSource& passage) {
  std::vector<std::string> out;
  for (const auto& p : passage.people) out.push_back(p.name);
  return out;
}

// What the whole-episode request and its tidying read from the book.
struct EpisodeFacts {
  std::uint64_t ordinal = 0;  // among the draft's live chapters, from 1
  std::string digest;
  std::map<std::string, std::string> identities;
  // Names seen in the casts of earlier episodes, whether taken from a card or written freely.
  std::set<std::string> on_screen;
  // Filled only when the caller asked for the plan, and still empty if the draft has none stored.
  std::optional<screenplay::Plan> plan;
  std::map<std::int64_t, std::string> persons;  // live person cards of the draft
};

// The chapter's place among the draft's live chapters, found by walking them in order; `earlier`,
// if given, collects the ids passed on the way. With live chapters 7, 9 and 12, chapter 12 gives 3
// and leaves 7 and 9 in `earlier`. A chapter that is not live is an error, and by then `earlier`
// holds the whole list.
std::expected<std::uint64_t, AppError> episode_ordinal(db::Connection& conn, std::int64_t draft_id,
                                                       std::int64_t chapter_id,
                                                       std::vector<std::int64_t>* earlier) {
  auto live = chapters::find_live_chapters(conn, draft_id);
  if (!live) return std::unexpected(std::move(live.error()));
  for (std::size_t i = 0; i < live->size(); ++i) {
    if ((*live)[i].id == chapter_id) return i + 1;
    if (earlier) earlier->push_back((*live)[i].id);
  }
  return std::unexpected(AppError::chapter_not_found());
}

// Names of the person cards by id; cards of other types are left out.
std::expected<std::map<std::int64_t, std::string>, AppError> person_cards(db::Connection& conn) {
  auto catalogue = lore::load_entity_catalogue(conn);
  if (!catalogue) return std::unexpected(std::move(catalogue.error()));
  std::map<std::int64_t, std::string> out;
  for (const auto& card : *catalogue)
    if (card.type == "person") out.emplace(card.id, card.name);
  return out;
}

// Reads all the book facts for a whole-episode request in one go, so the model call afterwards
// needs no connection. The ordinal and the person cards have to be filled before the identities
// are looked up, since that lookup takes both.
std::expected<EpisodeFacts, AppError> gather_episode_facts(RunBook& rb, std::int64_t draft_id,
                                                           std::int64_t chapter_id,
                                                           bool need_plan) {
  EpisodeFacts out;
  if (need_plan) {
    auto plan = screenplay::load_script_plan(rb.conn, draft_id);
    if (!plan) return std::unexpected(std::move(plan.error()));
    out.plan = std::move(*plan);
  }
  std::vector<std::int64_t> earlier;
  auto ordinal = episode_ordinal(rb.conn, draft_id, chapter_id, &earlier);
  if (!ordinal) return std::unexpected(std::move(ordinal.error()));
  out.ordinal = *ordinal;
  auto catalogue = lore::load_entity_catalogue(rb.conn);
  if (!catalogue) return std::unexpected(std::move(catalogue.error()));
  std::map<std::int64_t, std::string> names;
  for (const auto& card : *catalogue) {
    names.emplace(card.id, card.name);
    if (card.type == "person") out.persons.emplace(card.id, card.name);
  }
  // Read outside any transaction, the scenes are the committed ones and kept.
  convert::KeptEpisodeScenes scratch;
  // Inside a transaction a rollback could still undo what is read, so those scenes go to a scratch
  // store that ends with this call instead of the one kept for the run.
  convert::KeptEpisodeScenes& kept = rb.conn.in_transaction() ? scratch : rb.run.kept.episodes;
  for (std::int64_t id : earlier) {
    auto scenes = convert::episode_scenes(rb.conn, kept, id);
    if (!scenes) return std::unexpected(std::move(scenes.error()));
    for (const auto& scene : **scenes)
      for (const auto& ref : scene.cast) {
        // A cast entry is either a card id or a plain name. An id whose card is no longer in the
        // catalogue adds nothing.
        if (const auto* card = std::get_if<std::int64_t>(&ref)) {
          if (auto it = names.find(*card); it != names.end()) out.on_screen.insert(it->second);
        } else {
          out.on_screen.insert(std::get<std::string>(ref));
        }
      }
  }
  auto digest =
      screenplay::recent_episodes_digest(rb.conn, draft_id, chapter_id, &rb.run.kept.plans);
  if (!digest) return std::unexpected(std::move(digest.error()));
  out.digest = std::move(*digest);
  auto identities =
      screenplay::card_identities_by_name(rb.conn, draft_id, out.ordinal, out.persons);
  if (!identities) return std::unexpected(std::move(identities.error()));
  out.identities = std::move(*identities);
  return out;
}

// The plan and this episode's entry as the JSON text placed in the prompt. The replace handler
// turns invalid UTF-8 into replacement characters; the library's default would throw in the middle
// of a run.
std::string episode_json(const screenplay::Plan& plan, const script::EpisodePlan& entry) {
  nlohmann::json doc = nlohmann::json::object();
  doc["改编手术"] = screenplay::write_surgery(plan.surgery);
  doc["本集架构"] = screenplay::write_episode_beat(entry);
  doc["简介"] = plan.logline;
  doc["骨架"] = plan.skeleton;
  return doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool holds_quote(std::string_view text) {
  for (std::string_view mark : {"\"", "“", "”", "「", "」", "『", "』"})
    if (text.find(mark) != std::string_view::npos) return true;
  return false;
}

// Speech is recognised by a quotation mark of any listed kind or, failing that, by the wording
// check.
bool holds_speech(std::string_view text) {
  return holds_quote(text) || script_word_check(text) != SpeechInNarration::None;
}

// The sentences of a text, each with its leading white space dropped.
std::vector<std::string_view> sentences_of(std::string_view text) {
  // Matched byte by byte, which is sound in UTF-8: no mark can match from the middle of another
  // character. The end mark stays with its sentence, so "他走。她笑" gives "他走。" and "她笑". The results
  // are views into `text` and must not outlive it.
  static constexpr std::string_view kEnds[] = {"。", "！", "？", "；", ".", ";", "!"};
  std::vector<std::string_view> out;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t width = 0;
    for (auto end : kEnds)
      if (text.substr(i).starts_with(end)) width = end.size();
    if (width) {
      out.push_back(text::trim_white(text.substr(start, i + width - start)));
      start = i + width;
      i = start;
    } else {
      ++i;
    }
  }
  // Text after the last end mark still counts as a sentence.
  if (start < text.size()) out.push_back(text::trim_white(text.substr(start)));
  return out;
}

// Adds one line to the rewrite request, with scene and line numbers counted from 1 and the
// offending line quoted so the model can find it.
void add_problem(std::string& out, std::string_view what, std::size_t scene, std::size_t block,
                 std::string_view text) {
  out += "\n上稿第 ";
  out += std::to_string(scene);
  out += " 场第 ";
  out += std::to_string(block);
  out += " 行";
  out += what;
  out += "原行：";
  out += text;
}

constexpr std::string_view kSpeechProblem = "夹有台词，请改成对白行。";
constexpr std::string_view kPronounProblem = "用代词代替主语，请补出具体人物或物件。";

// Closes the final scene with the ending mark as a transition block. Calling it again changes
// nothing, and an episode without scenes is left alone.
void append_last_scene_ending(std::vector<script::Scene>& scenes) {
  if (scenes.empty()) return;
  auto& blocks = scenes.back().blocks;
  if (!blocks.empty() && blocks.back().text == kEnding) return;
  script::Block ending;
  ending.type = script::BlockType::Transition;
  ending.text = std::string(kEnding);
  blocks.push_back(std::move(ending));
}

std::uint64_t visible_length(const std::vector<script::Scene>& scenes, std::uint64_t ordinal,
                             const std::map<std::int64_t, std::string>& people) {
  screenplay::NamesById names(people.begin(), people.end());
  return episode_visible_length(scenes, ordinal, names);
}

// One attempt with its repair re-ask, read by the episode reply check.
std::expected<CheckedEpisode, ScriptAiError> ask_episode(const ai::llm::LlmProvider& client,
                                                         const ai::llm::ChatRequest& request,
                                                         const script::EpisodePlan& entry,
                                                         const SceneSource& passage,
                                                         const ai::llm::CallContext& call) {
  // Filled by the check below when it accepts a reply. Reading it at the end relies on
  // ask_json_twice succeeding only after such an acceptance.
  std::optional<CheckedEpisode> kept;
  const auto names = people_names(passage);
  auto asked = screenplay::ask_json_twice(
      client, request,
      [&](std::string_view reply) -> std::expected<void, script::ReplyError> {
        auto checked = check_episode_reply(reply, entry, passage, names);
        if (!checked) return std::unexpected(std::move(checked.error()));
        kept = std::move(*checked);
        return {};
      },
      call);
  if (!asked) return std::unexpected(std::move(asked.error()));
  return std::move(*kept);
}

// Tells a reply that was received but unusable from a failure of the model call itself. The
// rewrite step treats the two differently.
bool is_reply_failure(const ScriptAiError& error) { return error.kind != ScriptAiError::Kind::Llm; }

// Writes a planned episode in one request, with at most one rewrite. The first draft is tidied,
// then checked for line problems and length; a draft with neither is stored as it is. The rewrite
// replaces it without being checked that way again.
std::expected<void, std::string> run_planned_episode(const ConversionJob& job,
                                                     const RunContext& ctx,
                                                     const ai::llm::LlmProvider& client,
                                                     std::int64_t chapter_id,
                                                     const lore_sync::EpisodeSyncInput* sync) {
  if (!job.planned_episode) return std::unexpected(std::string(kNoArchitectureText));
  const script::EpisodePlan& entry = *job.planned_episode;
  const std::int64_t draft_id = ctx.shared->draft_id;
  // A plan proposed in this run takes precedence over the stored one, which is then not even
  // loaded.
  const bool plan_in_run = ctx.shared->proposal.has_value();
  auto facts = guarded(ctx, [&](RunBook& rb) {
    return gather_episode_facts(rb, draft_id, chapter_id, !plan_in_run);
  });
  if (!facts) return std::unexpected(std::move(facts.error()));
  // Points into the shared proposal or into `facts`, so `facts` has to stay alive as long as the
  // plan is used.
  const screenplay::Plan* plan =
      plan_in_run ? &ctx.shared->proposal->plan : (facts->plan ? &*facts->plan : nullptr);
  if (!plan) return std::unexpected(std::string(kNoArchitectureText));

  const auto people = people_of(job.passage);
  ai::llm::ChatRequest request;
  request.system = episode_system_text(job.passage, job.fidelity, entry.scenes.size());
  request.user =
      episode_user_text(facts->ordinal, episode_json(*plan, entry), facts->digest, job.passage);
  request.max_tokens = kEpisodeMaxTokens;
  const auto call = call_context(ctx);
  // Applied to either draft before it is measured or stored, so the length includes the ending
  // mark when this job completes the plan. The count of tidied items is added to what the reply
  // check already recorded.
  auto tidy = [&](CheckedEpisode& e) {
    e.tidied +=
        tidy_episode_cast(e.scenes, facts->identities, plan->surgery, people, facts->on_screen);
    if (job.completes_plan) append_last_scene_ending(e.scenes);
  };

  auto first = ask_episode(client, request, entry, job.passage, call);
  // Tested before the error, so that a stopped run reports the changed book and not whatever
  // failure the stop caused in the call.
  if (ctx.stop.stop_requested()) return std::unexpected(AppError::book_changed().text());
  if (!first)
    return std::unexpected(describe_step_error(first.error(), client.name(), kWholeEpisodeStep));
  tidy(*first);
  std::string problems = episode_line_problems(first->scenes);
  const std::uint64_t length = visible_length(first->scenes, facts->ordinal, people);
  if (length < kShortestEpisode || length > kLongestEpisode) {
    problems += "\n上稿短剧正文 ";
    problems += std::to_string(length);
    problems += " 字，严重越界。";
  }

  CheckedEpisode final_episode = std::move(*first);
  // The complaints are appended to the original request, not sent alone. A clean draft of 500
  // characters adds just the length line, with 500 in it, followed by the rewrite request.
  if (!problems.empty()) {
    request.user += problems + std::string(kRewriteRequest);
    auto second = ask_episode(client, request, entry, job.passage, call);
    if (ctx.stop.stop_requested()) return std::unexpected(AppError::book_changed().text());
    if (second) {
      tidy(*second);
      // If the rewrite fails as a reply, the first draft stands and is stored despite its
      // problems; if the model call itself fails, the job ends with that error and nothing is
      // written.
      final_episode = std::move(*second);
    } else if (!is_reply_failure(second.error())) {
      return std::unexpected(describe_step_error(second.error(), client.name(), kWholeEpisodeStep));
    }
  }

  auto written = guarded(ctx, [&](RunBook& rb) {
    return complete_episode(script_run_slot(rb.book), chapter_id, std::move(final_episode.scenes),
                            entry, sync, final_episode.tidied, ctx.book_path);
  });
  if (!written) return std::unexpected(std::move(written.error()));
  emit_script_progress(ctx, chapter_id);
  return {};
}

// Hands the scene phase its three steps: generate, write and describe a failure. Used both
// straight after a fresh outline and for an outline confirmed earlier.
std::expected<void, std::string> run_scenes(const ConversionJob& job, const RunContext& ctx,
                                            const ai::llm::SharedProvider& provider,
                                            std::int64_t chapter_id,
                                            const std::vector<script::OutlineScene>& outline,
                                            const lore_sync::EpisodeSyncInput* sync) {
  // Copied into shared ownership so that `generate` holds everything it needs by value. `write`
  // captures by reference instead and must not be used after this function returns.
  auto passage = std::make_shared<const SceneSource>(job.passage);
  const script::Fidelity fidelity = job.fidelity;
  GenerateScene generate =
      [passage, provider, fidelity, booked = ctx.shared->usage.sink()](
          const std::string& id, const std::string& previous, const script::OutlineScene& scene,
          std::stop_token stop) -> std::expected<script::Scene, ScriptAiError> {
    SceneStep step{id, previous, passage.get(), scene, fidelity, true};
    ai::llm::CallContext call;
    // The token handed in by the scene phase, not the run's own, so the phase decides when a
    // single call is stopped.
    call.stop = stop;
    call.on_usage = booked;
    return generate_scene(step, *provider, call);
  };
  WriteScene write = [&](script::Scene scene) -> std::expected<void, AppError> {
    // Copied first, because the scene is moved into the commit and its id is needed for the event
    // afterwards.
    const std::string id = scene.id;
    auto done = on_run_book(ctx, [&](RunBook& rb) {
      return commit_generated_scene(script_run_slot(rb.book), chapter_id, std::move(scene), sync,
                                    ctx.book_path);
    });
    // On failure no event goes out, so listeners hear only of scenes that were committed.
    if (!done) return done;
    emit_scene_written(ctx, chapter_id, id);
    return {};
  };
  const std::string name(provider->name());
  DescribeFailure describe = [name](const ScriptAiError& error) {
    return describe_step_error(error, name, kScenePhaseStep);
  };
  return run_scene_phase(outline, generate, write, describe, ctx.stop);
}

// Outlines the passage batch by batch, joining the scenes in batch order, and saves the outline
// once all batches have succeeded. A failed or stopped batch therefore leaves no partial outline
// in the book.
std::expected<void, std::string> run_new_episode(const ConversionJob& job, const RunContext& ctx,
                                                 const ai::llm::SharedProvider& provider,
                                                 std::int64_t chapter_id, bool review,
                                                 const lore_sync::EpisodeSyncInput* sync) {
  std::vector<script::OutlineScene> outline;
  const auto call = call_context(ctx);
  for (const auto& batch : batch_outline_lines(job.passage.lines)) {
    ai::llm::ChatRequest request;
    request.system = outline_system_text(job.passage, job.fidelity, review);
    request.user = outline_user_text(job.passage, batch);
    request.max_tokens = kOutlineMaxTokens;
    std::vector<script::OutlineScene> scenes;
    auto asked = screenplay::ask_json_twice(
        *provider, request,
        [&](std::string_view reply) -> std::expected<void, script::ReplyError> {
          auto read = read_outline_reply(batch, reply);
          if (!read) return std::unexpected(std::move(read.error()));
          scenes = std::move(*read);
          return {};
        },
        call);
    if (ctx.stop.stop_requested()) return std::unexpected(AppError::book_changed().text());
    if (!asked)
      return std::unexpected(describe_step_error(asked.error(), provider->name(), kOutlineStep));
    for (auto& scene : scenes) {
      // Without a review nobody can overrule a skip, so the passage is condensed and still reaches
      // the script.
      if (!review && scene.action == script::SceneAction::Skip)
        scene.action = script::SceneAction::Condense;
      outline.push_back(std::move(scene));
    }
  }
  // Keeps at least one scene to write. It matters under review, where skips survive the loop
  // above: three skipped scenes become one condensed and two skipped. An empty outline stays
  // empty.
  if (!outline.empty() && std::ranges::all_of(outline, [](const script::OutlineScene& s) {
        return s.action == script::SceneAction::Skip;
      }))
    outline.front().action = script::SceneAction::Condense;

  // The total for the progress display; five scenes with two skipped give 3.
  const auto to_write =
      static_cast<std::uint64_t>(std::ranges::count_if(outline, [](const script::OutlineScene& s) {
        return s.action != script::SceneAction::Skip;
      }));
  // The outline and the run's progress change in the same step, and the progress is touched only
  // if the save succeeded.
  auto saved = guarded(ctx, [&](RunBook& rb) -> std::expected<void, AppError> {
    if (auto r = save_outline(rb.conn, chapter_id, outline, review ? "outline" : "generating"); !r)
      return r;
    rb.run.progress = RunStatus{"scenes", ctx.shared->run_id, 0, to_write};
    return {};
  });
  if (!saved) return std::unexpected(std::move(saved.error()));
  // Under review the job ends with the outline stored; the scenes are written by a later run in
  // ConfirmedOutline mode.
  if (review) return {};
  emit_script_progress(ctx, chapter_id);
  return run_scenes(job, ctx, provider, chapter_id, outline, sync);
}

std::expected<void, std::string> run_single_scene(const ConversionJob& job, const RunContext& ctx,
                                                  const ai::llm::LlmProvider& client,
                                                  std::int64_t chapter_id) {
  auto range = job.scene_ranges.find(job.scene_id);
  if (range == job.scene_ranges.end()) return std::unexpected(std::string(kSceneRangeMissingText));
  const std::string& text = job.source.text;
  std::string_view passage;
  {
    // Scene ranges count UTF-16 units while the text is UTF-8, so both ends are converted before
    // cutting. In "他A走" the range 1 to 2 becomes bytes 3 to 4, which is "A". Offsets that do not
    // convert, or are reversed, leave the passage empty.
    auto start = text::byte_of_utf16(text, text::Utf16Offset{range->second.first});
    auto end = text::byte_of_utf16(text, text::Utf16Offset{range->second.second});
    if (start && end && start->value <= end->value)
      passage = std::string_view(text).substr(start->value, end->value - start->value);
  }
  script::OutlineScene scene;
  scene.int_ext = "内";
  scene.location = "按原文";
  scene.time_of_day = "按原文";
  scene.start_para = 0;
  // Paragraphs count from 0, so the number of line feeds is the index of the last one: three lines
  // hold two feeds and give 0 to 2. An empty passage gives 0 to 0.
  scene.end_para = static_cast<std::uint64_t>(std::ranges::count(passage, '\n'));
  scene.summary = "按修改后的原文重写这一场";
  scene.action = script::SceneAction::Keep;

  SceneStep step{job.scene_id, job.scene_context, &job.passage, scene, job.fidelity, false};
  auto written = generate_scene(step, client, call_context(ctx));
  if (ctx.stop.stop_requested()) return std::unexpected(AppError::book_changed().text());
  if (!written)
    return std::unexpected(describe_step_error(written.error(), client.name(), kSceneRewriteStep));

  const std::int64_t draft_id = ctx.shared->draft_id;
  // Taken now because the scene is moved away inside the step below.
  const std::string scene_id = written->id;
  // Cards, plan, episode and source mapping are read here, after the model has answered, so the
  // scene is fitted to the present book and not to its state before the call.
  auto stored = guarded(ctx, [&](RunBook& rb) -> std::expected<void, AppError> {
    auto persons = person_cards(rb.conn);
    if (!persons) return std::unexpected(std::move(persons.error()));
    auto ordinal = episode_ordinal(rb.conn, draft_id, chapter_id, nullptr);
    if (!ordinal) return std::unexpected(std::move(ordinal.error()));
    auto plan = screenplay::load_script_plan(rb.conn, draft_id);
    if (!plan) return std::unexpected(std::move(plan.error()));
    if (!*plan) return std::unexpected(AppError::script(std::string(kNoArchitectureText)));
    auto identities = screenplay::card_identities_by_name(rb.conn, draft_id, *ordinal, *persons);
    if (!identities) return std::unexpected(std::move(identities.error()));
    // The tidying works on a list of scenes, so this one is wrapped and taken out again for the
    // write. The on-screen set is passed empty; casts of earlier episodes are not gathered on this
    // path.
    std::vector<script::Scene> scenes{std::move(*written)};
    tidy_episode_cast(scenes, *identities, (*plan)->surgery, *persons, {});
    auto episode = script::load_script_episode(rb.conn, chapter_id);
    if (!episode) return std::unexpected(std::move(episode.error()));
    auto novel = commands::open_novel_file(rb.book, "找不到小说稿文件");
    if (!novel) return std::unexpected(std::move(novel.error()));
    auto mapping = screenplay::map_episode_sources(*episode, &*novel);
    if (!mapping) return std::unexpected(std::move(mapping.error()));
    return write_rewritten_scene(rb.conn, draft_id, *episode, job.source.text, *mapping,
                                 std::move(scenes.front()), job.source_parts, ctx.book_path);
  });
  if (!stored) return std::unexpected(std::move(stored.error()));
  emit_scene_written(ctx, chapter_id, scene_id);
  return {};
}

}  // namespace

// Whole chapters and parts of a chapter run alike, since both carry a planned episode. The switch
// has no default, which lets a compiler warn about a kind that was added but not handled; the last
// return serves only values outside the enum.
RunMode run_mode(const ConversionJob& job) {
  switch (job.kind) {
    case JobKind::WholeChapters:
    case JobKind::ChapterPart:
      return RunMode::PlannedEpisode;
    case JobKind::OutlineFirst:
      return RunMode::NewEpisode;
    case JobKind::OutlineJob:
      return RunMode::ConfirmedOutline;
    case JobKind::SceneJob:
      return RunMode::SingleScene;
  }
  return RunMode::NewEpisode;
}

// Lists the lines that hide speech in narration or open with a pronoun, in the form the rewrite
// request uses. An empty result means no complaint. One line can be reported twice, once for each
// problem.
std::string episode_line_problems(const std::vector<script::Scene>& scenes) {
  std::string out;
  for (std::size_t s = 0; s < scenes.size(); ++s) {
    const auto& blocks = scenes[s].blocks;
    for (std::size_t b = 0; b < blocks.size(); ++b) {
      const script::Block& block = blocks[b];
      const std::size_t scene_no = s + 1;
      const std::size_t block_no = b + 1;
      if (block.type == script::BlockType::Plain || block.type == script::BlockType::Action) {
        if (holds_speech(block.text))
          add_problem(out, kSpeechProblem, scene_no, block_no, block.text);
        auto sentences = sentences_of(block.text);
        // In ordinary narration only the first sentence is tested, so a pronoun opening a later
        // sentence is accepted.
        if (!sentences.empty() && starts_with_pronoun(strip_line_marks(sentences.front())))
          add_problem(out, kPronounProblem, scene_no, block_no, block.text);
        continue;
      }
      // Other block types matter only if they are flashback markers carrying text of their own;
      // ordinary dialogue fails these tests and passes through.
      auto marker = script::parse_marker_line(block.text);
      if (!marker) continue;
      const bool flashback = marker->label == "闪回" && !marker->text.empty();
      // A 闪出 line counts when it has more than white space after the label and does not open with
      // 【.
      const bool flash_out = marker->label == "闪出" && !text::is_blank(marker->text) &&
                             !std::string_view(block.text).starts_with("【");
      if (!flashback && !flash_out) continue;
      if (holds_speech(marker->text))
        add_problem(out, kSpeechProblem, scene_no, block_no, block.text);
      // Here each sentence is tested, unlike in narration, but the line is reported for pronouns
      // once at most.
      for (auto sentence : sentences_of(marker->text))
        if (starts_with_pronoun(sentence)) {
          add_problem(out, kPronounProblem, scene_no, block_no, block.text);
          break;
        }
    }
  }
  return out;
}

// The entry point for a single job. The sync input goes along to the paths that write an episode
// or its scenes; a rewrite of one scene does not take it.
std::expected<void, std::string> run_conversion(const ConversionJob& job, const RunContext& ctx,
                                                const ai::llm::SharedProvider& provider,
                                                std::int64_t chapter_id,
                                                const lore_sync::EpisodeSyncInput* sync) {
  switch (run_mode(job)) {
    case RunMode::PlannedEpisode:
      return run_planned_episode(job, ctx, *provider, chapter_id, sync);
    case RunMode::NewEpisode:
      // Only a new episode looks at the review setting; a confirmed outline goes straight to its
      // scenes.
      return run_new_episode(job, ctx, provider, chapter_id, ctx.shared->review_outline, sync);
    case RunMode::ConfirmedOutline:
      return run_scenes(job, ctx, provider, chapter_id, job.outline, sync);
    case RunMode::SingleScene:
      return run_single_scene(job, ctx, *provider, chapter_id);
  }
  return {};
}

}  // namespace quillstead::convert
