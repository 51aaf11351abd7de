// The link rows of one card as a save writes them: links the card's type may
// not hold are left out, rows the author did not touch stay as they are, a
// link removed elsewhere since the caller read the card is not brought back,
// a relation's sentence is limited, the relation columns of a pair agree at
// one start chapter, and rows the author took out go.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "lore/card_input.h"
#include "lore/card_rows.h"

namespace quillstead::lore {

inline constexpr std::string_view kRelationLabelText = "请填写 1 到 48 字的关系说明";
inline constexpr std::string_view kLinkRemovedElsewhereText =
    "这条关联已在别处移除，请重新打开设定卡。";
inline constexpr std::size_t kRelationLabelMax = 48;

// "关系" and "角色关系".
bool is_relation_field(std::string_view field);

// Whether a card of `owner_type` may link `target` under `field`: the type's
// catalogue has that link field, the target is another card, live, and of a
// type the field takes. A person's "角色关系" counts as "关系". Only reads.
db::Result<bool> link_target_allowed(db::Connection& conn, std::int64_t owner_id,
                                     std::string_view owner_type, std::string_view field,
                                     std::int64_t target);

// Runs inside the card save's transaction; a failure ends the save. Without
// seen links a caller whose card was checked unchanged (`card_checked`) saw
// every stored row, so the rows it lacks go; any other caller counts as
// having seen just what it sends: its links with an id are left as stored
// (not re-created when removed since), new links are added, nothing goes.
std::expected<void, AppError> write_card_links(db::Connection& conn, std::int64_t card_id,
                                               std::string_view card_type,
                                               const std::vector<EntityLink>& links,
                                               const std::optional<std::vector<EntityLink>>& seen,
                                               bool card_checked,
                                               const ChapterSpanCheck& check_span);

}  // namespace quillstead::lore
