// Writing one accepted detected change into its card: a dated field value
// after the key's last row, or a dated link, each with an undated row for
// the state before when the card had none. Runs in the caller's transaction.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "db/sqlite.h"

namespace quillstead::ai::results {

struct WrittenRows {
  std::vector<std::int64_t> field_ids;
  std::vector<std::int64_t> link_ids;
};

using NameLookup = std::function<std::optional<std::int64_t>(std::string_view)>;

// None when the change is not applied: no longer pending, not a changing
// field of the card's type, or a link target that is not found or not
// allowed. Otherwise the change is marked accepted and the rows it wrote
// come back (possibly none: a value or link already dated at that chapter).
db::Result<std::optional<WrittenRows>> apply_setting_change(db::Connection& conn,
                                                            std::int64_t change_id,
                                                            std::int64_t card_id,
                                                            std::string_view card_type,
                                                            const NameLookup& lookup);

}  // namespace quillstead::ai::results
