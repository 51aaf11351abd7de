/*
 * Turns a kept continuation and its parts into JSON and back, and derives the frame and slot
 * records from a frame request. The writers build ordered JSON by hand while the readers hand a
 * field table to json::read_record, so a renamed key has to change in both. The slot travels two
 * ways: recovery_json puts it beside the receipt for the page, stored_receipt_json puts it inside
 * the receipt for the store.
 */
#include "context/recovery_records.h"

#include <array>

#include "context/continue_records.h"
#include "context/frame_request.h"
#include "guard/guard_json.h"
#include "json/fields.h"
#include "text/utf8.h"

namespace quillstead::context {
namespace {

using json::Json;
using json::OrderedJson;

constexpr json::RecordRules kOpen{.closed = false};

// The names have to be ones read_frame_scope accepts, or a written frame could not be read again.
// A scope other than Full comes out as partial, so a new enum value needs its own branch.
std::string_view scope_name(FrameScope scope) {
  return scope == FrameScope::Full ? "full" : "partial";
}

// The order counts: the array form is matched by position, so `rewrite` stays last, where a
// five-element array can end before it.
const std::array<json::Field<FrameRecovery>, 6> kFrameFields = {
    json::field<&FrameRecovery::frame_id>("frameId"),
    json::field<&FrameRecovery::target_chars>("targetChars"),
    json::field<&FrameRecovery::delta_chars>("deltaChars"),
    json::field_with<&FrameRecovery::scope>("scope", read_frame_scope),
    json::field<&FrameRecovery::has_note>("hasNote"),
    json::optional_field<&FrameRecovery::rewrite>("rewrite"),
};

const std::array<json::Field<SlotTarget>, 2> kTargetFields = {
    json::field<&SlotTarget::occurrence_id>("occurrenceId"),
    json::field<&SlotTarget::slot_id>("slotId"),
};

const std::array<json::Field<Recovery>, 7> kRecoveryFields = {
    json::field<&Recovery::request_id>("requestId"),
    json::field<&Recovery::text>("text"),
    json::field_with<&Recovery::guard>("guard", guard::read_guard),
    json::field_with<&Recovery::receipt>("receipt", read_receipt),
    json::field<&Recovery::mode>("mode"),
    json::field_with<&Recovery::frame>("frame", read_frame_recovery),
    json::field_with<&Recovery::target>("target", read_slot_target),
};

}  // namespace

// A negative target is raised to 0 before the cast; -1 would otherwise turn into
// 18446744073709551615. The note itself is not kept, just whether it is more than blank.
FrameRecovery frame_recovery_of(const FrameRequest& request, std::uint64_t delta_chars) {
  return {request.frame_id,
          static_cast<std::uint64_t>(std::max<std::int64_t>(request.target_chars, 0)),
          delta_chars,
          request.scope,
          !text::is_blank(request.note),
          request.rewrite};
}

std::optional<SlotTarget> slot_target_of(const FrameRequest& request) {
  if (!request.occurrence_id || !request.slot_id) return std::nullopt;
  return SlotTarget{*request.occurrence_id, *request.slot_id};
}

OrderedJson frame_recovery_json(const FrameRecovery& frame) {
  OrderedJson out = {{"frameId", frame.frame_id},
                     {"targetChars", frame.target_chars},
                     {"deltaChars", frame.delta_chars},
                     {"scope", scope_name(frame.scope)},
                     {"hasNote", frame.has_note}};
  // Written when true and left out otherwise; a reader that finds no key keeps the member's
  // default, false.
  if (frame.rewrite) out["rewrite"] = true;
  return out;
}

OrderedJson slot_target_json(const SlotTarget& target) {
  return {{"occurrenceId", target.occurrence_id}, {"slotId", target.slot_id}};
}

OrderedJson stored_receipt_json(const Receipt& receipt, const std::optional<SlotTarget>& target) {
  auto out = receipt_json(receipt);
  if (target) out["target"] = slot_target_json(*target);
  return out;
}

OrderedJson recovery_json(const Recovery& recovery) {
  OrderedJson out = OrderedJson::object();
  out["requestId"] = recovery.request_id;
  out["text"] = recovery.text;
  out["guard"] = guard::guard_json(recovery.guard);
  out["receipt"] = receipt_json(recovery.receipt);
  out["mode"] = recovery.mode;
  if (recovery.frame) out["frame"] = frame_recovery_json(*recovery.frame);
  if (recovery.target) out["target"] = slot_target_json(*recovery.target);
  return out;
}

std::expected<FrameRecovery, std::string> read_frame_recovery(const Json& value) {
  return json::read_record<FrameRecovery>(value, "struct FrameRecovery", kFrameFields,
                                          {.closed = false, .sequence = true, .min_sequence = 5});
}

std::expected<SlotTarget, std::string> read_slot_target(const Json& value) {
  return json::read_record<SlotTarget>(value, "struct SlotTarget", kTargetFields,
                                       {.closed = false, .sequence = true});
}

std::expected<std::pair<Receipt, std::optional<SlotTarget>>, std::string> read_stored_receipt(
    const Json& value) {
  // Gets the whole object, `target` included; its error wins when the slot is bad too.
  auto receipt = read_receipt(value);
  if (!receipt) return std::unexpected(std::move(receipt.error()));
  std::optional<SlotTarget> target;
  // A slot that is present but malformed fails the whole receipt instead of being dropped.
  if (auto it = value.find("target"); it != value.end() && !it->is_null()) {
    auto slot = read_slot_target(*it);
    if (!slot) return std::unexpected(std::move(slot.error()));
    target = std::move(*slot);
  }
  return std::pair{std::move(*receipt), std::move(target)};
}

std::expected<Recovery, std::string> read_recovery(const Json& value) {
  return json::read_record<Recovery>(value, "struct Recovery", kRecoveryFields, kOpen);
}

}  // namespace quillstead::context
