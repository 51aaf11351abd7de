// What a continuation run answers and what the recovery store keeps of it:
// the result of a start command, the receipt of the prompt, the overflow of a
// prompt that does not fit, and their JSON forms. Keys are always written in
// the same order; the readers take stored or sent records back.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "context/budget.h"
#include "context/continue_prompt.h"
#include "guard/text_checks.h"
#include "json/value.h"
#include "llm/provider.h"

namespace quillstead::context {

using guard::Guard;
using guard::LengthCheck;
using guard::Replay;

struct ContinueDone {
  std::string text;  // the request's continuation, then the received text
  ai::llm::TokenUsage usage;
  double fen = 0;
  bool truncated = false;
  std::vector<std::string> boundaries;
  Guard guard;
  Receipt receipt;
};

// Cut off after some text arrived; the usage is not known then.
struct ContinueInterrupted {
  std::string text;
  std::string reason;  // "cancelled", "timeout" or "network"
  Guard guard;
  Receipt receipt;
};

struct ContinueCancelled {};
struct ContinueExpired {};
struct ContinueKeyRefused {
  std::string error;
};
struct ContinueFailed {
  std::string error;
};

using ContinueResult = std::variant<ContinueDone, ContinueInterrupted, Overflow, ContinueCancelled,
                                    ContinueExpired, ContinueKeyRefused, ContinueFailed>;

json::OrderedJson source_json(const Source& source);
json::OrderedJson receipt_json(const Receipt& receipt);
// The overflow's own keys; the answers that carry one put them after theirs
// (put_overflow appends them to `out`).
json::OrderedJson overflow_json(const Overflow& overflow);
void put_overflow(json::OrderedJson& out, const Overflow& overflow);
json::OrderedJson continue_result_json(const ContinueResult& result);

// A receipt as the page sends it back or the store keeps it: an object with
// `used` and `omitted`, `world` missing or null for none; unknown keys are
// ignored.
std::expected<Receipt, std::string> read_receipt(const json::Json& value);

}  // namespace quillstead::context
