/*
 * Finds who appears in a scene, rewrites the names in its blocks to one form and rebuilds its
 * cast. detect_cast drives it: it gathers the known people from the cards and those present in the
 * scene's cast and speeches, and scene_cast_context turns both into a match list and a table of
 * role words. Speech blocks are then settled by their speaker, other blocks by find_cast_mentions.
 * The context must be complete before the first block is rewritten, since a role word's meaning
 * depends on everyone present.
 */
#include "screenplay/cast.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <set>

#include "script/heading.h"
#include "script/speech.h"
#include "script/text_helpers.h"
#include "text/byte_search.h"
#include "text/utf8.h"

namespace quillstead::screenplay {
namespace {

using script::Block;
using script::BlockType;

// Role words that can stand for a fuller name in the same scene; scene_cast_context decides when
// they do.
constexpr auto kExtraWords =
    std::to_array<std::string_view>({"弟子", "执事", "守卫", "护卫", "侍女", "管家", "小厮"});
// A name counts as a mention only at the start of a clause or right after one of these words, so a
// name behind other words is passed over.
constexpr auto kConnectives = std::to_array<std::string_view>(
    {"和", "与", "同", "带着", "领着", "拉着", "扶着", "拽住", "拍了拍", "挡在", "拦在", "站在",
     "望向", "看向", "看着", "看见", "扫过", "跟着", "对着"});
// A name followed by one of these is only written, shown or listed, so the person is not taken as
// present.
constexpr auto kNameOnlyFollowers = std::to_array<std::string_view>(
    {"的名字", "的字样", "的照片", "的画像", "的名单", "的牌位", "之名"});
constexpr std::string_view kDelimiters = "!,:;?！，：；？、。";
constexpr auto kFullFlashSuffixes =
    std::to_array<std::string_view>({"（闪回）", "（闪出）", "（回忆）", "（设想）"});
constexpr auto kAsciiFlashSuffixes = std::to_array<std::string_view>({"(闪回)", "(闪出)"});
constexpr auto kCollectiveWords = std::to_array<std::string_view>({"其他", "其余"});
constexpr auto kLeadingWords = std::to_array<std::string_view>(
    {"不一会儿", "片刻之后", "片刻后", "这时候", "一转眼", "过了一会儿", "几秒后", "方才", "夜色中",
     "夜里",     "夜间",     "清晨",   "入夜",   "深夜",   "当晚",       "第二天", "门外", "门口",
     "灯下",     "床边",     "远处",   "此时",   "这时",   "随即",       "随后",   "接着", "突然",
     "忽然",     "猛地",     "轻轻",   "悄悄",   "慢慢",   "立刻",       "赶紧"});
constexpr auto kLeadingMarks = std::to_array<std::string_view>({",", "，", "▲", "△", "、"});

bool is_person(const lore::EntitySummary& card) { return card.type == "person"; }

bool is_named(const lore::EntitySummary& card, std::string_view text) {
  return card.name == text || std::ranges::find(card.aliases, text) != card.aliases.end();
}

// The one card of `cards` that `keep` accepts; none when none or several.
template <class Keep>
std::optional<std::int64_t> only_card(const Cards& cards, Keep keep) {
  const auto first = std::ranges::find_if(cards, keep);
  if (first == cards.end()) return std::nullopt;
  // The search goes on behind the first hit: a second one makes the answer ambiguous, and no id is
  // better than a wrong one.
  if (std::find_if(std::next(first), cards.end(), keep) != cards.end()) return std::nullopt;
  return first->id;
}

std::string_view drop_leading_white(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    // decode_utf8 moves `next` past the character, while `at` follows only if it was white, so the
    // cut falls on a character boundary.
    std::size_t next = at;
    if (!text::is_white_space(text::decode_utf8(text, next))) break;
    at = next;
  }
  return text.substr(at);
}

std::optional<CastMatch> match_cast_name_at(const CastContext& context, std::string_view text,
                                            std::size_t offset) {
  std::string_view t = strip_line_marks(text);
  // In a phrase such as "其他弟子" the collective word is cut, leaving "弟子" to be matched. At most one
  // such word goes.
  for (const auto word : kCollectiveWords) {
    if (!t.starts_with(word)) continue;
    t = drop_leading_white(t.substr(word.size()));
    break;
  }
  // The list is ordered longest first, so the first hit is the longest name: with "林照" and "林照月"
  // both listed, "林照月" is not taken for "林照".
  const auto name = std::ranges::find_if(context.match_list,
                                         [&](const std::string& n) { return t.starts_with(n); });
  if (name == context.match_list.end()) return std::nullopt;
  const std::string_view behind = t.substr(name->size());
  for (const auto follower : kNameOnlyFollowers)
    if (behind.starts_with(follower)) return std::nullopt;
  // Everything was cut from the front, so the difference in size is the distance to the name. For
  // "，林照" that is 9 - 6 = 3 bytes, giving the span 3 to 9 plus `offset`.
  const std::size_t start = offset + (text.size() - t.size());
  return CastMatch{start, start + name->size(), context.normalize(*name)};
}

// Appends names to the new cast once each, as card ids where a card has
// the name.
struct CastBuilder {
  // Held by reference, so the map must outlive the builder.
  const std::unordered_map<std::string, std::int64_t>& ids;
  std::vector<CastRef> cast;
  std::set<std::string, std::less<>> added;
  void add(const std::string& name) {
    // Returns early for a blank or repeated name, so the first mention fixes a person's place in
    // the cast.
    if (name.empty() || !added.insert(name).second) return;
    if (const auto id = ids.find(name); id != ids.end()) {
      cast.emplace_back(id->second);
    } else {
      cast.emplace_back(name);
    }
  }
};

}  // namespace

std::string_view strip_line_marks(std::string_view text) {
  // Cutting one thing can bring another to the front, so passes repeat until one removes nothing.
  // "△（夜）突然，林照" loses the mark and the bracket in the first pass, "突然" in the second and the comma
  // in the third; the fourth changes nothing and "林照" is returned.
  while (true) {
    const std::size_t before = text.size();
    text = drop_leading_white(text);
    for (const auto mark : kLeadingMarks)
      if (text.starts_with(mark)) text.remove_prefix(mark.size());
    static const text::AnyWord leading_words(kLeadingWords);
    if (const auto word = leading_words.opening(text); word != std::string_view::npos)
      text.remove_prefix(kLeadingWords[word].size());
    // A bracket that never closes stays, as there is no end to cut to.
    if (text.starts_with("（"))
      if (const auto close = text.find("）"); close != std::string_view::npos)
        text.remove_prefix(close + std::string_view("）").size());
    if (text.size() == before) return text;
  }
}

std::string_view strip_flash_suffix(std::string_view name) {
  name = text::trim_white(name);
  bool cut = false;
  for (const auto suffix : kFullFlashSuffixes) {
    if (!name.ends_with(suffix)) continue;
    name.remove_suffix(suffix.size());
    cut = true;
    break;
  }
  // ASCII endings are tried only when no full-width one was cut, so one call removes at most one
  // suffix.
  if (!cut)
    for (const auto suffix : kAsciiFlashSuffixes) {
      if (!name.ends_with(suffix)) continue;
      name.remove_suffix(suffix.size());
      break;
    }
  return text::trim_white(name);
}

std::vector<std::string> map_cast_entries(const script::Scene& scene, const NamesById& names) {
  std::vector<std::string> out;
  for (const auto& ref : scene.cast) {
    std::string name;
    if (const auto* id = std::get_if<std::int64_t>(&ref)) {
      if (const auto card = names.find(*id); card != names.end()) {
        name = card->second;
      } else {
        // The id has no card, so the name is recovered from the first speech block that carries
        // the id and has a readable speaker.
        for (const auto& block : scene.blocks) {
          if (block.type != BlockType::Speech || block.entity_id != *id) continue;
          auto speaker = parse_speech_line(block.text).name;
          if (speaker.empty()) continue;
          name = std::move(speaker);
          break;
        }
      }
    } else {
      name = std::get<std::string>(ref);
    }
    const std::string_view trimmed = text::trim_white(name);
    // Blank names and repeats are dropped; the order of the cast is kept.
    if (trimmed.empty() || std::ranges::find(out, trimmed) != out.end()) continue;
    out.emplace_back(trimmed);
  }
  return out;
}

std::optional<std::int64_t> find_person_by_name(const Cards& cards, std::string_view text) {
  return only_card(cards, [&](const auto& c) { return is_person(c) && is_named(c, text); });
}

std::optional<std::int64_t> map_dirad_person(const OriginMap& origin, const Cards& novel_cards,
                                             const Cards& script_cards, std::int64_t novel_id) {
  // A recorded copy settles the match at once. Otherwise the script card must be of the same type
  // and carry the novel card's name as its name or an alias, and be the only one to do so.
  if (const auto copy = origin.find(novel_id); copy != origin.end()) return copy->second;
  const auto novel = std::ranges::find(novel_cards, novel_id, &lore::EntitySummary::id);
  if (novel == novel_cards.end()) return std::nullopt;
  return only_card(script_cards, [&](const auto& c) {
    return c.type == novel->type && is_named(c, novel->name);
  });
}

std::string CastContext::normalize(std::string_view name) const {
  const std::string stripped(strip_flash_suffix(name));
  // The flash suffix goes first, so that a role word with a suffix is still found in the table.
  const auto full = extra_words.find(stripped);
  return full == extra_words.end() ? stripped : full->second;
}

std::vector<CastMatch> find_cast_mentions(const CastContext& context, std::string_view text) {
  std::vector<CastMatch> matches;
  const auto clause_matches = [&](std::string_view clause, std::size_t offset) {
    if (auto m = match_cast_name_at(context, clause, offset)) matches.push_back(std::move(*m));
    for (const auto word : kConnectives) {
      // Every occurrence is tried. In "林照看向苏月" the clause start gives bytes 0 to 6, and "看向" at 6
      // gives a second try at 12, which finds 12 to 18.
      for (auto at = clause.find(word); at != std::string_view::npos;
           at = clause.find(word, at + word.size())) {
        const std::size_t rest = at + word.size();
        if (auto m = match_cast_name_at(context, clause.substr(rest), offset + rest))
          matches.push_back(std::move(*m));
      }
    }
  };
  std::size_t start = 0;
  for (std::size_t at = 0; at < text.size();) {
    // decode_utf8 has already moved `at` past the delimiter, so the mark ends the clause before it
    // and the next clause starts clean.
    if (char_in_set(kDelimiters, text::decode_utf8(text, at))) {
      clause_matches(text.substr(start, at - start), start);
      start = at;
    }
  }
  if (start < text.size()) clause_matches(text.substr(start), start);
  // By start, and the longer first at the same start, so the pass below keeps the longer of two
  // candidates that begin together.
  std::ranges::sort(matches, [](const CastMatch& a, const CastMatch& b) {
    return a.start != b.start ? a.start < b.start : a.end - a.start > b.end - b.start;
  });
  std::vector<CastMatch> kept;
  // Kept spans never overlap, which detect_cast needs to replace them one by one.
  for (auto& m : matches)
    if (kept.empty() || m.start >= kept.back().end) kept.push_back(std::move(m));
  return kept;
}

// The result must be a view into block.text, not a copy: detect_cast takes its offset by
// subtracting the data pointers. An empty view means the block is not searched for people.
std::string_view people_text_of_block(const Block& block) {
  if (block.type == BlockType::Plain || block.type == BlockType::Action) return block.text;
  if (block.type != BlockType::Flash) return {};
  const auto marker = parse_marker_line(block.text);
  if (!marker) return {};
  if (marker->label.starts_with("闪回") || marker->label == "闪出" || marker->label == "切回")
    return marker->text;
  return {};
}

CastContext scene_cast_context(const NameSet& known, const NameSet& present) {
  CastContext context;
  std::vector<std::string_view> words;  // the role words that stand for a name
  for (const auto word : kExtraWords) {
    // A role word that is itself a known person's name keeps its own meaning.
    if (known.contains(word)) continue;
    const std::string* full = nullptr;
    int count = 0;
    for (const auto& name : present) {
      // Only a strictly longer name counts, so a word in the scene as itself is not its own full
      // form.
      if (name.size() <= word.size() || !name.ends_with(word)) continue;
      full = &name;
      ++count;
    }
    // With "守门弟子" alone present, "弟子" stands for that name; with "外门弟子" there too the count is 2
    // and the word is left out, as it could mean either.
    if (count != 1) continue;
    context.extra_words.emplace(word, *full);
    words.push_back(word);
  }
  // Every name once in the order of a set of them, merged from the sorted
  // sets as views: no set is copied for each scene.
  std::vector<std::string_view> names;
  names.reserve(known.size() + present.size() + words.size());
  std::ranges::set_union(known, present, std::back_inserter(names), std::less<>{});
  // set_difference and inplace_merge below need sorted input, and the words were gathered in the
  // order of the table.
  std::ranges::sort(words);
  std::vector<std::string_view> unnamed;  // the words that are no name already
  std::ranges::set_difference(words, names, std::back_inserter(unnamed));
  const auto merged = static_cast<std::ptrdiff_t>(names.size());
  names.insert(names.end(), unnamed.begin(), unnamed.end());
  std::ranges::inplace_merge(names, names.begin() + merged);
  // Every text starts with an empty string, so an empty name would match everywhere.
  std::erase(names, std::string_view());
  // Longest first, which match_cast_name_at relies on. Names of equal length keep their sorted
  // order, so the result does not vary between runs.
  std::ranges::stable_sort(names, std::greater<>{}, &std::string_view::size);
  context.match_list.assign(names.begin(), names.end());
  return context;
}

void detect_cast(script::Scene& scene, const Cards& script_cards, const Cards& novel_cards,
                 const OriginMap& origin) {
  NamesById names;
  std::unordered_map<std::string, std::int64_t> ids;
  NameSet known;
  for (const auto& card : script_cards) {
    if (!is_person(card)) continue;
    names.emplace(card.id, card.name);
    // emplace keeps the first entry, so of several person cards with one name the earliest gives
    // the id.
    ids.emplace(card.name, card.id);
    known.insert(card.name);
  }
  // Novel people without a counterpart among the script cards are recognised too, but have no id
  // here and enter the cast by name.
  for (const auto& card : novel_cards)
    if (is_person(card) && !map_dirad_person(origin, novel_cards, script_cards, card.id))
      known.insert(card.name);

  const auto listed = map_cast_entries(scene, names);
  NameSet present;
  for (const auto& name : listed) present.emplace(strip_flash_suffix(name));
  for (const auto& block : scene.blocks) {
    if (block.type != BlockType::Speech) continue;
    const auto speaker = parse_speech_line(block.text).name;
    if (!speaker.empty()) present.emplace(strip_flash_suffix(speaker));
  }
  // A name that was nothing but a flash suffix is blank once stripped.
  present.erase("");

  const CastContext context = scene_cast_context(known, present);
  CastBuilder cast{ids, {}, {}};
  // The listed cast goes in first and keeps its order; people found in the blocks follow in
  // reading order.
  for (const auto& name : listed) cast.add(context.normalize(name));
  for (auto& block : scene.blocks) {
    if (block.type == BlockType::Speech) {
      const auto speech = parse_speech_line(block.text);
      const std::string n = context.normalize(speech.name);
      if (n.empty()) continue;
      cast.add(n);
      const auto id = ids.find(n);
      // The id is set anew from the name, so an old id is cleared when no script card has that
      // name.
      block.entity_id = id == ids.end() ? std::nullopt : std::optional(id->second);
      if (n == speech.name) continue;
      // Spans are replaced from the last to the first, so offsets still to be used stay valid. The
      // first span takes the whole name and the others are emptied.
      for (std::size_t i = speech.name_spans.size(); i-- > 0;) {
        const auto [from, to] = speech.name_spans[i];
        block.text.replace(from, to - from, i == 0 ? n : std::string());
      }
      continue;
    }
    const std::string_view people = people_text_of_block(block);
    if (people.empty()) continue;
    // Matches are counted from the start of the people text, which in a flash block may begin
    // behind its label; the shift turns them into positions in block.text.
    const auto shift = static_cast<std::size_t>(people.data() - block.text.data());
    const auto matches = find_cast_mentions(context, people);
    for (const auto& m : matches) cast.add(m.canonical);
    // Names join the cast front to back, but the text is changed back to front, because a
    // replacement of another length moves everything behind it. The loop uses only stored offsets
    // and names, as `people` may dangle after the first change.
    for (auto m = matches.rbegin(); m != matches.rend(); ++m)
      block.text.replace(shift + m->start, m->end - m->start, m->canonical);
  }
  // Assigned last: until here the scene still holds its old cast, and `listed` was copied from it.
  scene.cast = std::move(cast.cast);
}

}  // namespace quillstead::screenplay
