// The cast of a screenplay scene: who is listed, who speaks, and who is
// named at the head of a clause or behind a connective word; and the people
// of a novel draft found again among the cards of a screenplay made from it.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lore/catalogue.h"
#include "script/scene_blocks.h"

namespace quillstead::screenplay {

// Built on the script module's line model and records.
using namespace script;

using Cards = std::vector<lore::EntitySummary>;
// A novel card's id to the id of the screenplay card copied from it.
using OriginMap = std::unordered_map<std::int64_t, std::int64_t>;
using NamesById = std::unordered_map<std::int64_t, std::string>;

// What is left of a line once its leading marks, commas, one time or manner
// word at a time and bracketed remarks are gone: always a suffix of it.
std::string_view strip_line_marks(std::string_view text);

// The name without one trailing "（闪回）"-like mark, trimmed.
std::string_view strip_flash_suffix(std::string_view name);

// The names of the scene's cast in order, each once: a card's name, else
// the speaker of the first speech that card says; an id with neither gives
// nothing.
std::vector<std::string> map_cast_entries(const script::Scene& scene, const NamesById& names);

// The only person card named (or aliased) `text`; none when none or several.
std::optional<std::int64_t> find_person_by_name(const Cards& cards, std::string_view text);

// The screenplay card of a novel card: by origin, else the only card of its
// type under its name.
std::optional<std::int64_t> map_dirad_person(const OriginMap& origin, const Cards& novel_cards,
                                             const Cards& script_cards, std::int64_t novel_id);

struct CastMatch {
  std::size_t start = 0;  // bytes of the text searched
  std::size_t end = 0;
  std::string canonical;
  friend bool operator==(const CastMatch&, const CastMatch&) = default;
};

// The names a scene can be matched against, and the role words that stand
// for the one present person whose name ends with them.
struct CastContext {
  std::vector<std::string> match_list;  // longest first, then by bytes
  std::unordered_map<std::string, std::string> extra_words;
  std::string normalize(std::string_view name) const;
};

using NameSet = std::set<std::string, std::less<>>;

// The matcher of one scene: the card names (`known`), the names the scene
// lists or speaks (`present`, normalised), and each of the role words 弟子,
// 执事… that is no card's name and ends exactly one present name longer
// than itself, standing for that name.
CastContext scene_cast_context(const NameSet& known, const NameSet& present);

// The matches of the names in the text, none overlapping.
std::vector<CastMatch> find_cast_mentions(const CastContext& context, std::string_view text);

// The text of a block in which people are named: plain and action text,
// the picture of a flashback, flash-out or cut-back; empty otherwise. A view
// into the block's text.
std::string_view people_text_of_block(const script::Block& block);

// Settles the scene's cast and its speakers' cards (see the header).
void detect_cast(script::Scene& scene, const Cards& script_cards, const Cards& novel_cards,
                 const OriginMap& origin);

}  // namespace quillstead::screenplay
