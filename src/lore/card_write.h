// Writing one card's whole new state in one IMMEDIATE transaction: the card
// row, aliases, exclusions, a person's biography, the field rows and the
// link rows, with the relation records of a renamed person and the mention
// index kept in step. Nothing of it remains when any step fails.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "json/value.h"
#include "lore/card_input.h"
#include "lore/card_reader.h"
#include "lore/card_rows.h"
#include "mentions/mentions.h"

namespace quillstead::lore {

inline constexpr std::string_view kFieldsChangedText = "资料行已经被修改，请重新打开这张卡后再保存";
inline constexpr std::string_view kUnnamedCard = "未命名";
inline constexpr std::string_view kCardChangedText = "设定卡已经被修改，请重新查看";

// The card's names (name first, then aliases) and exclude phrases, as the
// mention matcher takes them.
mentions::MentionEntity card_mention_entry(const EntityCard& card);

// The live card's JSON must equal `expected` as JSON values (members in any
// order): any change since the caller's read, a back-link or the layout of
// a person's biography included, is Lore kCardChangedText. Only reads.
std::expected<void, AppError> check_card_unchanged(db::Connection& conn, std::int64_t card_id,
                                                   const json::Json& expected);

// In order, each trimmed; empty ones, ones shorter than `min_chars` (at
// least 1), the name itself and repeats are left out.
std::vector<std::string> clean_name_list(const std::vector<std::string>& texts,
                                         std::string_view name, std::size_t min_chars);

// What the caller proved of the card it last saw.
struct CardWriteGuards {
  bool draft_named = false;  // a live draft's page sends the save
  // The field rows the caller last received; the save fails unless they are
  // the stored rows exactly.
  std::optional<std::vector<EntityField>> expected_fields;
  // The caller's whole card was compared with the stored card and matched.
  bool card_checked = false;
};

// A save that proves nothing of what it saw (no card check, no expected
// fields) leaves the field rows as stored, and without seen links it only
// adds links (see write_card_links): it cannot tell its own changes from
// changes made since its read, so it keeps every one of those.
std::expected<EntityCard, AppError> write_entity_card(db::Connection& conn, std::int64_t card_id,
                                                      const EntityInput& input,
                                                      const CardWriteGuards& guards,
                                                      const ChapterSpanCheck& check_span);

}  // namespace quillstead::lore
