// Lenient readers of the scan's replies: a model may wrap its JSON in a code
// fence, write numbers as digit texts and spell keys in either case style.
// What cannot be used is a fault code for the asking pass to count and
// repeat; nothing here fails as a whole except where a fault is named.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "foreshadow_scan/protocol/request.h"
#include "json/value.h"

namespace quillstead::ai::foreshadow {

// The reply text as one JSON value: white space and byte-order marks around
// it and a ```json fence dropped first.
std::expected<json::Json, ReplyFault> read_scan_reply(std::string_view text);

// One answer entry: the question's scene number and the entry's list, or no
// list when the entry has none.
struct ResultsEntry {
  std::uint64_t scene_id = 0;
  std::optional<json::Json> items;  // an array when present
};

// The answer entries in reply order; `key` names each entry's list
// ("windows" or "clues").
std::expected<std::vector<ResultsEntry>, ReplyFault> read_scan_results(const json::Json& value,
                                                                       std::string_view key);

// A non-negative integer written as a JSON integer, or as a text of decimal
// digits with an optional leading "+", white space around it allowed.
std::optional<std::uint64_t> read_whole_number(const json::Json& value);

enum class ClueKind : std::uint8_t { Direct, Possible };
std::string_view clue_kind_word(ClueKind kind);  // "direct" or "possible"

// An item without a text "kind" is `Possible`; a blank or unknown kind is a
// malformed item.
std::expected<ClueKind, ReplyFault> read_clue_kind(const json::Json& item);

// The whole number of one of two spellings of a member ("sceneId" and
// "scene_id"): none when neither is present or null; a malformed item when
// one is not a whole number or the two differ.
std::expected<std::optional<std::uint64_t>, ReplyFault> read_number_member(const json::Json& item,
                                                                           std::string_view camel,
                                                                           std::string_view snake);

}  // namespace quillstead::ai::foreshadow
