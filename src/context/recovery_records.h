// The records of a kept continuation: the frame the run wrote into, the
// story-weave slot of that frame, the receipt as the store keeps it, and the
// recovery itself as the page receives and sends it back.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>

#include "context/continue_prompt.h"
#include "context/continue_request.h"
#include "guard/text_checks.h"
#include "json/value.h"

namespace quillstead::context {

inline constexpr std::string_view kFrameMode = "frame";
inline constexpr std::string_view kUnreadableRecovery = "无法读取续写残稿";
inline constexpr std::string_view kUnsavableRecovery = "无法保存续写残稿";

struct FrameRecovery {
  std::string frame_id;
  std::uint64_t target_chars = 0;
  std::uint64_t delta_chars = 0;  // the run's planned length, at most 2000
  FrameScope scope = FrameScope::Partial;
  bool has_note = false;
  bool rewrite = false;
  bool operator==(const FrameRecovery&) const = default;
};

struct SlotTarget {
  std::string occurrence_id;
  std::string slot_id;
  bool operator==(const SlotTarget&) const = default;
};

// One continuation text with what it takes to show, check and store it again.
struct Recovery {
  std::string request_id;
  std::string text;
  guard::Guard guard;
  Receipt receipt;
  std::string mode = std::string(kFrameMode);
  std::optional<FrameRecovery> frame;
  std::optional<SlotTarget> target;
  bool operator==(const Recovery&) const = default;
};

// The frame a request writes into, as the run keeps it.
FrameRecovery frame_recovery_of(const FrameRequest& request, std::uint64_t delta_chars);
// The request's slot, when it names both ids.
std::optional<SlotTarget> slot_target_of(const FrameRequest& request);

json::OrderedJson frame_recovery_json(const FrameRecovery& frame);
json::OrderedJson slot_target_json(const SlotTarget& target);
// The receipt's keys, then `target` when there is one.
json::OrderedJson stored_receipt_json(const Receipt& receipt,
                                      const std::optional<SlotTarget>& target);
json::OrderedJson recovery_json(const Recovery& recovery);

// Object or array form; `rewrite` may be left out.
std::expected<FrameRecovery, std::string> read_frame_recovery(const json::Json& value);
// Object or two-element array form.
std::expected<SlotTarget, std::string> read_slot_target(const json::Json& value);
// An object only; `target` missing or null is no slot.
std::expected<std::pair<Receipt, std::optional<SlotTarget>>, std::string> read_stored_receipt(
    const json::Json& value);
// A recovery the page sends: an object; `frame` and `target` may be missing
// or null; unknown keys are ignored.
std::expected<Recovery, std::string> read_recovery(const json::Json& value);

}  // namespace quillstead::context
