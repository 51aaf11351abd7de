// Inspiration items made ready for a plan prompt: one plain text per item,
// with every contact number in it masked.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "inspiration/store.h"

namespace quillstead::inspiration {

struct PlanInspiration {
  std::int64_t id = 0;
  std::string text;
  friend bool operator==(const PlanInspiration&, const PlanInspiration&) = default;
};

// Each match of the privacy pattern becomes "〔号码〕". Full-width letters,
// digits and signs are matched as their ASCII forms, so "１３８…" and "＠"
// are caught too; the text between matches is copied as it was.
std::string redact_contact_numbers(std::string_view text);

// The item's main text (its recognised text for an image) and its note,
// trimmed, joined by a line break and redacted. A missing, trashed or
// private item, another kind, or nothing left to send answers
// "所选灵感已不可用于 AI，请重新选择。" whatever the cause.
std::expected<PlanInspiration, std::string> prepare_plan_inspiration(InspirationStore& store,
                                                                     std::int64_t id);

}  // namespace quillstead::inspiration
