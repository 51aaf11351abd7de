/*
 * Adds up the bytes of each piece's request across all targets, turns them into low and high token
 * counts, and prices the totals once at the end. scan_previous_chapter supplies the chapter whose
 * text can feed a piece's prior text, so the counts depend on target order.
 */
#include "relation_scan/estimate.h"

#include "text/utf8.h"

namespace quillstead::ai::relations {

// Needs `i` below targets.size(). The result points into one of the two vectors and is valid only
// while they stay unchanged.
const PlannedChapter* scan_previous_chapter(const std::vector<PlannedChapter>& targets,
                                            std::size_t i,
                                            const std::vector<PlannedChapter>& contexts) {
  const auto& wanted = targets[i].previous_chapter;
  if (!wanted) return nullptr;
  if (i > 0 && targets[i - 1].chapter_id == *wanted) return &targets[i - 1];
  for (const auto& c : contexts)
    if (c.chapter_id == *wanted) return &c;
  return nullptr;
}

EstimatePrices scan_estimate_prices(llm::Service provider) {
  if (provider == llm::Service::OpenAi) return {5400, 32400};
  return {2000, 8000};
}

ScanEstimate estimate_relation_scan(const std::vector<PlannedChapter>& targets,
                                    const std::vector<PlannedChapter>& contexts,
                                    const std::vector<RosterPerson>& roster,
                                    llm::Service provider) {
  ScanEstimate out;
  const std::vector<json::Json> no_relations;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const auto& chapter = targets[i];
    out.characters += text::char_count(chapter.content);
    const PlannedChapter* previous = scan_previous_chapter(targets, i, contexts);
    for (const auto& piece : split_scan_chapter(chapter)) {
      const auto prior = piece_prior_text(piece, chapter, previous);
      const auto request = build_relation_scan_request(piece, roster, prior, no_relations);
      const std::uint64_t bytes = request.system.size() + request.user.size();
      // A request of 3000 bytes adds (3000 + 64) / 3 = 1021 tokens here, rounded down, and 2 *
      // 3000 + 2149 = 8149 to the maximum below.
      out.min_input += (bytes + 64) / 3;
      out.min_output += 200;
      out.max_input += 2 * bytes + 2149;
      out.max_output += 2 * std::uint64_t{request.max_tokens};
    }
  }
  const auto prices = scan_estimate_prices(provider);
  const auto fen = [&](std::uint64_t input, std::uint64_t output) {
    // For OpenAi, a million input tokens come to 5400 thousandths of a yuan, so 5.4 yuan or 540
    // fen.
    return (static_cast<double>(prices.input) * static_cast<double>(input) +
            static_cast<double>(prices.output) * static_cast<double>(output)) /
           1000000.0 / 1000.0 * 100.0;
  };
  out.min_fen = fen(out.min_input, out.min_output);
  out.max_fen = fen(out.max_input, out.max_output);
  return out;
}

}  // namespace quillstead::ai::relations
