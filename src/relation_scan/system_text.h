// The fixed instructions of every relation scan request, and the retry text
// appended to them for the one repeat of a piece whose reply was unusable.
// The system text ends without a line feed; the retry text begins with one,
// so a repeated request carries it as a paragraph of its own.
#pragma once

#include <string_view>

namespace quillstead::ai::relations {

std::string_view relation_scan_system_text();
std::string_view relation_scan_retry_text();

// Whether a request's system text already carries the retry text, i.e. the
// request is the piece's one repeat.
bool is_repeat_system_text(std::string_view system);

}  // namespace quillstead::ai::relations
