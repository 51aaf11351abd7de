/*
 * Checks the path from a book's texts to a meme section in the continuation prompt.
 * continue_meme_hits looks for stored titles in the texts, subject to the preferences and the
 * book's level; meme_reference_block turns hits into one more prompt section; fit_context_budget
 * may then remove that section again. The first stage runs against a real store in a temporary
 * folder, the later ones on hand-made views and prompts.
 */
#include "continuation/meme_reference.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "context/budget.h"
#include "support/fixture_book.h"
#include "support/temp_dir.h"

namespace quillstead::continuation::meme_reference_test {
namespace {

// No value and an empty list give the same result here, so a test that cares about the difference
// must check has_value() itself.
std::vector<std::string> titles_of(const std::optional<std::vector<memes::MemeView>>& hits) {
  std::vector<std::string> out;
  if (hits) {
    for (const auto& h : *hits) out.push_back(h.shown.title);
  }
  return out;
}

class MemeHitsTest : public quillstead::testing::FixtureBook {
 protected:
  // Setup in a constructor cannot use ASSERT, hence EXPECT followed by an early return. The store
  // is a local, so its connection is gone before a test starts and the code under test reaches the
  // rows through the folder and the slot.
  MemeHitsTest() {
    auto store = memes::open_memes_db(memes::memes_folder(config.path()));
    EXPECT_TRUE(store) << (store ? "" : store.error().debug());
    if (!store) return;
    quillstead::testing::exec_ok(
        store->conn,
        "INSERT INTO memes(fields) VALUES ('{\"title\":\"躺平\",\"summary\":\"不再争\"}'),"
        " ('{\"title\":\"内卷\",\"summary\":\"无谓的竞争\"}'),"
        " ('{\"title\":\"破防\",\"summary\":\"心理防线被击穿\"}')");
    work_id = quillstead::testing::work_id_of(conn);
  }

  quillstead::testing::TempDir config;
  memes::MemeStoreSlot slot;
  std::string work_id;
};

TEST_F(MemeHitsTest, FindsAtMostTwoForProseAndNoneWhenSwitchedOff) {
  struct Case {
    const char* what;
    bool prose;
    bool rewrite;
    bool module_off;
    const char* level;  // the book's entry, or none
    bool no_config;
    MemeAsk::Texts texts;  // note, recent text, previous tail
    std::vector<std::string> titles;
  };
  const MemeAsk::Texts named{"想躺平", "他们都在内卷", "破防"};
  // The first row names all three memes, one in each text, and the hit from the previous tail is
  // the one beyond the limit of two. The last row runs with a slot already used with a good folder
  // and must still find nothing.
  const Case cases[] = {
      {"three named, no level entry", true, false, false, nullptr, false, named, {"躺平", "内卷"}},
      {"previous tail at level open",
       true,
       false,
       false,
       "open",
       false,
       {"", "", "破防了"},
       {"破防"}},
      {"nothing named", true, false, false, nullptr, false, {"风", "吹过", "原野"}, {}},
      {"frame detail", false, false, false, nullptr, false, named, {}},
      {"rewrite", true, true, false, "open", false, named, {}},
      {"module off", true, false, true, nullptr, false, named, {}},
      {"level off", true, false, false, "off", false, named, {}},
      {"no configuration folder", true, false, false, nullptr, true, named, {}},
  };
  for (const auto& c : cases) {
    // Fresh preferences for each case, so a module switched off or a level set in one row does not
    // reach the next.
    prefs::Prefs prefs;
    if (c.module_off) prefs.modules["memes"] = false;
    if (c.level) prefs.meme_level[work_id] = c.level;
    const MemeAsk ask{c.texts[0], c.rewrite, c.prose, c.texts[1], c.texts[2]};
    auto hits = continue_meme_hits(conn, ask, slot,
                                   c.no_config ? std::filesystem::path() : config.path(), prefs);
    EXPECT_EQ(titles_of(hits), c.titles) << c.what;
    // Finding nothing has to come back as no value, not as an empty list.
    EXPECT_EQ(hits.has_value(), !c.titles.empty()) << c.what;
  }
}

TEST(BookMemeLevel, ReadsTheBookEntry) {
  prefs::Prefs prefs;
  prefs.meme_level = {{"a", "off"}, {"b", "moderate"}, {"c", "open"}};
  EXPECT_EQ(book_meme_level(prefs, "a"), 0);
  EXPECT_EQ(book_meme_level(prefs, "b"), 1);
  EXPECT_EQ(book_meme_level(prefs, "c"), 2);
  // A book without an entry reads as 1, the same as "moderate". That is why rows with no level
  // entry in the table above can still find memes.
  EXPECT_EQ(book_meme_level(prefs, "d"), 1);
}

memes::MemeView meme(std::string title, std::string summary, std::string era) {
  memes::MemeView view;
  view.shown.title = std::move(title);
  view.shown.summary = std::move(summary);
  view.shown.era = std::move(era);
  return view;
}

// Repeats a whole UTF-8 character, so the sizes passed in these tests are characters and not
// bytes.
std::string repeat(std::string_view one, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += one;
  return out;
}

TEST(MemeReferenceBlock, AppendsTwoLinesAtTheLevelOrNothing) {
  // The first meme is too long in each field. Its title is cut from 40 characters to 30, its
  // summary from 75 to 68 with the line break turned into a space, and its era from six to four.
  // The third meme must not appear at all.
  const std::vector<memes::MemeView> hits{
      meme(repeat("题", 40), "一行\n两行" + repeat("释", 70), "二〇一〇年代"),
      meme("躺平", "不再争", "10年"), meme("第三", "不会出现", "")};
  context::ContinuePrompt prompt;
  prompt.sections.resize(1);
  // Level 0 and an empty hit list both leave the prompt with its single section.
  EXPECT_EQ(meme_reference_block(prompt, 0, hits).sections.size(), 1u);
  EXPECT_EQ(meme_reference_block(prompt, 2, {}).sections.size(), 1u);

  struct Case {
    int level;
    const char* words;
  };
  for (const auto& c : {Case{1, "适中。适合故事年代和人物时，偶尔用于对白或聊天。"},
                        Case{2, "放开。贴合故事年代和人物时，可用于对白或聊天。"}}) {
    // The prompt is not moved from, so both levels start from the same one section and must end
    // with two.
    auto out = meme_reference_block(prompt, c.level, hits);
    ASSERT_EQ(out.sections.size(), 2u);
    const auto& piece = out.sections.back();
    EXPECT_EQ(std::get<std::string>(piece.body),
              std::string(c.words) + " 以下释义仅供参考。遵循作者便签，不强行用梗。\n「" +
                  repeat("题", 30) + "」一行 两行" + repeat("释", 63) +
                  " 二〇一〇\n「躺平」不再争 10年");
    EXPECT_EQ(piece.label, "梗词库参考");
    EXPECT_EQ(piece.display_label, "梗词库参考");
    EXPECT_EQ(piece.limit, 320u);
    EXPECT_EQ(piece.min, 0u);
    EXPECT_EQ(piece.klass, context::PieceClass::Trimmable);
    EXPECT_EQ(piece.priority, 3);
    EXPECT_EQ(piece.cut, context::Cut::Drop);
  }
}

TEST(MemeReferenceBlock, IsDroppedWholeWhenTheOtherTrimsDoNotFreeEnough) {
  const auto section = [](const char* label, std::size_t size, std::uint8_t priority,
                          context::PieceClass klass = context::PieceClass::Trimmable) {
    context::ContextPiece p;
    p.body = repeat("字", size);
    p.label = p.display_label = label;
    p.limit = 6000;
    p.klass = klass;
    p.priority = priority;
    p.cut = context::Cut::Head;
    return p;
  };
  context::ContinuePrompt prompt;
  prompt.system = "约";
  // The 5950 characters belong to a Neighbour piece, which is not among the omitted ones below.
  // The room has to come from the three trimmable pieces of 20 and the reference appended after
  // them.
  prompt.sections = {section("前后段", 5950, 0, context::PieceClass::Neighbour),
                     section("节奏与读者心理", 20, 1), section("前情", 20, 2),
                     section("可顺带照应", 20, 3)};
  prompt.sections[1].cut = context::Cut::Drop;
  prompt = meme_reference_block(std::move(prompt), 1, {meme("躺平", "不再争", "10年")});
  auto fit = context::fit_context_budget(std::move(prompt));
  ASSERT_TRUE(std::holds_alternative<context::FitReady>(fit));
  const auto& ready = std::get<context::FitReady>(fit);
  // Pieces go in the order of their priority: 1, 2, 3. The reference shares priority 3 with the
  // piece before it and goes last.
  EXPECT_EQ(ready.omitted, (std::vector<context::Omitted>{{"节奏与读者心理", "预算"},
                                                          {"前情", "预算"},
                                                          {"可顺带照应", "预算"},
                                                          {"梗词库参考", "预算"}}));
  EXPECT_EQ(ready.user.find("梗词库参考"), std::string::npos);
}

}  // namespace
}  // namespace quillstead::continuation::meme_reference_test
