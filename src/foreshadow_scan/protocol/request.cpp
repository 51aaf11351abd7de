/*
 * Builds the first request of a pass and turns it into a repeated one by adding text to the system
 * prompt. A repeat starts from a finished request, so the note and hints land after the pass's own
 * instructions.
 */
#include "foreshadow_scan/protocol/request.h"

#include <algorithm>
#include <vector>

namespace quillstead::ai::foreshadow {

std::string_view retry_hint(ReplyFault fault) {
  switch (fault) {
    case kFaultNotJson:
      return "上一份回复没有符合示例的 JSON。只输出 JSON，保留所需字段，勿添加说明或代码围栏。";
    case kFaultUnanswered:
      return "部分答案未能按编号对应题目。逐字复制本次请求中的问题编号，一题一答，包括明确没有线索"
             "的"
             "题。";
    case kFaultMalformed:
      return "部分条目的字段或前文位置无效。按示例核对字段类型，选取请求中允许的编号和位置。";
    case kFaultUnconfirmed:
      return "部分原文位置无法核对。用 source 中给出的原文编号，必要时从同一片段逐字连续复制原句，"
             "保留标点及空格。";
    default:
      return "上一份回复达到长度上限。先保证每个条目都答完，用简短标题和说明，引用时优先用原文编号"
             "。";
  }
}

ScanModelRequest make_scan_model_request(std::string system, const json::Json& user,
                                         std::uint32_t max_tokens) {
  ScanModelRequest request;
  request.system = std::move(system);
  request.user = json::compact_text(user);
  request.max_tokens = max_tokens;
  return request;
}

ScanModelRequest append_retry_note(ScanModelRequest request, std::span<const ReplyFault> faults) {
  request.system.append(kRetryNote);
  // Holds views of string literals, so they stay valid while the system text grows.
  std::vector<std::string_view> seen;
  for (ReplyFault fault : faults) {
    // Codes above 3 all read as a cut-off reply and share its hint.
    const std::string_view hint = retry_hint(fault);
    // Compares hint texts, not codes: faults 2, 255, 2 and 9 add two hints, because 9 and 255 get
    // the same one.
    if (std::ranges::find(seen, hint) != seen.end()) continue;
    seen.push_back(hint);
    request.system.append(hint);
  }
  return request;
}

}  // namespace quillstead::ai::foreshadow
