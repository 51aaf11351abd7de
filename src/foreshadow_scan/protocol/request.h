// The requests of the foreshadow scan and the reply faults they share: the
// user text is the request's JSON value written compactly with its members
// in byte order of their keys at every level; a repeated request carries a
// note and one hint per fault that made it necessary.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "json/value.h"
#include "llm/provider.h"

namespace quillstead::ai::foreshadow {

using ScanModelRequest = llm::ChatRequest;

// Output limits of the three passes.
inline constexpr std::uint32_t kReaderPassLimit = 4200;
inline constexpr std::uint32_t kWindowPassLimit = 2200;
inline constexpr std::uint32_t kAnchorPassLimit = 6000;

// Why a question's answer is unusable; the same codes in every pass.
using ReplyFault = std::uint8_t;
inline constexpr ReplyFault kFaultNotJson = 0;
inline constexpr ReplyFault kFaultUnanswered = 1;
inline constexpr ReplyFault kFaultMalformed = 2;
inline constexpr ReplyFault kFaultUnconfirmed = 3;
inline constexpr ReplyFault kFaultTruncated = 255;

inline constexpr std::string_view kRetryNote = "\n这是一次补答，只处理本次请求列出的材料和问题。";

// The hint a repeated request adds for `fault`; codes above 3 share the hint
// of a cut-off reply.
std::string_view retry_hint(ReplyFault fault);

// `user` is written with every object's members in byte order of their
// keys, which the reader type keeps by construction.
ScanModelRequest make_scan_model_request(std::string system, const json::Json& user,
                                         std::uint32_t max_tokens);

// The retry note, then the hint of each distinct code in the order of its
// first occurrence. The user text and the limit stay as they are.
ScanModelRequest append_retry_note(ScanModelRequest request, std::span<const ReplyFault> faults);

}  // namespace quillstead::ai::foreshadow
