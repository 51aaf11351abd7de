// The passage of the novel a piece of screenplay is written from: its lines
// with their positions in the source text (UTF-16 units), who speaks in
// each line's quoted speech, the people and places its cards name, the
// chapter stages it touches and its word count.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "lore/catalogue.h"
#include "mentions/mentions.h"
#include "script/outline_check.h"
#include "script/scene_people.h"
#include "structure/chapter_analysis.h"

namespace quillstead::convert {

struct SourceLine {
  std::string text;                   // without its line feed; a CR before it stays
  std::vector<std::string> speakers;  // byte order, each once
  std::uint64_t index = 0;            // from 0 within the passage
  std::uint64_t start = 0;            // UTF-16 units of the whole source text
  std::uint64_t end = 0;
  std::uint64_t dialogue = 0;  // whole percent of the characters inside quotes
  friend bool operator==(const SourceLine&, const SourceLine&) = default;
};

// A card the passage names: id, name and aliases in catalogue order.
using MentionedCard = script::ScenePerson;

struct SceneSource {
  std::string text;  // the whole source text; line positions refer to it
  std::string title;
  std::vector<SourceLine> lines;
  std::vector<MentionedCard> people;  // cards of type "person", catalogue order
  std::vector<MentionedCard> places;  // cards of type "place"
  std::vector<std::string> stage_hints;
  std::uint64_t word_count = 0;  // non-white-space characters of the passage
  friend bool operator==(const SceneSource&, const SceneSource&) = default;
};

// The novel's cards as the extraction needs them, loaded once per set-up.
struct CardContext {
  std::vector<mentions::MentionEntity> entities;
  std::vector<lore::EntitySummary> catalogue;
};

std::expected<CardContext, AppError> load_card_context(db::Connection& novel);

using Utf16Span = std::pair<std::uint64_t, std::uint64_t>;

// The passage [start, end) of the source's text (the whole text without a
// range). Refuses a range that does not fit the text with
// "原文位置已变，请重新读取正文", a blank passage with
// "这段原文没有可以转换的内容"; never cuts a range to fit.
std::expected<SceneSource, AppError> extract_scene_source(
    const CardContext& cards, const ai::structure::ChapterAnalysis& source,
    std::optional<Utf16Span> range = std::nullopt);

// One record per line-feed-separated line of `passage` (an empty passage is
// one empty line), positions counted on from `start`.
std::vector<SourceLine> source_lines(std::string_view passage, std::uint64_t start,
                                     const mentions::MentionMatcher& matcher,
                                     const std::vector<MentionedCard>& people);

// "段{first}–{last}：{title}" per stage that overlaps a line, in stage order.
std::vector<std::string> stage_hints(
    const std::optional<std::vector<ai::structure::ChapterStage>>& stages,
    const std::vector<SourceLine>& lines);

std::vector<MentionedCard> mentioned_cards_of_type(
    const std::vector<lore::EntitySummary>& catalogue, std::string_view type,
    const std::set<std::int64_t>& mentioned);

// Where the line after `lines` starts: each line's UTF-16 length plus one.
std::uint64_t paragraph_start_offset(const std::vector<std::string_view>& lines);

// Keeps the lines that lie wholly inside one of the parts (each chapter's
// content in a joined text) and numbers them again from 0; an empty part
// list keeps everything.
void keep_lines_in_parts(SceneSource& source, const std::vector<Utf16Span>& parts);

// The lines under the numbers and spans a scene reply names them by.
std::vector<script::SourceParagraph> paragraph_numbers(const std::vector<SourceLine>& lines);

// The lines [start, end] of the passage; none when the range is reversed or
// reaches past its last line.
std::optional<std::vector<SourceLine>> lines_between(const SceneSource& passage,
                                                     std::uint64_t start, std::uint64_t end);

// The lines' texts joined by line feeds.
std::string joined_text(const std::vector<SourceLine>& lines);

std::vector<std::int64_t> analysis_chapter_ids(
    const std::vector<ai::structure::ChapterAnalysis>& analyses);

}  // namespace quillstead::convert
