/*
 * Turns the page's JSON into a FrameRequest through one table that ties each key to a member and a
 * way to read it. The scope and the two character counts have their own readers, which return a
 * message on bad input. The table's order is part of the format, because an array is read by
 * position.
 */
#include "context/frame_request.h"

#include <array>
#include <limits>

#include "frame_notes/frame_notes.h"
#include "json/fields.h"

namespace quillstead::context {
namespace {

using json::Json;

// Counts sent as unsigned; anything past the signed range is far beyond
// every bound the length plan accepts, so it is kept as the largest value.
std::expected<std::int64_t, std::string> read_count(const Json& v) {
  // Without the clamp, 9223372036854775808 would turn negative in the cast; it becomes
  // 9223372036854775807 instead.
  std::uint64_t raw = 0;
  if (auto problem = json::Kind<std::uint64_t>::read(v, raw)) return std::unexpected(*problem);
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::int64_t>(std::min(raw, kMax));
}

// Fixes the record type, so a table row names only the member and its key.
template <auto Member>
json::Field<FrameRequest> defaulted(std::string_view key) {
  return json::optional_field<Member, FrameRequest>(key);
}

// Declared order: the positional form and the first missing key follow it.
const std::array<json::Field<FrameRequest>, 19> kFields = {
    json::field<&FrameRequest::era_id>("eraId"),
    json::field<&FrameRequest::world_revision>("worldRevision"),
    json::field<&FrameRequest::world_stamp>("worldStamp"),
    json::field<&FrameRequest::chapter_id>("chapterId"),
    json::field<&FrameRequest::insert_offset>("insertOffset"),
    json::field<&FrameRequest::base_text>("baseText"),
    json::field<&FrameRequest::frame_id>("frameId"),
    json::field<&FrameRequest::title>("title"),
    json::field<&FrameRequest::note>("note"),
    json::field_with<&FrameRequest::scope>("scope", read_frame_scope),
    json::field_with<&FrameRequest::target_chars>("targetChars", read_count),
    json::field_with<&FrameRequest::append_chars>("appendChars", read_count),
    defaulted<&FrameRequest::rewrite>("rewrite"),
    json::field<&FrameRequest::occurrence_id>("occurrenceId"),
    json::field<&FrameRequest::slot_id>("slotId"),
    json::field<&FrameRequest::continuation>("continuation"),
    defaulted<&FrameRequest::skip_replay>("skipReplay"),
    defaulted<&FrameRequest::only_selected>("onlySelected"),
    defaulted<&FrameRequest::completed>("completed"),
};

}  // namespace

std::expected<FrameScope, std::string> read_frame_scope(const Json& value) {
  std::string word;
  if (auto problem = frame_notes::read_note_scope(value, word)) return std::unexpected(*problem);
  // Every accepted word other than "full" becomes Partial, so a further word in read_note_scope
  // would need its own case here.
  return word == "full" ? FrameScope::Full : FrameScope::Partial;
}

std::expected<FrameRequest, std::string> read_frame_request(const Json& value) {
  FrameRequest start;
  start.scope = FrameScope::Full;
  // The minimum of 16 ends at `continuation`. An array must therefore carry `rewrite`, the 13th
  // element, although an object may leave it out.
  return json::read_record<FrameRequest>(value, "struct FrameRequest", kFields,
                                         {.closed = false, .sequence = true, .min_sequence = 16},
                                         std::move(start));
}

}  // namespace quillstead::context
