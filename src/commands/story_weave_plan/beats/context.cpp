/*
 * Builds the prompt text for one beat of a story route. route_holds first refuses a request whose
 * positions do not fit together, so the code after it can rely on their order. The text then takes
 * the scene, the fixed beats, the path and an optional cause and result, each cut to its own
 * length, and ends with card briefs chosen from that same text.
 */
#include "commands/story_weave_plan/beats/context.h"

#include <algorithm>

#include "commands/story_weave_plan/plan_prompts.h"
#include "commands/story_weave_plan/plan_text.h"
#include "lore/card_briefs.h"

namespace quillstead::commands::story_weave_plan::beats {

namespace {

namespace p = prompts;

constexpr std::uint8_t kMinBeats = 2;
constexpr std::uint8_t kMaxBeats = 40;
constexpr std::size_t kSceneChars = 500;
constexpr std::size_t kNearPinChars = 120;
constexpr std::size_t kFarPinChars = 36;
constexpr std::size_t kRecentSteps = 3;
constexpr std::size_t kRecentStepChars = 180;
constexpr std::size_t kEarlyStepChars = 40;
constexpr std::size_t kEndChars = 240;
constexpr std::size_t kBriefChars = 600;

// Every step within the route, after the one before it, with a text.
bool ordered_steps(const std::vector<Step>& steps, std::uint8_t total) {
  // Positions start at 1, so 0 lets the first step pass. Steps at 1, 3, 3 fail on the second 3.
  std::uint8_t previous = 0;
  for (const auto& step : steps) {
    if (step.at < 1 || step.at > total || step.at <= previous || text::is_blank(step.text))
      return false;
    previous = step.at;
  }
  return true;
}

// Accepts two shapes of request. Without a cause the beat continues the path; with one, the beat
// is the result and the stretch back to the cause has to be free.
bool route_holds(const Request& r) {
  if (r.total < kMinBeats || r.total > kMaxBeats) return false;
  if (r.at < 1 || r.at > r.total) return false;
  if (!ordered_steps(r.path, r.total) || !ordered_steps(r.pins, r.total)) return false;
  // The first and last beats must both be pinned. As a route has at least two beats, this means at
  // least two pins.
  if (r.pins.empty() || r.pins.front().at != 1 || r.pins.back().at != r.total) return false;
  auto pinned = [&](auto&& test) { return std::ranges::any_of(r.pins, test); };
  if (!r.cause) {
    // After a path ending at 3 the only position allowed is 4, and only if no pin already fixes
    // that beat.
    return !r.path.empty() && r.at == r.path.back().at + 1 &&
           !pinned([&](const Step& pin) { return pin.at == r.at; });
  }
  const auto& [cause, result] = *r.cause;
  if (!lore::weave_step_pair_valid(r.total, {cause.at, cause.text, result.at, result.text}))
    return false;
  // With a cause at 3, a result at 5 leaves beat 4 to fill, while a result at 4 is refused unless
  // the route has two beats.
  if (r.at != result.at) return false;
  // Two neighbours leave nothing to join, except on a route of two beats.
  if (r.total != 2 && cause.at + 1 == r.at) return false;
  // The path may be empty here, but it must end before the cause. A pin strictly between cause and
  // result is refused as well.
  if (!r.path.empty() && r.path.back().at >= cause.at) return false;
  return !pinned([&](const Step& pin) { return pin.at > cause.at && pin.at < r.at; });
}

void beat_line(std::string& out, const Step& step, std::size_t limit) {
  out += std::to_string(step.at);
  out += ' ';
  out += first_chars(step.text, limit);
  out += '\n';
}

}  // namespace

std::expected<std::string, AppError> build_beat_context(const Request& request,
                                                        db::Connection& conn) {
  if (!route_holds(request))
    return std::unexpected(AppError::story_weave(std::string(p::kRouteChanged)));
  std::string out(p::kSceneHeading);
  out += first_chars(request.scene, kSceneChars);
  out += p::kBeatCountHead;
  out += std::to_string(request.total);
  out += p::kBeatCountAt;
  out += std::to_string(request.at);
  out += p::kBeatCountTail;
  // The start, the end and the next fixed beat matter most to the next step.
  auto next_pin =
      std::ranges::find_if(request.pins, [&](const Step& s) { return s.at > request.at; });
  for (auto pin = request.pins.begin(); pin != request.pins.end(); ++pin) {
    // With 20 beats, pins at 1, 8, 12 and 20 and the request at 5, the pins 1, 8 and 20 get the
    // long limit and 12 the short one. At the last beat there is no next pin, and the two ends
    // still count as near.
    const bool near = pin->at == 1 || pin->at == request.total || pin == next_pin;
    beat_line(out, *pin, near ? kNearPinChars : kFarPinChars);
  }
  out += p::kRouteHeading;
  // A path of five steps gives 2, so the first two are cut short and the last three kept longer.
  // The test keeps the unsigned subtraction from wrapping on a shorter path.
  const std::size_t recent_from =
      request.path.size() > kRecentSteps ? request.path.size() - kRecentSteps : 0;
  for (std::size_t i = 0; i < request.path.size(); ++i)
    beat_line(out, request.path[i], i >= recent_from ? kRecentStepChars : kEarlyStepChars);
  if (request.cause) {
    out += p::kCauseLabel;
    out += first_chars((*request.cause)[0].text, kEndChars);
    out += p::kResultLabel;
    out += first_chars((*request.cause)[1].text, kEndChars);
    out += '\n';
  }
  // Called after all other parts are in, because the cards are looked up in the text built so far,
  // cuts included. The heading is added afterwards and so takes no part in the lookup.
  auto briefs = lore::entity_briefs_for_text(conn, out, kBriefChars);
  if (!briefs) return std::unexpected(std::move(briefs.error()));
  out += p::kBeatBriefHeading;
  out += *briefs;
  return out;
}

}  // namespace quillstead::commands::story_weave_plan::beats
