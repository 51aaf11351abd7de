/*
 * Builds the user text of a plan request under one character limit that also covers the system
 * text. The fixed parts come first: the main line, the branch path, the inspiration items and the
 * closing question. They are measured inside the finished layout with its headings, and a request
 * whose fixed parts alone pass the limit is refused. What remains is handed to the free parts one
 * after another, each cut to its own budget, and the card briefs come last because they are looked
 * up by the text already chosen.
 */
#include "commands/story_weave_plan/plan_context.h"

#include <algorithm>
#include <cstdint>
#include <numeric>

#include "commands/story_weave_plan/plan_prompts.h"
#include "commands/story_weave_plan/plan_text.h"
#include "commands/story_weave_plan/system_text.h"
#include "lore/card_briefs.h"

namespace quillstead::commands::story_weave_plan {

namespace {

namespace p = prompts;

// Budgets are in characters, not bytes. Those of the parts can add up to more than kPromptChars,
// so a free part may be cut below its own budget.
constexpr std::size_t kMainLineChars = 500;
constexpr std::size_t kMainSubtitleChars = 60;
constexpr std::size_t kPathChars = 300;
constexpr std::size_t kPathSubtitleChars = 90;
constexpr std::size_t kItemChars = 105;
constexpr std::size_t kPromptChars = 2800;
constexpr std::size_t kAvoidChars = 200;
constexpr std::size_t kObjectChars = 300;
constexpr std::size_t kNearbyChars = 400;
constexpr std::size_t kConcurrentChars = 150;
constexpr std::size_t kBriefChars = 600;
// What a subtitle costs beyond its own characters: its brackets, and on the
// main line one more that keeps the line's break paid for.
constexpr std::size_t kPathSubtitleCost = 2;
constexpr std::size_t kMainSubtitleCost = 3;

AppError refused(std::string_view text) { return AppError::story_weave(std::string(text)); }

// "（" + the first characters of `subtitle` that `left` allows after `cost`
// (at most `most`) + "）"; `left` loses them and the cost.
std::string bracketed(std::string_view subtitle, std::size_t& left, std::size_t cost,
                      std::size_t most) {
  // `left - cost` is unsigned, so callers must make sure that `left` is greater than `cost`. With
  // 10 left, a cost of 3 and a long subtitle, 7 characters are taken and nothing is left.
  const auto part = first_chars(subtitle, std::min(left - cost, most));
  left -= cost + chars(part);
  return std::string("（").append(part).append("）");
}

// The successor's line first, then the focus's, then the others by their
// distance from the successor, so that what the model must connect is
// always there; a line that does not fit is left out, unless it is one of
// those two.
std::expected<std::string, AppError> main_line(const PlanRequest& r) {
  const auto n = static_cast<std::int64_t>(r.chain.size());
  const std::int64_t focus = r.focus;
  // A focus of -1 stands for the start, before the first ball, which makes ball 0 the successor.
  // With the focus on the last ball, the successor matches no line.
  const std::int64_t successor = focus + 1;
  std::vector<std::string> lines(r.chain.size());
  for (std::int64_t i = 0; i < n; ++i) {
    std::string_view label = focus >= 0 && i == focus ? p::kFocusLabel
                             : i == successor         ? p::kSuccessorLabel
                                                      : std::string_view();
    lines[i] = std::string(label).append(text::trim_white(r.chain[i].title)).append("\n");
  }
  std::vector<std::int64_t> order(r.chain.size());
  std::iota(order.begin(), order.end(), 0);
  // With five balls and the focus at 1, the order is 2, 1, 3, 0, 4: successor, focus, then by
  // distance, the lower index first on a tie.
  auto rank = [&](std::int64_t i) {
    if (i == successor) return std::pair<std::int64_t, std::int64_t>{-2, i};
    if (focus >= 0 && i == focus) return std::pair<std::int64_t, std::int64_t>{-1, i};
    return std::pair<std::int64_t, std::int64_t>{std::abs(i - successor), i};
  };
  std::ranges::sort(order, [&](auto a, auto b) { return rank(a) < rank(b); });
  std::size_t left = kMainLineChars;
  std::vector<bool> kept(r.chain.size(), false);
  for (auto i : order) {
    // The size includes the label and the line break.
    const std::size_t size = chars(lines[i]);
    // A line that is too long does not end the loop, as a shorter one further away may still fit.
    if (size <= left) {
      kept[i] = true;
      left -= size;
    } else if (i == successor || i == focus) {
      return std::unexpected(refused(p::kFocusTooLong));
    }
  }
  // Back in chain order. Subtitles get only what the titles left over, earlier balls first.
  std::string out;
  for (std::int64_t i = 0; i < n; ++i) {
    if (!kept[i]) continue;
    const auto subtitle = text::trim_white(r.chain[i].subtitle);
    // Strictly more than the cost, so the brackets hold at least one character. They go in before
    // the line break.
    if (!subtitle.empty() && left > kMainSubtitleCost)
      lines[i].insert(lines[i].size() - 1,
                      bracketed(subtitle, left, kMainSubtitleCost, kMainSubtitleChars));
    out += lines[i];
  }
  return out;
}

// The path from the main line out to the ball being extended. Its titles are
// sent whole; what is left of the budget dresses the steps nearest that ball
// first with their dimension and subtitle.
std::string path_text(const PlanRequest& r) {
  std::vector<std::string> steps;
  std::size_t used = 0;
  for (const auto& step : r.branch_path) {
    steps.emplace_back(text::trim_white(step.title));
    // One more for the step's line break.
    used += chars(steps.back()) + 1;
  }
  // Long titles leave 0 here and do not wrap round; they are still sent, and build_plan_context
  // decides whether the whole is too long.
  std::size_t left = used > kPathChars ? 0 : kPathChars - used;
  // Two titles of 100 characters leave 98. The last step's dimension takes 4 and its long subtitle
  // 90 plus 2 for the brackets, so 2 remain and the first step gets neither.
  for (std::size_t i = r.branch_path.size(); i-- > 0;) {
    const auto& step = r.branch_path[i];
    constexpr std::size_t kDimensionChars = 4;  // "［" + a two-character word + "］"
    if (step.kind && left >= kDimensionChars) {
      steps[i] = std::string("［").append(dimension_word(*step.kind)).append("］").append(steps[i]);
      left -= kDimensionChars;
    }
    const auto subtitle = text::trim_white(step.subtitle);
    if (!subtitle.empty() && left > kPathSubtitleCost)
      steps[i] += bracketed(subtitle, left, kPathSubtitleCost, kPathSubtitleChars);
    steps[i] += '\n';
  }
  std::string out;
  for (const auto& step : steps) out += step;
  return out;
}

// A path takes precedence over the focus. An empty chain with focus -1 has no successor and gets
// kAskStartOnward.
std::string_view closing_question(const PlanRequest& r, bool with_path) {
  const bool successor =
      static_cast<std::int64_t>(r.focus) + 1 < static_cast<std::int64_t>(r.chain.size());
  if (with_path) return successor ? p::kAskPathToSuccessor : p::kAskPathOnward;
  if (r.focus < 0) return successor ? p::kAskStartToFirst : p::kAskStartOnward;
  return successor ? p::kAskFocusToSuccessor : p::kAskFocusOnward;
}

std::string inspiration_section(const std::vector<inspiration::PlanInspiration>& items) {
  // No items means no heading either, so the section vanishes from the prompt.
  if (items.empty()) return {};
  std::string out(p::kInspirationHeading);
  for (std::size_t i = 0; i < items.size(); ++i) {
    out.append("[").append(std::to_string(i + 1)).append("] ");
    out += first_chars(items[i].text, kItemChars);
    out += '\n';
  }
  return out;
}

// The free parts of the text, each cut to its budget and to what is left.
struct FreeParts {
  std::string_view object, nearby, concurrent;
  std::string briefs, avoid;
};

// Called twice, first with empty free parts to measure the fixed text and then for the real one,
// so a heading added here is counted without further change.
std::string user_text(std::string_view main, std::string_view path_section,
                      std::string_view inspiration, std::string_view question,
                      const FreeParts& free) {
  std::string out(p::kObjectHeading);
  out += free.object;
  out += p::kMainHeading;
  out += main;
  out += path_section;
  out += p::kNearbyHeading;
  out += free.nearby;
  out += p::kConcurrentHeading;
  out += free.concurrent;
  out += p::kBriefHeading;
  out += free.briefs;
  out += inspiration;
  out += p::kAvoidHeading;
  out += free.avoid;
  out += '\n';
  out += question;
  return out;
}

}  // namespace

std::expected<std::string, AppError> build_plan_context(
    const PlanRequest& request, db::Connection& conn,
    const std::vector<inspiration::PlanInspiration>& items) {
  // For three balls the focus may be -1 to 2; main_line and closing_question rely on this check.
  if (request.focus < -1 ||
      (request.focus >= 0 && static_cast<std::size_t>(request.focus) >= request.chain.size()))
    return std::unexpected(refused(p::kFocusMoved));
  auto main = main_line(request);
  if (!main) return std::unexpected(std::move(main.error()));
  const std::string path = path_text(request);
  std::string path_section;
  // Each step ends in a line break, so the path is empty only when the branch has no steps.
  if (!path.empty()) path_section.append(p::kPathHeading).append(path);
  const std::string inspiration = inspiration_section(items);
  const std::string_view question = closing_question(request, !path.empty());

  const std::size_t fixed = chars(plan_system_text(request.replacement, !items.empty())) +
                            chars(user_text(*main, path_section, inspiration, question, {}));
  // Must come before the subtraction below, which is unsigned and would wrap round to a huge
  // budget.
  if (fixed > kPromptChars) return std::unexpected(refused(p::kPathTooLong));
  std::size_t left = kPromptChars - fixed;

  FreeParts free;
  std::string avoid;
  for (std::size_t i = 0; i < request.avoid.size(); ++i) {
    if (i > 0) avoid += p::kAvoidJoin;
    avoid += request.avoid[i];
  }
  // Served first though printed near the end. With 350 left, the avoid list can take 200, the
  // object gets at most the other 150, and the parts after it may get nothing.
  free.avoid = std::string(first_chars(avoid, std::min(left, kAvoidChars)));
  left -= chars(free.avoid);
  free.object = first_chars(text::trim_white(request.object), std::min(left, kObjectChars));
  left -= chars(free.object);
  free.nearby = first_chars(text::trim_white(request.nearby), std::min(left, kNearbyChars));
  left -= chars(free.nearby);
  free.concurrent =
      first_chars(text::trim_white(request.concurrent), std::min(left, kConcurrentChars));
  left -= chars(free.concurrent);

  // Searches the parts as cut, so a card named only in text that was dropped brings no brief. The
  // inspiration and avoid texts are not searched.
  std::string named(free.object);
  for (std::string_view part :
       {std::string_view(*main), std::string_view(path), free.nearby, free.concurrent}) {
    named += '\n';
    named += part;
  }
  auto briefs = lore::entity_briefs_for_text(conn, named, std::min(left, kBriefChars));
  if (!briefs) return std::unexpected(std::move(briefs.error()));
  free.briefs = std::move(*briefs);
  return user_text(*main, path_section, inspiration, question, free);
}

}  // namespace quillstead::commands::story_weave_plan
