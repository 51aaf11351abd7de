/*
 * Reads the JSON of a suggestion request into a plan request or a beat request. The tables bind
 * keys to members, and small readers handle the nested steps and the replacement.
 * read_suggest_request tries the plan record first and turns to the beat reader when any part of
 * that fails.
 */
#include "commands/story_weave_plan/request.h"

#include "json/fields.h"

namespace quillstead::commands::story_weave_plan {

namespace {

const json::Field<PlanStep> kStepFields[] = {
    json::field<&PlanStep::title>("title"),
    json::optional_field<&PlanStep::subtitle>("subtitle"),
    json::field_with<&PlanStep::kind>("kind", read_dimension),
};

// Serves both `chain` and `branchPath`, so a change to the step fields affects the two lists
// alike.
std::expected<std::vector<PlanStep>, std::string> read_steps(const json::Json& v) {
  return json::read_records<PlanStep>(v, "struct PlanStep", kStepFields);
}

const json::Field<Replacement> kReplacementFields[] = {
    json::field_with<&Replacement::kind>("kind", read_dimension),
};

std::expected<Replacement, std::string> read_replacement(const json::Json& v) {
  return json::read_record<Replacement>(v, "struct Replacement", kReplacementFields);
}

// A list read by its own function that may be left out (then empty).
template <auto Member, class F>
json::Field<json::RecordOf<Member>> optional_with(std::string_view key, F read) {
  auto f = json::field_with<Member>(key, read);
  // field_with makes a required field; clearing the flag lets the key be absent, and the member
  // keeps its initial empty list.
  f.required = false;
  return f;
}

// Only `branchPath` and `inspirationIds` may be left out. A request without, say, `nearby` is not
// a plan request.
const json::Field<PlanRequest> kPlanFields[] = {
    json::field<&PlanRequest::object>("object"),
    json::field_with<&PlanRequest::chain>("chain", read_steps),
    json::field<&PlanRequest::focus>("focus"),
    optional_with<&PlanRequest::branch_path>("branchPath", read_steps),
    json::field<&PlanRequest::nearby>("nearby"),
    json::field<&PlanRequest::concurrent>("concurrent"),
    json::field<&PlanRequest::avoid>("avoid"),
    json::field_with<&PlanRequest::replacement>("replacement", read_replacement),
    json::optional_field<&PlanRequest::inspiration_ids>("inspirationIds"),
};

}  // namespace

std::expected<PlanRequest, std::string> read_plan_request(const json::Json& v) {
  return json::read_record<PlanRequest>(v, "struct PlanRequest", kPlanFields);
}

std::expected<SuggestRequest, std::string> read_suggest_request(const json::Json& v) {
  // The plan reader's error is dropped here. A plan request with one bad step therefore goes on to
  // the beat reader and, when that refuses it too, ends with the general text below.
  if (auto plan = read_plan_request(v)) return SuggestRequest(std::move(*plan));
  if (auto beat = beats::read_beat_request(v)) return SuggestRequest(std::move(*beat));
  return std::unexpected(std::string(kNoSuggestVariant));
}

}  // namespace quillstead::commands::story_weave_plan
