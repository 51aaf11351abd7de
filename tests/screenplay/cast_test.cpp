/*
 * Checks how a scene's cast list is worked out from its entries, speakers and action lines.
 * detect_cast changes the scene in place: it turns names into card ids, adds people it finds and
 * writes out a role word such as 弟子 where it can stand for one present name only. The smaller
 * steps are tested on their own: listing names, resolving people between novel and script cards,
 * and stripping line marks. The last test compares scene_cast_context with the plain reference in
 * matcher_from_one_set over random name sets.
 */
#include "screenplay/cast.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace quillstead::screenplay {
namespace cast_test {
namespace {

using script::Block;
using script::BlockType;
using script::Scene;

lore::EntitySummary person(std::int64_t id, std::string name, std::vector<std::string> aliases = {},
                           std::string type = "person") {
  lore::EntitySummary card;
  card.id = id;
  card.type = std::move(type);
  card.name = std::move(name);
  card.aliases = std::move(aliases);
  return card;
}

Block block(BlockType type, std::string text, std::optional<std::int64_t> id = std::nullopt) {
  return Block{type, std::move(text), id, std::nullopt};
}

Scene scene(std::vector<CastRef> cast, std::vector<Block> blocks) {
  Scene s;
  s.id = "scene-1";
  s.cast = std::move(cast);
  s.blocks = std::move(blocks);
  return s;
}

using Cast = std::vector<CastRef>;
CastRef name(const char* n) { return std::string(n); }
CastRef id(std::int64_t i) { return i; }

const Cards kCards = {person(1, "林照"), person(2, "陆衡"), person(3, "外门弟子"),
                      person(4, "山门", {}, "place")};

TEST(DetectCast, CastFromListSpeakersAndClauseHeads) {
  const struct {
    const char* what;
    Cards cards;
    Cast cast;
    std::vector<Block> blocks;
    // Entries already in the cast come first, then new people in the order the text names them.
    Cast want;
    // Checked only for as many blocks as are given; an empty list leaves the texts unchecked.
    std::vector<std::string> texts;
  } cases[] = {
      {"behind a connective word",
       kCards,
       {id(1)},
       {block(BlockType::Action, "林照和陆衡走进山门。")},
       {id(1), id(2)},
       {"林照和陆衡走进山门。"}},
      {"at a clause head and behind 看着",
       kCards,
       {},
       {block(BlockType::Action, "山门外，外门弟子看着林照。")},
       {id(3), id(1)},
       {}},
      {"not in the middle of a clause",
       kCards,
       {},
       {block(BlockType::Action, "山门外站着林照。")},
       {},
       {}},
      {"a role word standing for the one present name",
       {person(1, "林照")},
       {name("外门弟子")},
       {block(BlockType::Action, "弟子拦住林照。")},
       {name("外门弟子")},
       {"外门弟子拦住林照。"}},
      {"two names end in the role word",
       {person(1, "林照")},
       {name("外门弟子"), name("内门弟子")},
       {block(BlockType::Action, "弟子拦住林照。")},
       {name("外门弟子"), name("内门弟子")},
       {"弟子拦住林照。"}},
      {"a card named by the role word",
       {person(1, "林照"), person(9, "弟子")},
       {name("外门弟子")},
       {block(BlockType::Action, "弟子拦住林照。")},
       {name("外门弟子"), id(9)},
       {"弟子拦住林照。"}},
      {"names only",
       kCards,
       {},
       {block(BlockType::Action, "林照的画像挂在墙上。"),
        block(BlockType::Action, "林照之名传遍江湖。")},
       {},
       {}},
      {"behind a collective word",
       {person(1, "林照")},
       {name("外门弟子")},
       {block(BlockType::Action, "其他弟子跟着林照。")},
       {name("外门弟子"), id(1)},
       {"其他外门弟子跟着林照。"}},
      {"a flashback names, a caption does not",
       kCards,
       {},
       {block(BlockType::Flash, "[闪回]：陆衡站在石阶上。"),
        block(BlockType::Flash, "[字幕]：林照")},
       {id(2)},
       {}},
      {"a flash mark on a cast entry, and an id of no card",
       kCards,
       {name("林照（闪回）"), id(77)},
       {},
       {id(1)},
       {}},
      {"the longest name first",
       {person(1, "林照"), person(5, "林")},
       {},
       {block(BlockType::Action, "林照走来")},
       {id(1)},
       {}},
      {"leading marks and a time word",
       kCards,
       {},
       {block(BlockType::Action, "▲ 随后（低声）陆衡推门。")},
       {id(2)},
       {}},
  };
  for (const auto& c : cases) {
    Scene s = scene(c.cast, c.blocks);
    // With the cast {外门弟子}, "弟子拦住林照。" becomes "外门弟子拦住林照。"; with 内门弟子 also present the word is
    // ambiguous and the line stays. 林照 is not added, as the name stands inside the clause.
    detect_cast(s, c.cards, {}, {});
    EXPECT_EQ(s.cast, c.want) << c.what;
    for (std::size_t i = 0; i < c.texts.size(); ++i)
      EXPECT_EQ(s.blocks[i].text, c.texts[i]) << c.what;
  }
}

TEST(DetectCast, SpeakersGetTheirCardsAndTheirFullNames) {
  Scene s = scene({name("外门弟子")},
                  {block(BlockType::Speech, "弟子（低声）：站住！"),
                   block(BlockType::Speech, "：无人", 5), block(BlockType::Speech, "陆衡：走", 9)});
  // The name in the line wins over a stored id: 陆衡 changes from 9 to 2. The speakerless line keeps
  // 5, but that id does not enter the cast.
  detect_cast(s, kCards, {}, {});
  EXPECT_EQ(s.blocks[0].text, "外门弟子（低声）：站住！");
  EXPECT_EQ(s.blocks[0].entity_id, 3);
  EXPECT_EQ(s.blocks[1].entity_id, 5) << "no speaker: left as it was";
  EXPECT_EQ(s.blocks[2].entity_id, 2);
  EXPECT_EQ(s.cast, (Cast{id(3), id(2)}));

  Scene without_card = scene({name("外门弟子")}, {block(BlockType::Speech, "弟子：站住！", 3)});
  detect_cast(without_card, {person(1, "林照")}, {}, {});
  EXPECT_EQ(without_card.blocks[0].text, "外门弟子：站住！");
  // No card bears the full name, so the old id 3 is cleared instead of kept.
  EXPECT_EQ(without_card.blocks[0].entity_id, std::nullopt);
}

TEST(DetectCast, NovelPeopleWithoutACounterpartAreKnownByName) {
  const Cards novel = {person(101, "林照"), person(102, "苏白"), person(103, "陆衡")};
  Scene s = scene({}, {block(BlockType::Action, "苏白和陆衡对坐。")});
  // 苏白 has neither a mapping nor a script card and stays a name; 陆衡 has no mapping either, but the
  // name itself finds card 2.
  detect_cast(s, {person(1, "林照"), person(2, "陆衡")}, novel, {{101, 1}});
  EXPECT_EQ(s.cast, (Cast{name("苏白"), id(2)}));
}

TEST(MapCastEntries, NamesInOrderOnceEach) {
  const Scene s =
      scene({id(1), name(" 林照 "), id(8), name(""), id(9), name("守卫")},
            {block(BlockType::Speech, "：空", 8), block(BlockType::Speech, "老者：来", 8)});
  // The second 林照 is trimmed and dropped as a repeat. Id 8 has no name in the map, so it takes 老者
  // from a speech with that id, passing over the line without a speaker; id 9 has neither and is
  // left out.
  EXPECT_EQ(map_cast_entries(s, {{1, "林照"}}), (std::vector<std::string>{"林照", "老者", "守卫"}));
}

TEST(PeopleResolution, OnlyOneCardMayAnswer) {
  const Cards script = {person(1, "林照", {"阿照"}), person(2, "陆衡"), person(3, "陆衡"),
                        person(4, "山门", {}, "place")};
  EXPECT_EQ(find_person_by_name(script, "阿照"), 1);
  EXPECT_EQ(find_person_by_name(script, "陆衡"), std::nullopt);
  EXPECT_EQ(find_person_by_name(script, "山门"), std::nullopt);
  const Cards novel = {person(11, "阿照"), person(12, "陆衡"), person(13, "山门", {}, "place"),
                       person(14, "苏白")};
  // An explicit mapping is returned as it stands, even though no script card has id 40; the calls
  // below fall back to the name.
  EXPECT_EQ(map_dirad_person({{14, 40}}, novel, script, 14), 40);
  EXPECT_EQ(map_dirad_person({}, novel, script, 11), 1);
  EXPECT_EQ(map_dirad_person({}, novel, script, 12), std::nullopt);
  // The fallback also pairs places, although find_person_by_name above refuses the same card.
  EXPECT_EQ(map_dirad_person({}, novel, script, 13), 4);
  EXPECT_EQ(map_dirad_person({}, novel, script, 99), std::nullopt);
}

TEST(StripLineMarks, LeavesASuffix) {
  for (const auto& [line, rest] : {std::pair{"▲△、，随后 突然（低声）陆衡", "陆衡"},
                                   {"  ,林照", "林照"},
                                   {"（未闭林照", "（未闭林照"},
                                   {"林照", "林照"},
                                   {"", ""}}) {
    const std::string_view text = line;
    const auto got = strip_line_marks(text);
    EXPECT_EQ(got, rest) << line;
    // The result must be a view into the input that ends where the input ends, so a caller can
    // tell from the sizes how much was stripped.
    EXPECT_EQ(got.data() + got.size(), text.data() + text.size()) << line;
  }
  EXPECT_EQ(strip_flash_suffix(" 林照（回忆） "), "林照");
  EXPECT_EQ(strip_flash_suffix("林照(闪出)"), "林照");
  EXPECT_EQ(strip_flash_suffix("林照（闪回）(闪回)"), "林照（闪回）");
}

// The matcher as a set of every name would hold it: the card names, the
// present ones and the role words each standing for the one present name
// they end, longest first and in the set's order among equals.
CastContext matcher_from_one_set(const NameSet& known, const NameSet& present) {
  CastContext want;
  NameSet all(known.begin(), known.end());
  all.insert(present.begin(), present.end());
  for (const std::string word : {"弟子", "执事", "守卫", "护卫", "侍女", "管家", "小厮"}) {
    if (known.contains(word)) continue;
    std::vector<std::string> ends;
    for (const auto& name : present)
      if (name.size() > word.size() && name.ends_with(word)) ends.push_back(name);
    // Present names {外门弟子, 李执事} give 弟子→外门弟子 and 执事→李执事; adding 内门弟子 leaves only the 执事 entry.
    if (ends.size() != 1) continue;
    want.extra_words.emplace(word, ends.front());
    all.insert(word);
  }
  // An empty name is a prefix of any text and would match everywhere.
  all.erase("");
  std::vector<std::string> list(all.begin(), all.end());
  // Sizes are UTF-8 bytes, so 林照 (6) comes before 林 (3) and that before ab (2); a name must
  // precede its own prefixes to be matched whole.
  std::ranges::stable_sort(
      list, [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  want.match_list = std::move(list);
  return want;
}

TEST(SceneCastContext, MatchesTheOneSetReadingOnRandomScenes) {
  const std::vector<std::string> names = {"",       "弟子",   "外门弟子", "内门弟子", "执事",
                                          "李执事", "守卫",   "护卫",     "城门守卫", "侍女",
                                          "小青",   "管家",   "老管家",   "小厮",     "林照",
                                          "林",     "林照月", "王五",     "ab",       "AB"};
  // A fixed seed repeats the same scenes on each run with the same standard library.
  std::mt19937 rng(11);
  std::bernoulli_distribution in_known(0.3);
  std::bernoulli_distribution in_present(0.35);
  std::size_t with_words = 0;
  for (int i = 0; i < 3000; ++i) {
    NameSet known;
    NameSet present;
    for (const auto& name : names) {
      if (in_known(rng)) known.insert(name);
      if (in_present(rng)) present.insert(name);
    }
    const auto got = scene_cast_context(known, present);
    const auto want = matcher_from_one_set(known, present);
    ASSERT_EQ(got.match_list, want.match_list) << i;
    ASSERT_EQ(got.extra_words, want.extra_words) << i;
    with_words += !want.extra_words.empty();
  }
  // Guards against an empty success: enough rounds must produce role words for the comparison
  // above to mean something.
  EXPECT_GT(with_words, 300u);
}

}  // namespace
}  // namespace cast_test
}  // namespace quillstead::screenplay
