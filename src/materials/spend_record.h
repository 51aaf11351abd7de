// The day's AI spend kept beside "materials.db" in a record of its own
// ("ai-spend.json"): the store shares its file with everything else of the
// materials library, and a damaged file is set aside whole. The record lets
// the new file, or one restored by hand, start from the day's figure instead
// of from zero.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

#include "error/app_error.h"

namespace quillstead::materials {

inline constexpr std::string_view kSpendRecordFile = "ai-spend.json";

// One day's spend in billionths of a yuan, as {"day":…,"cost":…}.
struct SpendRecord {
  std::int64_t day = 0;
  std::int64_t cost = 0;
  bool operator==(const SpendRecord&) const = default;
};

// The record in `folder`; none when it is missing, unreadable or not one
// (the store itself stays the figure of record then).
std::optional<SpendRecord> read_spend_record(const std::filesystem::path& folder);

// Replaces the record whole: a crash leaves the old record or the new one.
std::expected<void, AppError> write_spend_record(const std::filesystem::path& folder,
                                                 const SpendRecord& record);

}  // namespace quillstead::materials
