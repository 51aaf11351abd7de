// The reveals the library's edit dialog may link some clues to, chosen,
// searched and paged on the host, so that a long book sends one page of them.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "chapters/catalogue.h"
#include "foreshadow/registry_view.h"
#include "json/writer.h"

namespace quillstead::commands {

inline constexpr std::int64_t kMaxChoicePage = 100;
inline constexpr std::string_view kChoiceCountInvalid = "可选揭示一次读 1 到 100 条";
inline constexpr std::string_view kChoiceOffsetInvalid = "可选揭示的起点不能小于 0";
inline constexpr std::string_view kChoiceFilterInvalid =
    "可选揭示只能按一章筛选，或只看待揭示的，不能两样都要";
inline constexpr std::string_view kChoiceGone = "可选的揭示已变化，请重新打开后选择。";

struct ChoicePageRequest {
  std::int64_t count = 1;
  std::int64_t offset = 0;
  std::vector<std::string> parts;       // the search's parts, lower-cased
  std::optional<std::int64_t> chapter;  // only the choices in this chapter
  bool pending = false;                 // only the choices without a passage
  bool counts = false;                  // also each chapter's number of choices
};

// The request as asked, or the text that refuses it.
std::expected<ChoicePageRequest, std::string> check_choice_page(std::int64_t count,
                                                                std::int64_t offset,
                                                                std::optional<std::int64_t> chapter,
                                                                bool pending);

// {session, all, total, pending, start, clueChapters, choices, placed[, counts]}:
// `all` choices for the clues, `total` of them passing the search and the
// filter, of which `choices` from `offset` ({id, title, chapterId, chapter,
// quote, start, label, state}; chapter fields null without a passage), the
// number of choices without a passage passing the search, the point every
// choice lies at or after ({chapter, end} or null), the numbers of the
// chapters the clues' live passages lie in, and the chapters named; with
// `counts`, every chapter's number of choices passing the search ({id, count}).
void write_choice_page(json::TextWriter& out, const foreshadow::RegistryView& view,
                       std::span<const chapters::CatalogueVolume> volumes,
                       std::span<const std::int64_t> clue_ids, const ChoicePageRequest& request);

// Whether the reveal is still one of the clues' choices.
bool reveal_choosable(const foreshadow::RegistryView& view,
                      std::span<const chapters::CatalogueVolume> volumes,
                      std::span<const std::int64_t> clue_ids, std::int64_t reveal_id);

}  // namespace quillstead::commands
