/*
 * Runs the exchange with the model from chosen chapters to a checked plan. novel_text first
 * renders the chapters, asking for summaries on the way if the selection is long; the result goes
 * into the single architecture request. Answers are read inside the callbacks given to
 * ask_json_twice, which pass the parsed value out through a captured variable. The first request
 * that fails for good ends the run, and request_episode_plan turns its error into text.
 */
#include "screenplay/architect_requests.h"

#include <utility>
#include <vector>

#include "screenplay/architect_reply.h"
#include "screenplay/script_ai.h"

namespace quillstead::screenplay {

namespace {

constexpr std::string_view kStage = "剧集架构";
constexpr std::string_view kHint = "请缩小章节范围，或点「重新预估」后再生成";

// The novel as the architecture request shows it: every chapter under its
// header, as paragraph lines or, for a long selection, as the summaries of
// its batches, asked one at a time in reading order.
std::expected<std::string, ScriptAiError> novel_text(const ai::llm::LlmProvider& client,
                                                     std::span<const PromptChapter> chapters,
                                                     const ai::llm::CallContext& ctx) {
  // Decided once for the whole selection, so a short chapter is summarised too when the total is
  // over the limit.
  const bool summarise = is_long_selection(chapters);
  std::string out;
  for (const auto& chapter : chapters) {
    out += chapter_header(chapter.info);
    auto lines = paragraph_lines(chapter);
    if (!summarise) {
      for (const auto& line : lines) out += line;
      continue;
    }
    // Batches are made per chapter, so no summary mixes two chapters and each one lands under its
    // own header.
    for (auto& batch : paragraph_batches(lines)) {
      std::string summary;
      auto asked = ask_json_twice(
          client,
          {std::string(kSummaryInstruction), std::move(batch), std::nullopt, kSummaryMaxTokens},
          [&summary](std::string_view answer) -> std::expected<void, script::ReplyError> {
            // A returned error marks the answer as unusable; `summary` is set only after a good
            // read.
            auto read = read_summary_reply(answer);
            if (!read) return std::unexpected(std::move(read.error()));
            summary = std::move(*read);
            return {};
          },
          ctx);
      // One failed batch gives up the whole text, so the plan is never asked for with a part of
      // the novel missing.
      if (!asked) return std::unexpected(std::move(asked.error()));
      out += summary;
      out += '\n';
    }
  }
  return out;
}

}  // namespace

std::expected<Plan, std::string> request_episode_plan(const ai::llm::LlmProvider& client,
                                                      std::span<const PromptChapter> chapters,
                                                      Grouping grouping, Fidelity fidelity,
                                                      std::string_view context,
                                                      const ai::llm::CallContext& ctx) {
  const auto failure = [&](const ScriptAiError& error) {
    return std::unexpected(script_failure_text(error, client.name(), kStage, kHint));
  };
  auto novel = novel_text(client, chapters, ctx);
  if (!novel) return failure(novel.error());

  std::vector<script::ChapterInfo> infos;
  infos.reserve(chapters.size());
  // The reply is checked against the same chapter infos that the headers were printed from.
  for (const auto& chapter : chapters) infos.push_back(chapter.info);
  Plan plan;
  auto asked = ask_json_twice(
      client,
      {architect_instructions(fidelity, grouping), architecture_input(context, *novel),
       std::nullopt, kArchitectureMaxTokens},
      [&](std::string_view answer) -> std::expected<void, script::ReplyError> {
        // Reading and the split check both happen inside the callback, so an answer with a wrong
        // split counts as a bad answer just like broken JSON.
        auto read = parse_plan_reply(answer, infos, grouping);
        if (!read) return std::unexpected(std::move(read.error()));
        plan = std::move(*read);
        return {};
      },
      ctx);
  if (!asked) return failure(asked.error());
  return plan;
}

}  // namespace quillstead::screenplay
