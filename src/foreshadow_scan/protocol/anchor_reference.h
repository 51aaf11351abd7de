// How a reply points at the scanned text: an anchor number, a part number
// and a short quote, each optional, resolved against the parts that the
// request showed.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>

#include "foreshadow_scan/protocol/request.h"
#include "foreshadow_scan/source/scan_source.h"
#include "json/value.h"

namespace quillstead::ai::foreshadow {

// The item's "anchorId"/"anchor_id", "partId"/"part_id" and "quote" resolved
// to a passage: fault 2 for malformed fields, fault 3 when no part of the
// request confirms the reference.
std::expected<Passage, ReplyFault> read_anchor_reference(const json::Json& item,
                                                         std::span<const RequestPart> parts);

std::optional<Passage> resolve_anchor_reference(std::span<const RequestPart> parts,
                                                std::optional<std::uint64_t> anchor,
                                                std::optional<std::uint64_t> part,
                                                std::optional<std::string_view> quote);

}  // namespace quillstead::ai::foreshadow
