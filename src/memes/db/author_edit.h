// The author's layer over an entry as the entry commands change it: its
// stored text, the check of the state the page last saw, and the bounds of
// what the author may put into an entry.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "error/app_error.h"
#include "json/value.h"
#include "memes/db/records.h"

namespace quillstead::memes {

inline constexpr std::string_view kAuthorChanged = "词条已被修改，请重新打开再操作";
inline constexpr std::string_view kHiddenChanged = "词条的隐藏状态已改动，请重新查看";
inline constexpr std::string_view kOnlyOwnDeleted = "只能删除自建词条";
inline constexpr std::string_view kTitleNeeded = "请输入词条标题";
inline constexpr std::string_view kOutOfBounds = "词条修改超出长度或敏感度范围";

inline constexpr std::size_t kMaxShortText = 160;   // title, era, one alias or tag
inline constexpr std::size_t kMaxLongText = 20000;  // summary, origin, usage, other
inline constexpr std::size_t kMaxListItems = 100;
inline constexpr std::size_t kMaxNote = 10000;

// The stored text: five members in order, edits by key bytes.
std::expected<std::string, AppError> encode_author_state(const AuthorState& author);
// An author state sent back by the page (object or five-value array); the
// reader's message when it is not one.
std::expected<AuthorState, std::string> read_author_value(const json::Json& value);
// Same type and value all the way down (1 and 1.0 differ).
bool same_json(const json::Json& a, const json::Json& b);
// No expectation passes; otherwise every member must match (kAuthorChanged).
std::expected<void, AppError> check_author_expected(const AuthorState& stored,
                                                    const std::optional<AuthorState>& expected);
// Lengths in characters; a risk above 3 fails too (kOutOfBounds).
std::expected<void, AppError> check_meme_limits(const Fields& fields, std::string_view note,
                                                std::optional<std::uint8_t> risk);

}  // namespace quillstead::memes
