/*
 * Prices a conversion from its prepared jobs by arithmetic alone, without reading a book or
 * calling a model. Requests are counted first, from the job kinds or from the grouping when no
 * architecture exists yet. cost_bounds then turns requests and characters into a low and a high
 * sum, and to_fen rounds these outwards to whole fen. estimate_conversion chooses between the two
 * ways of counting.
 */
#include "commands/script/conversion_estimate.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quillstead::commands {

namespace {

// In characters. Up to and including this size one planning request is counted; above it the
// paragraph batches are added.
constexpr std::uint64_t kOnePlanningRequest = 40000;
constexpr std::uint64_t kMaxWritingRequests = 10;

// Gives 1 for 3000 by 3000, 2 for 3001 and 0 for 0, which is why callers raise the result to 1.
// The divisor must not be 0.
std::uint64_t ceil_div(std::uint64_t n, std::uint64_t d) { return n / d + (n % d != 0); }

// Billionths of a yuan as fen.
std::uint64_t to_fen(std::uint64_t sum, bool up) {
  // One fen is 10,000,000 billionths: 25,000,000 make 2.5 fen, so 2 as a lower and 3 as an upper
  // bound.
  const double fen = ((static_cast<double>(sum) / 1000000.0) / 1000.0) * 100.0;
  const double rounded = up ? std::ceil(fen) : std::floor(fen);
  if (std::isnan(rounded) || rounded < 0) return 0;
  // The literal becomes 2^64 as a double, and casting that or more to the integer type is
  // undefined, so the result is capped first.
  if (rounded >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(rounded);
}

std::uint64_t scene_characters(const ConversionJob& job, const script::OutlineScene& scene) {
  std::uint64_t n = 0;
  // The end paragraph is included and one character is added per paragraph: two paragraphs of 10
  // and 20 characters count 32. An end beyond the passage stops at its last paragraph.
  for (std::uint64_t p = scene.start_para; p <= scene.end_para && p < job.paragraphs.size(); ++p)
    n += job.paragraphs[p].end - job.paragraphs[p].start + 1;
  return n;
}

std::uint64_t writing_requests(const ConversionJob& job) {
  switch (job.kind) {
    case JobKind::OutlineJob: {
      std::uint64_t n = 0;
      // Skipped scenes cost no request, an empty kept scene costs one, and one of 3001 characters
      // costs two.
      for (const auto& scene : job.outline)
        if (scene.action != script::SceneAction::Skip)
          n += std::max<std::uint64_t>(1, ceil_div(scene_characters(job, scene), 3000));
      return n;
    }
    case JobKind::SceneJob:
      return std::max<std::uint64_t>(1, ceil_div(job.characters, 2000));
    default:
      return 1;
  }
}

}  // namespace

// For 30000 characters this gives 12 episodes when faithful, 2 when cinematic and 7 otherwise,
// before the cap on writing requests.
std::uint64_t characters_per_episode(script::Fidelity fidelity) {
  switch (fidelity) {
    case script::Fidelity::Faithful:
      return 2500;
    case script::Fidelity::Cinematic:
      return 15000;
    default:
      return 4500;
  }
}

ConversionCost cost_bounds(std::uint64_t planning, std::uint64_t writing, std::uint64_t characters,
                           const ai::llm::PriceTriple& prices) {
  const std::uint64_t n = planning + writing;
  // The text is weighted once more when planning and writing both take place. With 1 planning
  // request, 2 writing requests and 3000 characters, t is 1950 + 9000 = 10950 and u is 2200 + 3600
  // = 5800.
  const std::uint64_t f = planning > 0 && writing > 0 ? 3 : 2;
  const std::uint64_t t = 650 * n + f * characters;
  const std::uint64_t u = 2200 * planning + 1800 * writing;
  // Half the output, and input split between the two cache prices: 2900 output, 5475 missed and
  // 3650 hit in that example.
  const std::uint64_t low =
      (u / 2) * prices.output + (t / 2) * prices.cache_miss + (t / 3) * prices.cache_hit;
  // Double the output and one and a half times the input, all at the missed price: 11600 and 16425
  // in that example.
  const std::uint64_t high = 2 * u * prices.output + (3 * t / 2) * prices.cache_miss;
  return {characters, n, to_fen(low, false), to_fen(high, true)};
}

std::uint64_t count_paragraph_batches(const std::vector<PassageParagraph>& paragraphs) {
  std::uint64_t batches = 1;
  std::uint64_t weight = 0;
  for (const auto& p : paragraphs) {
    // A paragraph weighs at most 3630, so four of the longest (14520) share a batch and a fifth
    // opens the next.
    const std::uint64_t w = std::min<std::uint64_t>(p.end - p.start, 3600) + 30;
    // The first test keeps a batch from being closed while it is still empty.
    if (weight > 0 && weight + w > 16000) {
      ++batches;
      weight = 0;
    }
    weight += w;
  }
  return batches;
}

ConversionCost estimate_unit_costs(const std::vector<ConversionJob>& jobs,
                                   const ai::llm::PriceTriple& prices) {
  ConversionCost sum;
  for (const auto& job : jobs) {
    // Rounding per job widens the total: two jobs of 2.5 fen each sum to 4 and 6.
    const auto one = cost_bounds(0, writing_requests(job), job.characters, prices);
    sum.characters += one.characters;
    sum.requests += one.requests;
    sum.min_fen += one.min_fen;
    sum.max_fen += one.max_fen;
  }
  return sum;
}

ConversionCost estimate_unplanned_request(const std::vector<ConversionJob>& jobs,
                                          const screenplay::ConversionRequest& request,
                                          const ai::llm::PriceTriple& prices) {
  std::uint64_t characters = 0;
  for (const auto& job : jobs) characters += job.characters;
  std::uint64_t planning = 1;
  // For example, 45000 characters in three jobs of one batch each make 1 + 3 = 4 planning
  // requests.
  if (characters > kOnePlanningRequest)
    for (const auto& job : jobs) planning += count_paragraph_batches(job.paragraphs);
  std::uint64_t writing = 0;
  // With an outline review the quote covers the planning alone, and writing stays 0.
  if (!request.review_outline) {
    switch (request.grouping) {
      case screenplay::Grouping::Merge:
        writing = 1;
        break;
      case screenplay::Grouping::PerChapter:
        writing = std::min<std::uint64_t>(jobs.size(), kMaxWritingRequests);
        break;
      case screenplay::Grouping::Story:
        writing = std::clamp<std::uint64_t>(
            ceil_div(characters, characters_per_episode(request.fidelity)), 1, kMaxWritingRequests);
        break;
    }
  }
  return cost_bounds(planning, writing, characters, prices);
}

ConversionCost estimate_conversion(const std::vector<ConversionJob>& jobs,
                                   const screenplay::Target& target,
                                   const ai::llm::PriceTriple& prices) {
  const auto* request = std::get_if<screenplay::ConversionTarget>(&target);
  // With an architecture the jobs are its episodes, so they are priced one by one, as outline and
  // scene targets are.
  if (request && !request->input.proposal)
    return estimate_unplanned_request(jobs, request->input, prices);
  return estimate_unit_costs(jobs, prices);
}

}  // namespace quillstead::commands
