// Where the author stopped in one draft: the chapter, its last line, how many
// chapters hold text and, by the home view, the people of the cast chart or
// the pins of the clue wall, with the note left for tomorrow. Reads only.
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
#include "work/open_book.h"

namespace quillstead::overview {

enum class HomeView { Auto, Last, Cast, Wall };

inline constexpr std::string_view kHomeViewNames[] = {"auto", "last", "cast", "wall"};

std::optional<HomeView> home_view_from_name(std::string_view name);

// "auto" by the number of written chapters: up to 15 the last words, up to 30
// the cast chart, beyond that the clue wall.
HomeView effective_home_view(HomeView asked, std::uint64_t written);

struct HomeRequest {
  std::int64_t draft_id = 0;
  std::optional<std::int64_t> chapter_id;  // a hint: ignored when not a live chapter of the draft
  HomeView view = HomeView::Auto;
  bool include_foreshadow = false;
};

// The last line of a novel chapter with visible text, trimmed; empty without one.
std::string novel_last_line(std::string_view text);
// The last line of a screenplay chapter that is no scene heading and not
// blank, trimmed; unreadable line records count as none.
std::string script_last_line(std::string_view text, std::optional<std::string_view> lines_json);

// The whole answer, keys in their order. `book` is the open book the caller
// checked and holds locked.
std::expected<json::OrderedJson, AppError> home_summary(work::OpenBook& book,
                                                        const HomeRequest& request);

// The note for tomorrow as the main file keeps it; empty when none.
std::expected<std::string, AppError> read_tomorrow_note(work::OpenBook& book);

inline constexpr std::string_view kTomorrowNoteKey = "tomorrow_note";

}  // namespace quillstead::overview
