// How a streamed continuation call ended, as the run answers it: whether
// any text came decides between an interruption that keeps the text and a
// failure with the author's text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "continuation/continue_stream.h"
#include "json/value.h"
#include "llm/metered_client.h"
#include "llm/provider.h"

namespace quillstead::continuation {

inline constexpr std::string_view kSilentBeforeText = "等待续写超时，可重新开始。";
inline constexpr std::string_view kReplyTooLong = "续写的回复太长";

enum class RunEnd : std::uint8_t { Done, Cancelled, Interrupted, Error, Key };

struct RunVerdict {
  RunEnd end = RunEnd::Done;
  std::string reason;  // of an interruption: "cancelled", "timeout" or "network"
  std::string error;   // of an error or a refused key
  // Of an interruption that was not the network's (a reply the client
  // refused, say): what it was, for the author's notice. The reason stays
  // "network", the nearest of the three.
  std::string cause;
};

// `received_empty`: no non-empty piece arrived. `provider` names the service
// in the failure texts.
RunVerdict judge_stream(StreamEnd end, const std::optional<ai::llm::LlmError>& failure,
                        bool received_empty, std::string_view provider);

// Thousandths of a yuan per million tokens, times tokens, in fen; unrounded.
double fen_of_thousandths(double thousandths);

// What a run has booked, in fen, unrounded.
double booked_fen(const ai::llm::SpendCeiling& ceiling);

// Tells, on any answer of a run that reached its call, what the run booked:
// "bookedFen", and "bookingOpen" while an abandoned call has not yet ended
// (it books at most what is left of the quote).
void put_booking(json::OrderedJson& out, const ai::llm::SpendCeiling& ceiling, bool call_ended);

}  // namespace quillstead::continuation
