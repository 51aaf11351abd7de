// What the continuation prompt says about the cards its scene touches, as of
// the point where the author writes: who is gone, which setting changes wait
// for the author, the facts of the people and of the other cards, and what
// was held back; and the two length lines of the prose system text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "context/continue_prompt.h"
#include "context/frame_context.h"
#include "facts/as_of.h"
#include "lore/card_reader.h"

namespace quillstead::context {

// The cast's entity ids, in cast order.
std::vector<std::int64_t> card_ids(const std::vector<lore::EntityCard>& cast);

// The entries the card facts give four sections, and the facts held back.
struct FactSections {
  std::vector<ContextEntry> final_state;     // 终态与待定变化
  std::vector<ContextEntry> person_facts;    // after the relation lines of 人物当前关系
  std::vector<ContextEntry> person_details;  // 在场人物的其他资料
  std::vector<ContextEntry> settings;        // 相关设定
  std::vector<Omitted> omitted;
};

// Renders the facts in the order they come.
FactSections fact_sections(const facts::ChapterFacts& facts);

// The system text's line on how much to write this time.
std::string length_line(const LengthPlan& plan, bool rewrite);

// The line on text an interrupted run already wrote; empty without one.
std::string generated_line(const std::optional<std::string>& generated);

}  // namespace quillstead::context
