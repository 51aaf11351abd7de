/*
 * Turns the facts known about the cast into prompt lines, sorted into sections, and words the two
 * lines about length. fact_sections makes one pass for the departed, one for disputed changes, one
 * for the items and one for the facts held back. Nothing is read or stored here.
 */
#include "context/cast_context.h"

#include "context/budget.h"
#include "text/word_count.h"

namespace quillstead::context {
namespace {

// Setting values and quotes are long prose at times; the entry keeps their start.
constexpr std::size_t kChangeTextChars = 80;

std::string cut80(std::string_view text) { return cut_to_limit(text, kChangeTextChars, Cut::Head); }

// The whole text goes into the head and the detail stays empty, so budget rendering keeps or drops
// such an entry as a line and does not shorten it.
ContextEntry line(std::string head) { return {std::move(head), {}}; }

}  // namespace

std::vector<std::int64_t> card_ids(const std::vector<lore::EntityCard>& cast) {
  std::vector<std::int64_t> ids;
  ids.reserve(cast.size());
  for (const auto& card : cast) ids.push_back(card.id);
  return ids;
}

FactSections fact_sections(const facts::ChapterFacts& facts) {
  FactSections out;
  for (const auto& gone : facts.terminal)
    out.final_state.push_back(line(gone.name + "已故或离场，遵守当前状态"));
  for (const auto& change : facts.conflicts) {
    // Without evidence there is no quote to show, so the line names the disputed item and leaves
    // out both values.
    if (!change.evidence) {
      out.final_state.push_back(
          line(change.entity + "·" + change.key + "待作者裁定，缺原文证据，请避免写明此项。"));
      continue;
    }
    out.final_state.push_back(line(change.entity + "·" + change.key + "：设定「" +
                                   cut80(change.current) + "」，原文「" +
                                   cut80(change.evidence->quote) + "」似为「" +
                                   cut80(change.proposed) + "」（待作者裁定，避免写明此项）"));
  }
  for (const auto& card : facts.entities) {
    const bool person = card.kind == "person";
    for (std::size_t i = 0; i < card.items.size(); ++i) {
      auto entry = line(card.name + "·" + card.items[i].key + "：" + card.items[i].value);
      // Item order decides: a person with 5 items gives items 0 and 1 to person_facts and 2 to 4
      // to person_details.
      auto& section = !person ? out.settings : i < 2 ? out.person_facts : out.person_details;
      section.push_back(std::move(entry));
    }
  }
  for (const auto& card : facts.entities)
    for (const auto& held : card.excluded)
      if (held.omitted) out.omitted.push_back({card.name + "·" + held.key, *held.omitted});
  return out;
}

std::string length_line(const LengthPlan& plan, bool rewrite) {
  const std::string verb = rewrite ? "重写" : "续写";
  const std::string aim = rewrite ? "重写" : "补写";
  return "本次" + verb + std::to_string(plan.low) + "–" + std::to_string(plan.high) + "字，目标" +
         aim + std::to_string(plan.target) + "字。优先贴近目标" + aim +
         "字数，考虑所剩字数安排最后一段，在完整句末收束。";
}

std::string generated_line(const std::optional<std::string>& generated) {
  // Tests for presence, not length: an empty text that is present still gets its line.
  if (!generated) return {};
  return "本次已生成" + std::to_string(text::count_visible_chars(*generated)) +
         "字。接在已生成的文字之后，只补足剩余篇幅。";
}

}  // namespace quillstead::context
