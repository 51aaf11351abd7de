// One scan request sent to the model while the scan's cancel flag is
// watched: the call runs on a thread of its own and the asker looks at the
// flag every 100 ms, so a cancel ends the wait within about that long even
// while the service is still thinking.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "foreshadow_scan/protocol/request.h"
#include "llm/provider.h"

namespace quillstead::ai::foreshadow {

struct ScanModelAccess {
  llm::SharedProvider provider;
  std::function<bool()> cancelled;   // read without a lock, from the asking task
  llm::TokenUsage* usage = nullptr;  // every answer's usage is added here; may be null
  // What the calls cost waits here until the report they paid for is kept;
  // may be null (booked as each call ends).
  std::shared_ptr<llm::SpendHold> hold = {};
};

struct AskCancelled {};
using AskOutcome = std::variant<llm::ChatAnswer, llm::LlmError, AskCancelled>;

// Cancelled before sending, while waiting, or when the answer arrives (the
// answer's usage is still added then).
AskOutcome ask_scan_model(const ScanModelAccess& access, const ScanModelRequest& request);

// The author's text for a failed scan call; none for a `BadReply` of the
// model, which the passes read as a reply that is not JSON.
std::optional<std::string> scan_call_failure(const llm::LlmError& error,
                                             std::string_view provider_name);

}  // namespace quillstead::ai::foreshadow
