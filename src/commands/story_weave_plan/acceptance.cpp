/*
 * Checks model replies and turns those that pass into the JSON answers of the commands.
 * direction_rules derives the limits from the request, and accept_directions holds the parsed
 * reply against them, while batches and causes have fixed limits. One bad entry refuses the whole
 * reply, so an answer is never partly filled.
 */
#include "commands/story_weave_plan/acceptance.h"

#include <algorithm>

#include "commands/story_weave_plan/beats/reply.h"
#include "commands/story_weave_plan/reply.h"
#include "text/utf8.h"

namespace quillstead::commands::story_weave_plan {

namespace {

constexpr std::size_t kTitleChars = 14;
constexpr std::size_t kReasonChars = 30;
// Applies to every reason of a request with prepared items, in place of the shorter limit above.
constexpr std::size_t kReasonCharsWithItems = 80;
constexpr std::size_t kBeatTitleChars = 24;
constexpr std::size_t kBeatTextChars = 120;
constexpr std::size_t kStoryChars = 240;
constexpr std::size_t kGapChars = 120;
constexpr std::size_t kMostGaps = 3;
constexpr std::size_t kBeatCount = 5;

std::string trimmed(std::string_view text) { return std::string(text::trim_white(text)); }

// Refuses a title that ends in a question mark, plain or full width, or that has an arrow anywhere
// in it.
bool reads_as_title(std::string_view title) {
  return !title.ends_with("?") && !title.ends_with("？") && !title.contains("→");
}

// Checks one direction in place: trimmed texts, its item numbers turned into
// the items' ids.
bool accept_direction(Direction& d, const DirectionRules& rules) {
  // Trimmed before the checks, so outer blanks neither use up the length nor hide a match with the
  // blocked titles, which are stored trimmed too.
  d.title = trimmed(d.title);
  d.reason = trimmed(d.reason);
  const bool with_items = !rules.items.empty();
  if (!valid_reply_text(d.title, kTitleChars) ||
      !valid_reply_text(d.reason, with_items ? kReasonCharsWithItems : kReasonChars))
    return false;
  if (!reads_as_title(d.title) || rules.blocked.contains(d.title)) return false;
  if (rules.kind && d.kind != *rules.kind) return false;
  // Refuses both mismatches: a direction naming no item when items were given, and one naming
  // items when there were none.
  if (d.inspiration_ids.empty() == with_items) return false;
  std::vector<std::int64_t> ids;
  // Prompt numbers start at 1. With items 40 and 52, the numbers 2, 1 become 52, 40, while 0, 3 or
  // a repeated 1 refuse the direction.
  for (std::size_t i = 0; i < d.inspiration_ids.size(); ++i) {
    const auto n = d.inspiration_ids[i];
    if (n < 1 || n > static_cast<std::int64_t>(rules.items.size())) return false;
    if (std::find(d.inspiration_ids.begin(), d.inspiration_ids.begin() + i, n) !=
        d.inspiration_ids.begin() + i)
      return false;
    ids.push_back(rules.items[static_cast<std::size_t>(n - 1)]);
  }
  // Replaced only after the loop, since the search for repeats compares the original numbers.
  d.inspiration_ids = std::move(ids);
  return true;
}

}  // namespace

// Prepared items come first and ask for exactly five directions, whatever replacement the request
// holds. Without items a replacement asks for exactly one of its own kind, and any other request
// keeps the default of four to five.
DirectionRules direction_rules(const PlanRequest& request, std::vector<std::int64_t> items) {
  DirectionRules rules;
  if (!items.empty()) {
    rules.count_low = rules.count_high = 5;
  } else if (request.replacement) {
    rules.count_low = rules.count_high = 1;
    rules.kind = request.replacement->kind;
  }
  // Moved only after the test for emptiness above, which needs the list intact.
  rules.items = std::move(items);
  for (const auto& step : request.chain) rules.blocked.insert(trimmed(step.title));
  for (const auto& step : request.branch_path) rules.blocked.insert(trimmed(step.title));
  for (const auto& title : request.avoid) rules.blocked.insert(trimmed(title));
  return rules;
}

std::optional<json::OrderedJson> accept_directions(std::string_view reply,
                                                   const DirectionRules& rules) {
  auto read = read_directions_reply(reply);
  if (!read) return std::nullopt;
  auto& list = read->directions;
  if (list.size() < rules.count_low || list.size() > rules.count_high) return std::nullopt;
  // Each direction is compared with those before it, whose titles are already trimmed. Both title
  // and kind must be new, so two directions of one kind refuse the reply.
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (!accept_direction(list[i], rules)) return std::nullopt;
    for (std::size_t j = 0; j < i; ++j)
      if (list[j].title == list[i].title || list[j].kind == list[i].kind) return std::nullopt;
  }
  // The kinds all differ by now, so the order follows the enum alone and not the order of the
  // reply.
  std::ranges::stable_sort(list, {}, &Direction::kind);
  json::OrderedJson directions = json::OrderedJson::array();
  for (const auto& d : list) {
    json::OrderedJson one{
        {"kind", dimension_word(d.kind)}, {"title", d.title}, {"reason", d.reason}};
    // Left out entirely when the direction has no items, instead of being sent as an empty list.
    if (!d.inspiration_ids.empty()) one["inspirationIds"] = d.inspiration_ids;
    directions.push_back(std::move(one));
  }
  return json::OrderedJson{{"status", "ready"}, {"directions", std::move(directions)}};
}

std::optional<json::OrderedJson> accept_batch(std::string_view reply) {
  auto read = beats::read_batch_reply(reply);
  if (!read || read->items.size() != kBeatCount) return std::nullopt;
  json::OrderedJson items = json::OrderedJson::array();
  std::vector<std::string> titles;
  for (auto& beat : read->items) {
    beat.title = trimmed(beat.title);
    beat.summary = trimmed(beat.summary);
    // A missing need is accepted, but one that is present must pass the same limit as the summary.
    // Titles are compared after trimming.
    if (!valid_reply_text(beat.title, kBeatTitleChars) ||
        !valid_reply_text(beat.summary, kBeatTextChars) ||
        (beat.need && !valid_reply_text(*beat.need, kBeatTextChars)) ||
        std::ranges::find(titles, beat.title) != titles.end())
      return std::nullopt;
    titles.push_back(beat.title);
    // The need key is written even when the beat has none, unlike the optional key of a direction.
    items.push_back({{"title", beat.title},
                     {"summary", beat.summary},
                     {"need", beat.need ? json::OrderedJson(*beat.need) : json::OrderedJson()}});
  }
  return json::OrderedJson{{"status", "beats"}, {"items", std::move(items)}};
}

std::optional<json::OrderedJson> accept_cause(std::string_view reply) {
  auto read = beats::read_cause_reply(reply);
  // Three gaps pass and a fourth refuses the reply; an empty list of gaps is accepted.
  if (!read || !valid_reply_text(read->story, kStoryChars) || read->gaps.size() > kMostGaps)
    return std::nullopt;
  for (const auto& gap : read->gaps)
    if (!valid_reply_text(gap, kGapChars)) return std::nullopt;
  return json::OrderedJson{{"status", "cause"}, {"story", read->story}, {"gaps", read->gaps}};
}

json::OrderedJson status_answer(std::string_view status) {
  return json::OrderedJson{{"status", status}};
}

json::OrderedJson failure_answer(std::string_view status, std::string_view text) {
  return json::OrderedJson{{"status", status}, {"error", text}};
}

}  // namespace quillstead::commands::story_weave_plan
