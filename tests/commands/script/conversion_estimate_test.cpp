/*
 * Checks the estimate of what a conversion costs before it runs: how many model requests a list of
 * jobs will need, and the lower and upper price of sending them. The first test fixes cost_bounds
 * against amounts worked by hand. The later tables state the request counts they expect and pass
 * them through cost_bounds, so a wrong formula shows in the first test and a wrong count in the
 * others. No database or model is used; the jobs are built in memory.
 */
#include "commands/script/conversion_estimate.h"

#include <gtest/gtest.h>

#include "llm/chat.h"
#include "text/utf8.h"

namespace quillstead::commands {
namespace conversion_estimate_test {
namespace {

using ai::llm::prices_of;
using ai::llm::Service;

// The hand-worked amounts below hold for these two price tables; a price changed in prices_of
// moves them.
const ai::llm::PriceTriple kDeepSeek = prices_of(Service::DeepSeek);
const ai::llm::PriceTriple kOpenAi = prices_of(Service::OpenAi);

// `characters` is taken as given and not summed from the paragraphs, so a case can set a total
// apart from its paragraph sizes. Paragraph offsets leave one place for each line break: "a", "b"
// become bytes 0 to 1 and 2 to 3 of "a\nb\n". The entry is pushed before the text grows, because
// its start is the size so far.
ConversionJob job_of(JobKind kind, std::uint64_t characters,
                     std::vector<std::string> paragraphs = {}) {
  ConversionJob job;
  job.kind = kind;
  job.characters = characters;
  // One paragraph a line, none of them blank.
  for (const auto& p : paragraphs) {
    const std::uint64_t n = text::char_count(p);
    const std::uint64_t at = job.paragraphs.empty() ? 0 : job.paragraphs.back().end + 1;
    job.paragraphs.push_back(
        {job.source.text.size(), job.source.text.size() + p.size(), at, at + n, n});
    job.source.text += p + "\n";
  }
  return job;
}

screenplay::ConversionRequest request_of(screenplay::Grouping grouping, script::Fidelity fidelity,
                                         bool review) {
  screenplay::ConversionRequest r;
  r.grouping = grouping;
  r.fidelity = fidelity;
  r.review_outline = review;
  return r;
}

TEST(CostBounds, FollowTheFormulaWorkedByHand) {
  // T is 650 for each request plus the characters, taken three times when both planning and
  // writing are asked and twice otherwise: 3 × 650 + 3 × 9000 = 28950. U is 2200 for a planning
  // request and 1800 for a writing one: 2200 + 2 × 1800 = 5800. A fen is 10,000,000 billionths;
  // the lower bound is rounded down and the upper one up, so 5.25 gives 5 and 17.97 gives 18.
  const struct {
    std::uint64_t a, b, c;
    ai::llm::PriceTriple prices;
    ConversionCost want;
  } cases[] = {
      // T = 1950 + 27000, U = 5800: 52,536,000 and 179,650,000 billionths.
      {1, 2, 9000, kDeepSeek, {9000, 3, 5, 18}},
      // 177,336,000 and 610,335,000 billionths.
      {1, 2, 9000, kOpenAi, {9000, 3, 17, 62}},
      // Nothing asked, factor 2: T = 2400; 2,432,000 and 7,200,000.
      {0, 0, 1200, kDeepSeek, {1200, 0, 0, 1}},
      {0, 0, 0, kDeepSeek, {0, 0, 0, 0}},
      // One writing request: T = 650 + 2 × 100000, U = 1800; min 210,525,320 → 21,
      // max 28,800,000 + 300,975 × 2000 = 630,750,000 → 64.
      {0, 1, 100000, kDeepSeek, {100000, 1, 21, 64}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(cost_bounds(c.a, c.b, c.c, c.prices), c.want) << c.a << "/" << c.b << "/" << c.c;
}

TEST(UnplannedRequest, CountsPlanningAndWritingRequests) {
  using G = screenplay::Grouping;
  using F = script::Fidelity;
  // A paragraph of 3600 characters or more weighs 3630: four fit into 16000.
  const std::string big(3700, 'x');
  const auto batched = [&](std::size_t paragraphs, std::uint64_t characters) {
    return job_of(JobKind::OutlineFirst, characters, std::vector<std::string>(paragraphs, big));
  };
  // Planning is one request up to 40000 characters over all jobs. Above that it is the batches of
  // each job plus one: five big paragraphs make 2, four make 1, so 2 + 1 + 1 = 4. A job without
  // paragraphs still counts as one batch, hence 1 + 1 for the 165000 characters.
  const struct {
    const char* what;
    std::vector<ConversionJob> jobs;
    screenplay::ConversionRequest request;
    std::uint64_t planning, writing, characters;
  } cases[] = {
      {"worked example",
       {job_of(JobKind::OutlineFirst, 9000)},
       request_of(G::Story, F::Balanced, false),
       1,
       2,
       9000},
      {"40000 is one planning request",
       {batched(11, 40000)},
       request_of(G::Merge, F::Balanced, false),
       1,
       1,
       40000},
      {"40001 batches every unit",
       {batched(5, 20001), batched(4, 20000)},
       request_of(G::Merge, F::Balanced, false),
       1 + 2 + 1,
       1,
       40001},
      {"story with nothing still writes once",
       {job_of(JobKind::OutlineFirst, 0)},
       request_of(G::Story, F::Faithful, false),
       1,
       1,
       0},
      {"story rounds up",
       {job_of(JobKind::OutlineFirst, 2501)},
       request_of(G::Story, F::Faithful, false),
       1,
       2,
       2501},
      {"story at most 10",
       {job_of(JobKind::OutlineFirst, 15000 * 11)},
       request_of(G::Story, F::Cinematic, false),
       1 + 1,
       10,
       165000},
      {"perChapter at most 10", std::vector<ConversionJob>(12, job_of(JobKind::OutlineFirst, 10)),
       request_of(G::PerChapter, F::Balanced, false), 1, 10, 120},
      {"perChapter by units", std::vector<ConversionJob>(3, job_of(JobKind::OutlineFirst, 10)),
       request_of(G::PerChapter, F::Balanced, false), 1, 3, 30},
      {"merge always 1", std::vector<ConversionJob>(4, job_of(JobKind::OutlineFirst, 5000)),
       request_of(G::Merge, F::Faithful, false), 1, 1, 20000},
      {"review writes nothing",
       {job_of(JobKind::OutlineFirst, 9000)},
       request_of(G::Story, F::Balanced, true),
       1,
       0,
       9000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(estimate_unplanned_request(c.jobs, c.request, kDeepSeek),
              cost_bounds(c.planning, c.writing, c.characters, kDeepSeek))
        << c.what;
  }
  // The review's factor is 2: with planning alone T = 650 + 2 × 9000, U = 2200:
  // 27,698,640 and 91,150,000 billionths.
  EXPECT_EQ(estimate_unplanned_request({job_of(JobKind::OutlineFirst, 9000)},
                                       request_of(G::Story, F::Balanced, true), kDeepSeek),
            (ConversionCost{9000, 1, 2, 10}));
}

TEST(ParagraphBatches, CloseBeforeTheParagraphThatWouldPassTheLimit) {
  // A paragraph weighs its length, capped at 3600, plus 30. The offsets all start at 0 since these
  // cases vary the lengths alone.
  const auto paragraphs = [](std::vector<std::size_t> lengths) {
    std::vector<PassageParagraph> out;
    for (std::uint64_t n : lengths) out.push_back({0, n, 0, n, n});
    return out;
  };
  const struct {
    std::vector<std::size_t> lengths;
    std::uint64_t batches;
  } cases[] = {
      {{}, 1},
      {{100000}, 1},                  // one paragraph weighs at most 3630
      {{3600, 3600, 3600, 3600}, 1},  // 14520
      {{3600, 3600, 3600, 3600, 3600}, 2},
      {{15970}, 1},       // capped
      {{7970, 7970}, 1},  // 2 × 3630
  };
  for (const auto& c : cases)
    EXPECT_EQ(count_paragraph_batches(paragraphs(c.lengths)), c.batches) << c.lengths.size();
  // Weights 3630 × 4 + 1470 = 15990 fits; one character more does not.
  auto fits = paragraphs({3600, 3600, 3600, 3600, 1440});
  EXPECT_EQ(count_paragraph_batches(fits), 1u);
  // 1451 weighs 1481, and 14520 + 1481 = 16001 is past the limit of 16000.
  auto over = paragraphs({3600, 3600, 3600, 3600, 1451});
  EXPECT_EQ(count_paragraph_batches(over), 2u);
}

script::OutlineScene scene_of(std::uint64_t from, std::uint64_t to, script::SceneAction action) {
  script::OutlineScene s;
  s.start_para = from;
  s.end_para = to;
  s.action = action;
  return s;
}

TEST(UnitCosts, PriceEachJobByItsKindAndSumTheRoundedParts) {
  using A = script::SceneAction;
  // A scene's size is the sum of its paragraphs, each with one more for its line break, and both
  // end paragraphs belong to it. 2999 + 1 = 3000 still fits one request, while 3002 takes two; the
  // skipped scene adds none, which makes 3.
  auto outlined =
      job_of(JobKind::OutlineJob, 1200, {std::string(2999, 'a'), "", std::string(3000, 'b'), "c"});
  outlined.outline = {scene_of(0, 0, A::Keep),      // 3000 characters: 1 request
                      scene_of(1, 2, A::Condense),  // 1 + 3001: 2 requests
                      scene_of(3, 3, A::Skip)};
  auto skipped = job_of(JobKind::OutlineJob, 1200, {"a", "b"});
  skipped.outline = {scene_of(0, 1, A::Skip)};
  auto empty_kept = job_of(JobKind::OutlineJob, 0, {""});
  empty_kept.outline = {scene_of(0, 0, A::Keep)};
  // A scene job takes one request for each 2000 characters begun and at least one: 4000 gives 2,
  // 4001 gives 3, 0 gives 1. Planned chapters and chapter parts are written in one request each.
  const struct {
    const char* what;
    ConversionJob job;
    std::uint64_t writing;
  } cases[] = {
      {"planned whole chapters", job_of(JobKind::WholeChapters, 4000), 1},
      {"planned chapter part", job_of(JobKind::ChapterPart, 4000), 1},
      {"outline by scenes", outlined, 3},
      {"all skipped", skipped, 0},
      {"kept scene of an empty paragraph", empty_kept, 1},
      {"scene of 4001", job_of(JobKind::SceneJob, 4001), 3},
      {"scene of 4000", job_of(JobKind::SceneJob, 4000), 2},
      {"scene of nothing", job_of(JobKind::SceneJob, 0), 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(estimate_unit_costs({c.job}, kDeepSeek),
              cost_bounds(0, c.writing, c.job.characters, kDeepSeek))
        << c.what;
  // All skipped is not free: its characters still count (factor 2).
  EXPECT_EQ(estimate_unit_costs({skipped}, kDeepSeek), (ConversionCost{1200, 0, 0, 1}));
  // Each unit is rounded before the sum: five of them give 0 and 5 fen where
  // 6000 characters at once would give 1 and 4.
  EXPECT_EQ(estimate_unit_costs(std::vector<ConversionJob>(5, skipped), kDeepSeek),
            (ConversionCost{6000, 0, 0, 5}));
  // T = 2 × 6000 = 12000 costs 12,160,000 and 36,000,000 billionths, so 1.2 goes down to 1 and 3.6
  // up to 4.
  EXPECT_EQ(cost_bounds(0, 0, 6000, kDeepSeek), (ConversionCost{6000, 0, 1, 4}));
  EXPECT_EQ(estimate_unit_costs({}, kDeepSeek), ConversionCost{});
}

}  // namespace
}  // namespace conversion_estimate_test
}  // namespace quillstead::commands
