#include "continuation/continue_outcome.h"

#include "llm/error_text.h"
#include "llm/stream.h"

namespace quillstead::continuation {

namespace {

using ai::llm::LlmError;

// A service that was reached and let the answer wait is a time-out too.
bool timed_out(const LlmError& error) {
  return error.kind() == LlmError::Kind::Network &&
         (error.is_unanswered() || error.detail().find("timed out") != std::string::npos);
}

// The read broke off after text came: the connection, as far as anyone can tell.
bool network_cut(const LlmError& error) {
  return error.kind() == LlmError::Kind::Network ||
         (error.kind() == LlmError::Kind::BadReply && error.detail() == ai::llm::kStreamBroken);
}

// What cut a run off when it was not the network. The client's own texts of
// a bad reply say it best; a refusal is worded for the continuation.
std::string cause_text(const LlmError& error, std::string_view provider) {
  if (error.kind() == LlmError::Kind::BadReply) return error.detail();
  if (error.kind() == LlmError::Kind::Refused) return "服务商拦下了后面的内容";
  return ai::llm::describe_llm_error(error, provider);
}

std::string failure_text(const LlmError& error, std::string_view provider) {
  // The client's own cap on a reply says what happened better than a
  // generic broken answer.
  if (error.kind() == LlmError::Kind::BadReply && error.detail() == kReplyTooLong)
    return std::string(kReplyTooLong);
  return ai::llm::describe_llm_error(error, provider);
}

}  // namespace

RunVerdict judge_stream(StreamEnd end, const std::optional<LlmError>& failure, bool received_empty,
                        std::string_view provider) {
  switch (end) {
    case StreamEnd::Cancelled:
      if (received_empty) return {RunEnd::Cancelled, {}, {}, {}};
      return {RunEnd::Interrupted, "cancelled", {}, {}};
    case StreamEnd::Silent:
      if (received_empty) return {RunEnd::Error, {}, std::string(kSilentBeforeText), {}};
      return {RunEnd::Interrupted, "timeout", {}, {}};
    case StreamEnd::Finished:
      break;
  }
  if (!failure) return {RunEnd::Done, {}, {}, {}};
  if (!received_empty) {
    if (timed_out(*failure)) return {RunEnd::Interrupted, "timeout", {}, {}};
    if (network_cut(*failure)) return {RunEnd::Interrupted, "network", {}, {}};
    return {RunEnd::Interrupted, "network", {}, cause_text(*failure, provider)};
  }
  if (failure->kind() == LlmError::Kind::BadKey)
    return {RunEnd::Key, {}, failure_text(*failure, provider), {}};
  return {RunEnd::Error, {}, failure_text(*failure, provider), {}};
}

double booked_fen(const ai::llm::SpendCeiling& ceiling) {
  // Billionths of a yuan: ten million to the fen.
  return static_cast<double>(ceiling.booked()) / 10'000'000.0;
}

void put_booking(json::OrderedJson& out, const ai::llm::SpendCeiling& ceiling, bool call_ended) {
  out["bookedFen"] = booked_fen(ceiling);
  if (!call_ended) out["bookingOpen"] = true;
}

double fen_of_thousandths(double thousandths) { return thousandths / 1'000'000.0 / 1000.0 * 100.0; }

}  // namespace quillstead::continuation
