/*
 * Checks how the state of a pair of people is built up over the chapters of a book. Tests write
 * chapters, store evidence or the author's edits and card links, then ask RelationBook for the
 * state up to a position. Evidence ends up in a pair's changes, where it joins an earlier change
 * or starts a new one, while edits and links become dated keyframes in author_edits. The remaining
 * tests cover kinship, unreadable keyframes and a later revelation that changes how earlier
 * evidence reads.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "relations/relation_book.h"
#include "relations/state.h"

namespace quillstead::relations::pair_timeline_test {
namespace {

using testing::change_json;
using testing::exec_ok;
using testing::payload_json;
using testing::person_ref;
using testing::RelationBook;

// One line per change: label, key, kind, direction, source, evidence count,
// previous label and the label history.
std::vector<std::string> change_lines(const RelationPairState& pair) {
  std::vector<std::string> out;
  for (const auto& c : pair.changes) {
    // A dash stands for a missing key or previous label, so an absent value cannot be confused
    // with an empty one.
    std::string line = c.label + "|" + c.relation_key.value_or("-") + "|" +
                       (c.kind == RelationKind::Identity ? "identity" : "interaction") + "|" +
                       std::string(pair_direction_word(c.direction)) + "|" +
                       std::string(change_source_word(c.source)) + "|" +
                       std::to_string(c.evidence.size()) + "|" + c.previous_label.value_or("-");
    // A change without a label history ends after the seventh part. With one, entries follow in
    // order, such as 互不服气@ai and then 互不服气。@author.
    for (const auto& h : c.label_history)
      line += "|" + h.label + "@" + std::string(change_source_word(h.source));
    out.push_back(line);
  }
  return out;
}

// One stored piece of evidence. The quote has to occur in the text of its chapter, which is why
// the cases use the single characters 甲, 乙 and 丙.
struct Ev {
  std::size_t chapter;
  const char* quote;
  const char* label;
  const char* kind;
  const char* direction;
  // Raw JSON spliced in after the change, so it starts with a comma unless it is empty.
  const char* members;               // more payload members
  bool reversed = false;             // from 苏晚 to 林远
  const char* correction = nullptr;  // a corrected label, not adopted
};

// The expected lines stand in timeline order, one for each change, so their number also shows
// whether evidence joined or not.
struct Case {
  const char* name;
  std::vector<Ev> evidence;
  std::vector<std::string> changes;
};

// Labels are compared without closing punctuation, so 互不服气！ joins 互不服气 and the count becomes 2. A
// shared relation key joins different labels too: 敌对 with Hostility and 仇视 with hostility make one
// change under the lowercase key and the first label. 较劲 with the key rivalry then starts anew and
// names 敌对 as its previous label.
TEST(PairTimeline, ChangesJoinOrStartAnew) {
  // Starting anew does not always give a previous label. The reversed identity, the recalled
  // evidence and the passing action show a dash, while the interaction that turns from mutual to
  // forward names the one before it. In the kinship case the key father_son overrides what was
  // stored: 父子关系 becomes 父子, interaction becomes identity and forward becomes mutual.
  const Case cases[] = {
      {"same label and direction join",
       {{0, "甲", "互不服气", "interaction", "mutual", ",\"overview\":\"state\""},
        {1, "乙", "互不服气！", "interaction", "mutual", ",\"overview\":\"state\""}},
       {"互不服气|-|interaction|mutual|ai|2|-"}},
      {"an identity told the other way round starts anew",
       {{0, "甲", "师徒", "identity", "forward", ",\"overview\":\"state\""},
        {1, "乙", "师徒", "identity", "forward", ",\"overview\":\"state\"", true}},
       {"师徒|-|identity|aToB|ai|1|-", "师徒|-|identity|bToA|ai|1|-"}},
      {"a recalled evidence always starts anew, without previous label",
       {{0, "甲", "朋友", "interaction", "mutual", ",\"overview\":\"state\""},
        {1, "乙", "朋友", "interaction", "mutual",
         ",\"overview\":\"state\",\"time_kind\":\"recalled\""}},
       {"朋友|-|interaction|mutual|ai|1|-", "朋友|-|interaction|mutual|ai|1|-"}},
      {"a new label compares with the last like change",
       {{0, "甲", "敌对", "interaction", "mutual",
         ",\"overview\":\"state\",\"relation_key\":\"Hostility\""},
        {1, "乙", "仇视", "interaction", "mutual",
         ",\"overview\":\"state\",\"relation_key\":\"hostility\""},
        {2, "丙", "较劲", "interaction", "mutual",
         ",\"overview\":\"state\",\"relation_key\":\"rivalry\""}},
       {"敌对|hostility|interaction|mutual|ai|2|-", "较劲|rivalry|interaction|mutual|ai|1|敌对"}},
      {"an author's correction takes over the label it joins",
       {{0, "甲", "互不服气", "interaction", "mutual",
         ",\"overview\":\"state\",\"relation_key\":\"rivalry\""},
        {1, "乙", "互不服气", "interaction", "mutual", ",\"overview\":\"state\"", false,
         "互不服气。"}},
       {"互不服气。|-|interaction|mutual|author|2|-|互不服气@ai|互不服气。@author"}},
      {"a forward relation from the larger key is bToA",
       {{0, "甲", "暗中提防", "interaction", "forward", ",\"overview\":\"state\"", true}},
       {"暗中提防|-|interaction|bToA|ai|1|-"}},
      {"a stated kinship becomes the identity of the table",
       {{0, "甲", "父子关系", "interaction", "forward",
         ",\"overview\":\"state\",\"relation_key\":\"father_son\",\"affinity\":\"close\""}},
       {"父子|father_son|identity|mutual|ai|1|-"}},
      {"the same label in another direction and class starts anew",
       {{0, "甲", "互不服气", "interaction", "mutual", ",\"overview\":\"state\""},
        {1, "乙", "互不服气", "interaction", "forward", ""}},
       {"互不服气|-|interaction|mutual|ai|1|-", "互不服气|-|interaction|aToB|ai|1|互不服气"}},
      {"a passing action is never compared",
       {{0, "甲", "冷笑", "interaction", "mutual", ",\"overview\":\"state\""},
        {1, "乙", "冷笑", "interaction", "mutual", ",\"overview\":\"action\""}},
       {"冷笑|-|interaction|mutual|ai|1|-", "冷笑|-|interaction|mutual|ai|1|-"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new book for each case, since evidence left from another case would join or shift the
    // changes.
    RelationBook book;
    const auto lin = person_ref("林远", book.person("林远"));
    const auto su = person_ref("苏晚", book.person("苏晚"));
    // All three chapters hold the same text, so any of the quotes can be placed in any of them and
    // the chapter index alone sets the order.
    for (std::size_t i = 0; i < 3; ++i) book.write(i, "甲乙丙的故事");
    for (const auto& e : c.evidence) {
      // 林远 is side a of the pair in each case, so a forward change from him reads aToB and a
      // reversed one bToA.
      const auto& from = e.reversed ? su : lin;
      const auto& to = e.reversed ? lin : su;
      std::optional<std::string> decision;
      // The correction repeats the people, kind and direction and differs in its label. The extra
      // members go to the payload alone, so the correction has no relation key, and the joined
      // change loses rivalry and shows a dash.
      if (e.correction)
        decision = "{\"ignored\":false,\"correction\":" +
                   change_json(from, to, e.correction, e.kind, e.direction) + "}";
      book.evidence(e.chapter, e.quote,
                    payload_json(change_json(from, to, e.label, e.kind, e.direction), e.members),
                    decision);
    }
    const auto s = book.must_state();
    // Evidence told from either side has to land in the same pair.
    ASSERT_EQ(s.pairs.size(), 1u);
    EXPECT_EQ(s.pairs[0].pair.a.name, "林远");
    EXPECT_EQ(change_lines(s.pairs[0]), c.changes);
  }
}

// change_lines does not print the affinity, so it is checked here. The stored "close" must vanish
// both from the change and from the evidence under it.
TEST(PairTimeline, KinshipDropsTheAffinity) {
  RelationBook book;
  const auto lin = person_ref("林远", book.person("林远"));
  const auto su = person_ref("苏晚", book.person("苏晚"));
  book.write(0, "林远抱起苏晚。");
  book.evidence(0, "林远抱起苏晚",
                payload_json(change_json(lin, su, "父子", "interaction", "mutual"),
                             ",\"overview\":\"state\",\"relation_key\":\"kinship\","
                             "\"affinity\":\"close\""));
  const auto s = book.must_state();
  ASSERT_EQ(s.pairs.size(), 1u);
  ASSERT_EQ(s.pairs[0].changes.size(), 1u);
  EXPECT_FALSE(s.pairs[0].changes[0].affinity);
  EXPECT_FALSE(s.pairs[0].changes[0].evidence[0].affinity);
}

// Keyframes of one pair are merged by chapter, whichever side the edit or link was written from.
// Within a chapter card links take precedence over an edit, and of two edits the later one stands.
// The labels below name the rule each row tests.
TEST(PairTimeline, KeyframesFromEditsAndCardLinks) {
  RelationBook book;
  const auto lin_id = book.person("林远");
  const auto su_id = book.person("苏晚");
  const auto lin = person_ref("林远", lin_id);
  const auto su = person_ref("苏晚", su_id);
  for (std::size_t i = 0; i < 5; ++i) book.write(i, "正文" + std::to_string(i));
  const auto& ch = book.chapters;
  // Takes the two people as JSON objects joined by a comma. The last argument is raw SQL for
  // affinity and wordings, so text in it needs its own quotes, and no chapter is written as NULL.
  const auto edit = [&](const std::string& actors, std::optional<std::int64_t> chapter,
                        const char* label, const char* extra = "NULL, NULL") {
    exec_ok(book.conn,
            "INSERT INTO relation_edits(actors, chapter_id, label, affinity, wordings) "
            "VALUES ('[" +
                actors + "]', " + (chapter ? std::to_string(*chapter) : std::string("NULL")) +
                ", '" + label + "', " + extra + ")");
  };
  // Stores a link on the owner's card in the field 关系. As above, the affinity is raw SQL and a
  // missing chapter makes the link undated.
  const auto link = [&](std::int64_t owner, std::int64_t target, std::optional<std::int64_t> from,
                        const char* label, const char* affinity = "NULL") {
    exec_ok(book.conn,
            "INSERT INTO entity_links(entity_id, field, target_id, label, sort, from_chapter, "
            "affinity) VALUES (" +
                std::to_string(owner) + ", '关系', " + std::to_string(target) + ", '" + label +
                "', 0, " + (from ? std::to_string(*from) : std::string("NULL")) + ", " + affinity +
                ")");
  };
  // Evidence makes the first pair; a named person only known to keyframes
  // makes the last one.
  book.write(0, "林远与苏晚同行。");
  book.evidence(0, "林远与苏晚同行",
                payload_json(change_json(lin, su, "同行"), ",\"overview\":\"state\""));
  // 老周 has no card and no evidence, so this edit alone has to create the second pair.
  edit(lin + "," + person_ref("老周", std::nullopt), ch[1], "旧识");
  edit(su + "," + lin, ch[3], "同门",
       "'close', '{\"from\":{\"label\":\"师兄\",\"basis\":\"stated\"}}'");
  // Same pair and same chapter as the next edit: 后到的 is expected and 先到的 leaves no trace.
  edit(lin + "," + su, ch[2], "先到的");
  edit(lin + "," + su, ch[2], "后到的");
  edit(lin + "," + su, std::nullopt, "自幼相识");
  // A pronoun without a card id resolves to nobody. The edit is dropped without failing the state,
  // and adds neither a pair nor a person.
  edit(person_ref("他", std::nullopt) + "," + su, ch[1], "不明");
  edit(lin + "," + su, ch[4], "超出截止");
  edit(su + "," + lin, ch[1], "让位于卡片");
  // Both cards link to each other from chapter 2. They form one keyframe with 2 links, whose label
  // and affinity come from 师妹 because this label is blank, and the edit 让位于卡片 gives way to them.
  link(lin_id, su_id, ch[1], " ");
  link(su_id, lin_id, ch[1], "师妹", "'friendly'");
  // A card linked to itself makes no pair, so the count of pairs stays at 2.
  link(lin_id, lin_id, ch[1], "自己");
  link(lin_id, su_id, std::nullopt, "未注日期");

  // Chapter, label, number of card links, affinity and basis. A link count of 0 marks a keyframe
  // that came from an edit.
  const auto summary = [](const RelationPairState& pair) {
    std::vector<std::string> out;
    for (const auto& k : pair.author_edits)
      out.push_back((k.chapter_id ? std::to_string(*k.chapter_id) : std::string("-")) + "|" +
                    k.label + "|" + std::to_string(k.links.size()) + "|" +
                    (k.affinity ? "aff" : "-") + "|" + (k.basis ? "basis" : "-"));
    return out;
  };
  // Named by position counted from one, so c2 is the id of ch[1].
  const std::string c2 = std::to_string(ch[1]), c3 = std::to_string(ch[2]),
                    c4 = std::to_string(ch[3]), c5 = std::to_string(ch[4]);

  // Up to chapter 4 (explicit, not the latest): no undated link, nothing of
  // chapter 5.
  auto early = book.must_state(ch[3], false);
  ASSERT_EQ(early.pairs.size(), 2u);
  // Keyframes do not count as changes: the one here comes from the evidence in the first chapter.
  EXPECT_EQ(early.pairs[0].changes.size(), 1u);
  // The undated keyframe comes first, then the others by chapter. 同门 was stored with 苏晚 first and
  // still belongs to this pair.
  EXPECT_EQ(summary(early.pairs[0]),
            (std::vector<std::string>{"-|自幼相识|0|-|-", c2 + "|师妹|2|aff|-",
                                      c3 + "|后到的|0|-|-", c4 + "|同门|0|aff|basis"}));
  EXPECT_TRUE(early.pairs[1].changes.empty());
  // He is the second actor of the edit but side a here, because sides follow the text order of the
  // keys and "name:" sorts before "person:".
  EXPECT_EQ(early.pairs[1].pair.a.key, "name:老周");
  ASSERT_EQ(early.people.size(), 3u);
  EXPECT_EQ(early.people[2].name, "老周");

  // At the latest position the undated link replaces the undated edit, and
  // chapter 5's edit is in range.
  auto latest = book.must_state();
  ASSERT_EQ(latest.pairs.size(), 2u);
  EXPECT_EQ(
      summary(latest.pairs[0]),
      (std::vector<std::string>{"-|未注日期|1|-|-", c2 + "|师妹|2|aff|-", c3 + "|后到的|0|-|-",
                                c4 + "|同门|0|aff|basis", c5 + "|超出截止|0|-|-"}));
}

// The first row has one actor instead of two, the second an unknown basis. Unlike an actor that
// merely resolves to nobody, stored text that cannot be read fails the whole state.
TEST(PairTimeline, UnreadableKeyframeFailsTheState) {
  const char* bad[] = {
      "INSERT INTO relation_edits(actors, label) VALUES ('[{\"name\":\"林远\"}]', '')",
      "INSERT INTO relation_edits(actors, label, wordings) VALUES "
      "('[{\"name\":\"林远\"},{\"name\":\"苏晚\"}]', '', '{\"from\":{\"basis\":\"guess\"}}')",
  };
  for (const char* sql : bad) {
    SCOPED_TRACE(sql);
    RelationBook book;
    book.person("林远");
    book.person("苏晚");
    exec_ok(book.conn, sql);
    auto s = book.state();
    ASSERT_FALSE(s.has_value());
    EXPECT_EQ(s.error().kind(), AppError::Kind::Database);
  }
}

// A revelation counts even when it lies after the requested position, so a reader at chapter 2
// sees the quarrel already marked as staged. With no chapter ordinal, the link to the earlier
// evidence rests on the reference 断桥边的争吵, which occurs in its quote.
TEST(PairTimeline, LaterRevelationOverturnsEvidenceBeforeTheCutoff) {
  RelationBook book;
  const auto lin = person_ref("林远", book.person("林远"));
  const auto su = person_ref("苏晚", book.person("苏晚"));
  book.write(0, "林远和苏晚在断桥边的争吵惊动了众人。");
  book.write(1, "无事。");
  book.write(3, "苏晚承认断桥边的争吵不过是演给外人看的。");
  const auto earlier =
      book.evidence(0, "林远和苏晚在断桥边的争吵",
                    payload_json(change_json(lin, su, "决裂"),
                                 ",\"overview\":\"state\",\"affinity\":\"hostile\""));
  const auto revelation = book.evidence(
      3, "苏晚承认断桥边的争吵不过是演给外人看的",
      payload_json(change_json(su, lin, "揭穿"),
                   ",\"overview\":\"state\",\"revelation\":{\"kind\":\"staged\",\"reference\":"
                   "\"断桥边的争吵\",\"chapterOrdinal\":null}"));
  // The position is before the revelation's chapter, so the revelation is not a change of its own
  // and one change remains.
  const auto s = book.must_state(book.chapters[1], false);
  ASSERT_EQ(s.pairs.size(), 1u);
  ASSERT_EQ(s.pairs[0].changes.size(), 1u);
  const auto& change = s.pairs[0].changes[0];
  // The stored label 决裂 is replaced by a fixed wording that tells the reader this was an
  // appearance.
  EXPECT_EQ(change.label, "当时的表象");
  EXPECT_FALSE(change.relation_key);
  const auto& e = change.evidence.at(0);
  EXPECT_EQ(e.id, earlier);
  ASSERT_TRUE(e.revised_by);
  EXPECT_EQ(e.revised_by->id, revelation);
  EXPECT_EQ(e.revised_by->kind, RevelationKind::Staged);
  // The evidence was stored as a state with a hostile affinity. Once overturned it is lowered to
  // an action and loses the affinity, so it no longer speaks for the relation.
  EXPECT_EQ(e.overview, EvidenceBasis::Action);
  EXPECT_FALSE(e.affinity);
}

}  // namespace
}  // namespace quillstead::relations::pair_timeline_test
