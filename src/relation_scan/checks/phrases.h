// The phrase tests of the relation checks: guesses and claims, framed
// statements, missed calls, stated and negative affinities, clarifications,
// the told outcome of a counter-move, an agreed signal, the object of a
// command, and the frame (banter, control, coercion, staging) of an action.
#pragma once

#include <optional>
#include <string_view>

#include "relation_scan/checks/people.h"
#include "relation_scan/reply.h"
#include "text/utf8.h"

namespace quillstead::ai::relations {

// The negative class of an observation.
enum class NegativeClass : std::uint8_t { None, Hostile, Strained };

bool speculation_or_claim(std::string_view text);
bool framed_statement(std::string_view text);
bool missed_call_phrase(std::string_view text);
bool call_out_verb(std::string_view text);
bool negative_affinity_phrase(std::string_view text, NegativeClass cls);
bool stated_affinity_phrase(std::string_view text, Affinity affinity);
bool clarification_asserted(std::string_view text);
bool counterplay_outcome_told(std::string_view text);
bool signal_then_retreat(std::string_view text);
bool target_is_commanded(std::string_view text, std::string_view name, Roster roster);

// The frame of the quoted span of `text`; `window` is its quote window.
std::optional<ActionFrame> detect_action_frame(std::string_view text, text::ByteRange span,
                                               text::ByteRange window,
                                               std::optional<ActionFrame> hint, std::string_view a,
                                               std::string_view b);

// A second look reaching into the prior text, when none was found yet.
// `extended` ends at the piece's window end, so a piece position p lies at
// extended.size() - window_end + p.
std::optional<ActionFrame> frame_in_extended_context(std::optional<ActionFrame> frame,
                                                     std::optional<std::string_view> extended,
                                                     text::ByteRange range, std::size_t window_end,
                                                     std::optional<ActionFrame> hint,
                                                     std::string_view a, std::string_view b);

}  // namespace quillstead::ai::relations
