// The lead of a screenplay and the order of every scene's cast: the lead
// first, then everybody in the order in which they first appear.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "script/script_line.h"

namespace quillstead::script {

// The person cards whose role field ("角色定位") reads 主角, 男主 or 女主 in
// its first row: book-wide rows before chapter-bound ones, then by order.
std::expected<std::set<std::string, std::less<>>, AppError> load_protagonist_names(
    db::Connection& conn);

// 0 for the lead, the first-seen index + 1 for everybody else. Each scene
// counts a name once; a protagonist beats anyone else, then more scenes,
// then the earlier first appearance.
std::map<std::string, std::size_t, std::less<>> rank_cast_names(
    const std::vector<std::vector<std::string>>& scenes,
    const std::set<std::string, std::less<>>& protagonists);

// Stable by rank; names without a rank and ids of no person card go last.
void sort_scene_cast(std::vector<CastRef>& cast,
                     const std::unordered_map<std::int64_t, std::string>& person_names,
                     const std::map<std::string, std::size_t, std::less<>>& ranks);

}  // namespace quillstead::script
