// Whether the quote bears out a revelation: a sentence that points back at
// the earlier event and proves the kind claimed. The accepted revelation
// keeps the trimmed reference and the chapter only when the quote names it.
#pragma once

#include <optional>
#include <string_view>

#include "relation_scan/reply.h"
#include "relations/evidence.h"

namespace quillstead::ai::relations {

std::optional<quillstead::relations::RelationRevelation> check_revelation(
    std::string_view quote, std::string_view a, std::string_view b,
    const ModelRevelation& revelation);

}  // namespace quillstead::ai::relations
