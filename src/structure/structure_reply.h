// The model's answers to the structure requests: the reply cleaning that all
// structure and reader-mood replies share, the summary and main-structure
// records with their requests, and the rules by which a main-structure reply
// becomes the chapter's stages. Every unusable reply is a `BadReply` failure
// with a fixed text.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "llm/provider.h"
#include "structure/material.h"
#include "structure/stages.h"
#include "structure/structure_call.h"
#include "structure/structure_input.h"
#include "structure/structure_save.h"

namespace quillstead::ai::structure {

inline constexpr std::string_view kReplyFormatText = "章节结构回答格式不对：";
inline constexpr std::string_view kSummaryFormatText = "章节梗概格式不对";
inline constexpr std::string_view kPrimaryRangeText = "主结构的名称或段落范围不对";

// Trimmed, with one enclosing fence of three grave accents (optionally
// "```json") removed when it is closed; an unclosed fence stays.
std::string_view clean_reply_text(std::string_view answer);

// The cleaned answer read as exactly one JSON value; the reader's message
// otherwise.
std::expected<json::Json, std::string> read_reply_value(std::string_view answer);

// A text in double quotation marks with JSON's escapes, every other
// character written as it is.
std::string json_string(std::string_view text);

// The first `count` characters (code points) of a text.
std::string_view first_chars(std::string_view text, std::size_t count);

struct PrimaryStage {
  std::string title;
  std::uint64_t start_paragraph = 0;
};

struct PrimaryReply {
  std::vector<PrimaryStage> stages;
};

struct SummaryReply {
  std::string summary;
};

// The element reader of `PrimaryReply::stages`: an array of stages, each an
// object (unknown keys ignored) or an array of its two values.
std::expected<std::vector<PrimaryStage>, std::string> parse_structure_reply(const json::Json& v);

// The summary of a chunk, white space runs collapsed to single spaces and
// shortened to 160 + "…" + 79 characters past 240.
llm::LlmResult<std::string> read_summary_reply(std::string_view answer);

// The stages of a main-structure reply on the normalised content whose
// paragraphs `table` gives. A stage equal in title and range to one of
// `current` keeps the author's collapsed state, intensity and emotion.
llm::LlmResult<std::vector<ChapterStage>> primary_reply_stages(
    std::string_view answer, const ParagraphTable& table, const std::vector<ChapterStage>& current);

// The requests of the structure step: a chunk's summary, and the main
// structure over the last remaining chunk. `title` is the chapter's title.
llm::ChatRequest summary_request(std::string_view title, const MaterialChunk& chunk);
llm::ChatRequest primary_request(std::string_view title, std::size_t paragraph_count,
                                 const MaterialChunk& chunk);

// One summarised chunk as a line of the next round of chunks.
void push_summary_line(std::vector<MaterialChunk>& chunks, const MaterialChunk& summarised,
                       std::string_view summary);

struct PrimaryPart {
  std::vector<ChapterStage> stages;  // the input's current stages unless done
  PartOutcome outcome;
};

// The main structure of a chapter whose input has a primary part: the chunks
// summarised round by round until one remains, then the main request. None
// when a call handed back a stop.
std::optional<PrimaryPart> run_primary_part(const StructureInput& input, const ModelAccess& access);

}  // namespace quillstead::ai::structure
