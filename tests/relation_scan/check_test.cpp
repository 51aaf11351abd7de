// Judging located observations: the field rules, the hypothesis rules, the
// reserved keys, the record an accepted one becomes, its place in the
// chapter, the order of a piece's items and the reply's name set.
#include "relation_scan/checks/check.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "relations/storage/relation_writes.h"
#include "text/utf8.h"

namespace quillstead::ai::relations::check_test {
namespace {

namespace rel = quillstead::relations;

// Only 张三 has an alias, so a quote that says 三哥 can be matched to a person through this table
// alone.
const ScanRoster kRoster = {{"张三", {"三哥"}}, {"李四", {}}, {"王五", {}}};

// An item that passes every check when its quote stands in the piece and names both people. Tests
// edit single fields of it, so a changed outcome can be traced to the edit.
json::Json observation(const std::string& quote) {
  json::Json o = json::Json::parse(R"({
    "from":"张三","to":"李四","kind":"interaction","direction":"mutual",
    "relationKey":"friendly","label":"朋友","overview":"state","affinity":"friendly",
    "timeKind":"current","support":"explicit"})");
  o["quote"] = quote;
  return o;
}

// Reads the elements against the piece and checks every one that reads.
std::vector<CheckedObservation> judge(const std::vector<json::Json>& elements,
                                      const std::string& piece, const std::string& chapter = "",
                                      std::size_t piece_start = 0,
                                      std::optional<ObservationPrior> prior = std::nullopt) {
  // The elements take the route of a model's reply: one array, located in the piece, then judged
  // one after the other.
  json::Json list = json::Json::array();
  for (const auto& e : elements) list.push_back(e);
  const std::vector<LocatedObservation> located = read_model_observations(list, piece);
  // Gathered over the whole list before the first item is judged, because each check sees the
  // names of all. The context keeps a pointer to this set, so it must outlive the loop.
  const PairedNames names = collect_paired_names(located);
  // Without a chapter the piece serves as its own chapter, starting at byte 0.
  const ObservationContext ctx{
      piece, text::ByteOffset{piece_start}, chapter.empty() ? piece : chapter, kRoster, prior,
      &names};
  ObservationCursor cursor{&located, 0};
  std::vector<CheckedObservation> out;
  // Each call steps over refused items and returns the next accepted one; an empty result ends the
  // list.
  while (auto item = check_relation_observation(cursor, ctx)) {
    // Whatever is accepted, the chapter store must take: a refused item
    // would fail the whole chapter.
    rel::RelationCorrection change;
    change.from.name = item->from;
    change.to.name = item->to;
    change.label = item->label;
    change.kind = item->kind;
    change.direction = item->direction;
    change.wordings = item->wordings;
    EXPECT_TRUE(rel::validate_relation_text(change)) << item->label;
    EXPECT_TRUE(item->wordings) << item->label;
    // And the quote stands at its place in the chapter.
    const auto at = text::byte_of_utf16(
        ctx.chapter_text, text::Utf16Offset{static_cast<std::size_t>(item->start_offset)});
    // The offset is tested before it is used, since reading an empty optional is undefined.
    EXPECT_TRUE(at && ctx.chapter_text.substr(at->value).starts_with(item->quote)) << item->quote;
    out.push_back(std::move(*item));
  }
  // Refused items must be consumed too, or a caller that resumes from the cursor would judge them
  // again.
  EXPECT_EQ(cursor.next, located.size());
  return out;
}

// Holds one act and one plain statement about the same two people, so tests can set a quote that
// only shows contact against one that proves the relation.
const std::string kPiece =
    "酒馆里人声嘈杂。张三拍了拍李四的肩，笑着说：“走，喝酒去。”张三和李四彼此信任。";

TEST(CheckRelationObservation, FieldRules) {
  struct Case {
    std::string name;
    // Edits a fresh copy of the passing observation, so no row is affected by the one before it.
    std::function<void(json::Json&)> change;
    bool accepted;
    // The default is the observation's own label; only rows that end on a replacement name
    // another.
    std::string label = "朋友";
  };
  std::string long_label;
  for (int i = 0; i < 27; ++i) long_label += "友";
  std::string long_name;
  for (int i = 0; i < 49; ++i) long_name += "张";
  // The label is sought in a fixed order: the item's own, wordings.from, wordings.to, then the one
  // belonging to the affinity. 未有依据 counts as no label, so with it in the first two places the
  // third gives 兄弟, and with no wordings the friendly affinity gives 相处友善.
  const std::vector<Case> cases = {
      {"as given", [](json::Json&) {}, true},
      {"a label of 27 characters takes wordings.from",
       [&](json::Json& o) {
         o["label"] = long_label;
         o["wordings"] = json::Json::parse(R"({"from":{"label":"好友"},"to":{"label":"兄弟"}})");
       },
       true, "好友"},
      {"then wordings.to",
       [](json::Json& o) {
         o["label"] = "未有依据";
         o["wordings"] =
             json::Json::parse(R"({"from":{"label":"未有依据"},"to":{"label":"兄弟"}})");
       },
       true, "兄弟"},
      {"then the affinity's label", [](json::Json& o) { o["label"] = "未有依据"; }, true,
       "相处友善"},
      {"no label and no affinity",
       [](json::Json& o) {
         // With the affinity removed as well, no source of a label is left, and the item is
         // dropped instead of being stored without one.
         o["label"] = "";
         o.erase("affinity");
       },
       false},
      {"key beginning with a digit", [](json::Json& o) { o["relationKey"] = "1friend"; }, false},
      {"key with a capital", [](json::Json& o) { o["relationKey"] = "Friend"; }, false},
      {"key with a hyphen", [](json::Json& o) { o["relationKey"] = "old-friend"; }, false},
      {"key ending in underscore and digits", [](json::Json& o) { o["relationKey"] = "friend_2"; },
       true},
      {"identity going forward",
       [](json::Json& o) {
         // A one-way identity is refused outright, not turned into a mutual one as the companion
         // item further down is.
         o["kind"] = "identity";
         o["direction"] = "forward";
       },
       false},
      {"a name of 49 characters", [&](json::Json& o) { o["from"] = long_name; }, false},
      {"a name with a control character", [](json::Json& o) { o["to"] = "李\u0007四"; }, false},
      {"reserved key without agency", [](json::Json& o) { o["relationKey"] = "counterplay"; },
       false},
      {"reserved key imposition", [](json::Json& o) { o["relationKey"] = "imposition"; }, false},
      {"cooperation is not reserved", [](json::Json& o) { o["relationKey"] = "cooperation"; },
       true},
      {"revelation key without a revelation",
       [](json::Json& o) { o["relationKey"] = "revelation"; }, false},
      {"agency action outside the quote",
       [](json::Json& o) {
         // 推开门 stands nowhere in the quote, so the claimed action has no text behind it. The whole
         // observation goes, not just its agency part.
         o["agency"] =
             json::Json::parse(R"({"kind":"counterplay","action":"推开门","basis":"李四"})");
         o.erase("affinity");
       },
       false},
      {"a person the quote does not name", [](json::Json& o) { o["to"] = "王五"; }, false},
      {"one person under two names", [](json::Json& o) { o["to"] = "张三"; }, false},
  };
  for (const auto& c : cases) {
    json::Json o = observation("张三拍了拍李四的肩");
    c.change(o);
    const auto got = judge({o}, kPiece);
    // Asserted, not merely expected, because got[0] is read next and would not exist in an empty
    // result.
    ASSERT_EQ(got.size(), c.accepted ? 1u : 0u) << c.name;
    if (c.accepted) {
      EXPECT_EQ(got[0].label, c.label) << c.name;
    }
  }
}

TEST(CheckRelationObservation, HypothesisRules) {
  struct Case {
    std::string name;
    std::string piece;
    std::string quote;
    std::function<void(json::Json&)> change;
    bool accepted;
  };
  auto none = [](json::Json&) {};
  // The wording and the closing mark decide. 大概 marks a guess, but the same sentence ending in a
  // question mark is refused, and so is the 据说 row although it contains 大概 too. A guess must also
  // be current: the last row differs from the first only in its timeKind.
  const std::vector<Case> cases = {
      {"a guess ending with a full stop", "张三心想，李四大概早就知道了。",
       "张三心想，李四大概早就知道了。", none, true},
      {"the same guess asked", "张三心想，李四大概早就知道了？", "张三心想，李四大概早就知道了？",
       none, false},
      {"hearsay after a corner mark", "「据说张三和李四大概是旧识。」",
       "「据说张三和李四大概是旧识。", none, false},
      {"no guess phrase", "张三知道李四来过。", "张三知道李四来过。", none, false},
      {"a recalled guess", "张三心想，李四大概早就知道了。", "张三心想，李四大概早就知道了。",
       [](json::Json& o) { o["timeKind"] = "recalled"; }, false},
  };
  for (const auto& c : cases) {
    json::Json o = observation(c.quote);
    o["overview"] = "hypothesis";
    o["relationKey"] = "suspicion_of_knowing";
    o["label"] = "怀疑";
    c.change(o);
    const auto got = judge({o}, c.piece);
    ASSERT_EQ(got.size(), c.accepted ? 1u : 0u) << c.name;
    if (c.accepted) {
      EXPECT_EQ(got[0].basis, rel::EvidenceBasis::Hypothesis) << c.name;
      // The base observation claims a friendly affinity. A guess cannot establish one, so it is
      // removed while the item itself is kept.
      EXPECT_FALSE(got[0].affinity) << c.name;
      EXPECT_EQ(got[0].time_kind, rel::TimeKind::Current) << c.name;
    }
  }
}

TEST(CheckRelationObservation, AcceptedRecord) {
  // Stated in so many words: the affinity holds and nothing needs review.
  const auto stated = judge({observation("张三和李四彼此信任")}, kPiece);
  ASSERT_EQ(stated.size(), 1u);
  const CheckedObservation& s = stated[0];
  EXPECT_EQ(s.from, "张三");
  EXPECT_EQ(s.to, "李四");
  EXPECT_EQ(s.quote, "张三和李四彼此信任");
  EXPECT_EQ(s.affinity, rel::Affinity::Friendly);
  EXPECT_EQ(s.basis, rel::EvidenceBasis::State);
  EXPECT_FALSE(s.uncertain_reason);
  ASSERT_TRUE(s.wordings);
  // The reply gave no wordings, so they are filled in from the label.
  EXPECT_EQ(s.wordings->from.label, "朋友");
  EXPECT_EQ(s.relation_key, "friendly");

  // A pat on the shoulder does not prove the friendship: kept for review.
  const auto pat = judge({observation("张三拍了拍李四的肩")}, kPiece);
  ASSERT_EQ(pat.size(), 1u);
  // The item claims a state here as well, but the quote shows only an act. The text outweighs the
  // claim: the basis becomes Action, the affinity is dropped and a reason for review is attached.
  EXPECT_FALSE(pat[0].affinity);
  EXPECT_EQ(pat[0].basis, rel::EvidenceBasis::Action);
  EXPECT_EQ(pat[0].uncertain_reason, "这处关系状态的原文依据还需要核对");

  // An alias found through the roster is the stored form.
  json::Json alias = observation("三哥拍了拍李四的肩");
  const auto aliased = judge({alias}, "三哥拍了拍李四的肩，笑着走了。");
  ASSERT_EQ(aliased.size(), 1u);
  EXPECT_EQ(aliased[0].from, "三哥");
}

TEST(CheckRelationObservation, PositionCountsUtf16UnitsOfTheChapter) {
  // One character outside the Basic Multilingual Plane before the piece and
  // one inside it before the quote: each counts two units.
  const std::string head = "😀前文。\n";
  const std::string piece = "😀张三和李四彼此信任。";
  const std::string chapter = head + piece;
  // head.size() is a byte count, 14 here, while the same text is only 6 UTF-16 units long.
  const auto got = judge({observation("张三和李四彼此信任")}, piece, chapter, head.size());
  ASSERT_EQ(got.size(), 1u);
  const std::size_t quote_byte = chapter.find("张三和李四彼此信任");
  EXPECT_EQ(static_cast<std::size_t>(got[0].start_offset),
            text::utf16_of_byte(chapter, text::ByteOffset{quote_byte})->value);
  // The emoji gives 2, 前文。 gives 3, the line break 1 and the piece's own emoji 2, so the quote
  // starts at unit 8. Its byte offset is 18.
  EXPECT_EQ(got[0].start_offset, 2 + 3 + 1 + 2);
  // A piece start inside a character cannot be placed: nothing is yielded
  // that the store would refuse.
  EXPECT_TRUE(judge({observation("张三和李四彼此信任")}, piece, chapter, 1).empty());
}

TEST(CheckRelationObservation, HostilityFlags) {
  // The hostility examination sets the one-sided move and the action item:
  // a jointly stated hostility is a state; one turning on the other without
  // a joint statement is a one-sided state going forward; a hostile word
  // about them that is neither stays for review under its own label; and
  // nothing hostile in the text at all leaves an action item.
  struct Case {
    std::string name;
    std::string quote;
    std::string affinity;
    // Empty where the claimed affinity must be dropped for want of a statement that bears it out.
    std::optional<rel::Affinity> stored_affinity;
    rel::EvidenceBasis overview;
    rel::RelationDirection direction;
    std::string label;
  };
  const std::vector<Case> cases = {
      {"joint hostility", "张三和李四势不两立", "hostile", rel::Affinity::Hostile,
       rel::EvidenceBasis::State, rel::RelationDirection::Mutual, "死对头"},
      {"one turning away", "张三对李四日渐疏远", "strained", rel::Affinity::Strained,
       rel::EvidenceBasis::State, rel::RelationDirection::Forward, "死对头"},
      {"a hostile word only", "张三恨透了李四，从此一刀两断", "hostile", std::nullopt,
       rel::EvidenceBasis::Action, rel::RelationDirection::Mutual, "死对头"},
      {"a plain act", "张三推了李四一把", "hostile", std::nullopt, rel::EvidenceBasis::Action,
       rel::RelationDirection::Mutual, "当场互动"},
  };
  for (const auto& c : cases) {
    // Each row starts out mutual, with a state claimed and the label 死对头. The forward direction in
    // the second row, the Action basis in the last two and the label 当场互动 are therefore the
    // check's own doing.
    json::Json o = observation(c.quote);
    o["affinity"] = c.affinity;
    o["label"] = "死对头";
    o["relationKey"] = "enemies";
    const auto got = judge({o}, c.quote + "。");
    ASSERT_EQ(got.size(), 1u) << c.name;
    EXPECT_EQ(got[0].affinity, c.stored_affinity) << c.name;
    EXPECT_EQ(got[0].basis, c.overview) << c.name;
    EXPECT_EQ(got[0].direction, c.direction) << c.name;
    EXPECT_EQ(got[0].label, c.label) << c.name;
  }
}

TEST(CheckRelationObservation, CursorStopsAtEachAcceptedItem) {
  json::Json bad = observation("张三拍了拍李四的肩");
  // A capital letter makes the key invalid, so this item fails wherever it stands in the list.
  bad["relationKey"] = "Bad";
  const std::vector<json::Json> elements = {bad, observation("张三拍了拍李四的肩"), bad,
                                            observation("张三和李四彼此信任")};
  json::Json list = json::Json::array();
  for (const auto& e : elements) list.push_back(e);
  const auto located = read_model_observations(list, kPiece);
  // Left empty: these items must be accepted without any help from the names of the reply.
  const PairedNames names;
  const ObservationContext ctx{kPiece, {}, kPiece, kRoster, std::nullopt, &names};
  ObservationCursor cursor{&located, 0};
  ASSERT_TRUE(check_relation_observation(cursor, ctx));
  EXPECT_EQ(cursor.next, 2u);  // the failing first one consumed, the rest untouched
  // Steps over the bad item at index 2, accepts the one at index 3 and stops behind it, which
  // leaves nothing for the next call.
  ASSERT_TRUE(check_relation_observation(cursor, ctx));
  EXPECT_EQ(cursor.next, 4u);
  EXPECT_FALSE(check_relation_observation(cursor, ctx));
}

TEST(CheckRelationObservation, CompanionIsAnIdentityBothWays) {
  const std::string piece = "张三与李四一路同行，互相照应。";
  json::Json o = observation("张三与李四一路同行，互相照应");
  o["overview"] = "inferred";
  o["relationKey"] = "companion";
  // The item comes in as a convergent interaction. For companions both the kind and the direction
  // are rewritten, and the key companion becomes companionship with a label of its own.
  o["direction"] = "convergent";
  const auto got = judge({o}, piece);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].kind, rel::RelationKind::Identity);
  EXPECT_EQ(got[0].direction, rel::RelationDirection::Mutual);
  EXPECT_EQ(got[0].label, "同伴");
  EXPECT_EQ(got[0].relation_key, "companionship");
  EXPECT_FALSE(got[0].contact_kind);
}

TEST(CheckRelationObservation, AdjacentSupportWidensTheShownQuote) {
  const std::string piece = "雨停了。张三和李四是多年的老友。张三拍了拍李四的肩。";
  json::Json o = observation("张三拍了拍李四的肩");
  // The pat alone proved no affinity in the record test above; here the friendly affinity has to
  // come from the supporting sentence.
  o["stateBasis"] = "inferred";
  o["supportingQuote"] = json::Json::parse(R"({"source":"text","quote":"张三和李四是多年的老友"})");
  const auto got = judge({o}, piece);
  ASSERT_EQ(got.size(), 1u);
  // The shown quote runs from the start of the support to the end of the original quote and takes
  // in the full stop between them, so it is still one unbroken stretch of the chapter.
  EXPECT_EQ(got[0].quote, "张三和李四是多年的老友。张三拍了拍李四的肩");
  // 雨停了。 comes first and takes four units; the position follows the widened quote, not the
  // original one.
  EXPECT_EQ(got[0].start_offset, 4);
  EXPECT_EQ(got[0].affinity, rel::Affinity::Friendly);
  EXPECT_EQ(got[0].basis, rel::EvidenceBasis::State);
  EXPECT_FALSE(got[0].basis_chapter);

  // The same supporting quote about somebody else proves nothing.
  json::Json other = o;
  // This sentence also stands in the piece, but names neither person. The item survives with its
  // original quote and without the affinity.
  other["supportingQuote"]["quote"] = "雨停了";
  const auto plain = judge({other}, piece);
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(plain[0].quote, "张三拍了拍李四的肩");
  EXPECT_FALSE(plain[0].affinity);
}

TEST(CheckRelationObservation, AgencyItem) {
  const std::string piece = "那股邪气占据了张三的身体。张三逼李四跪下。李四只得跪下。";
  json::Json o = observation(piece);
  o.erase("affinity");
  o["direction"] = "forward";
  o["relationKey"] = "pressure";
  o["label"] = "逼迫";
  // Both the action and its basis are word for word in the quote: one sentence shows the pressure,
  // the next shows 李四 giving way.
  o["agency"] = json::Json::parse(
      R"({"kind":"imposition","action":"张三逼李四跪下","basis":"李四只得跪下"})");
  const auto got = judge({o}, piece);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].label, "施压");
  // The reserved key is refused when an item merely names it, as the field rules show; here it is
  // earned through the agency proof and replaces pressure, just as 施压 replaces the label 逼迫.
  EXPECT_EQ(got[0].relation_key, "imposition");
  EXPECT_EQ(got[0].direction, rel::RelationDirection::Forward);
  EXPECT_EQ(got[0].basis, rel::EvidenceBasis::Action);
  EXPECT_EQ(got[0].time_kind, rel::TimeKind::Current);
  EXPECT_FALSE(got[0].basis_chapter);
  ASSERT_TRUE(got[0].wordings);
  // The relation runs one way, so the side it is aimed at gets a wording of its own.
  EXPECT_EQ(got[0].wordings->to.label, "施压中的另一方");

  // Without the signs of control the same proof is not judged.
  const std::string plain = "张三逼李四跪下。李四只得跪下。";
  json::Json p = o;
  p["quote"] = plain;
  EXPECT_TRUE(judge({p}, plain).empty());
}

TEST(CheckRelationObservation, RevelationItem) {
  const std::string piece = "张三对李四说：“那天在祠堂门口的那出戏是我们演给守卫看的。”";
  json::Json o = observation("张三对李四说：“那天在祠堂门口的那出戏是我们演给守卫看的。");
  // The reference has to be found in the quote, and 祠堂门口 is. The item's own key, friendly, gives
  // way to revelation, which may not be claimed without this object.
  o["revelation"] = json::Json::parse(R"({"kind":"staged","reference":"祠堂门口"})");
  const auto got = judge({o}, piece);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].label, "揭晓先前在演戏");
  EXPECT_EQ(got[0].relation_key, "revelation");
  ASSERT_TRUE(got[0].revelation);
  EXPECT_EQ(got[0].revelation->reference, "祠堂门口");
  EXPECT_EQ(got[0].basis, rel::EvidenceBasis::Action);
  // Telling that an earlier scene was staged is an act and proves no feeling, so the friendly
  // affinity of the base item does not carry over.
  EXPECT_FALSE(got[0].affinity);

  // A clarification the quote does not bear out drops the observation.
  json::Json c = o;
  // Only the kind differs. An unproven revelation is not stripped off to leave an ordinary item
  // behind.
  c["revelation"] = json::Json::parse(R"({"kind":"clarified","reference":"祠堂门口"})");
  EXPECT_TRUE(judge({c}, piece).empty());
}

TEST(CheckRelationObservation, PreviousEvidenceOnlyFromThePreviousChapter) {
  const std::string piece = "张三冷冷地看着李四。";
  const std::string prior_text = "张三和李四早已势不两立。";
  json::Json o = observation("张三冷冷地看着李四");
  o["affinity"] = "hostile";
  o["overview"] = "inferred";
  o["direction"] = "forward";
  o["relationKey"] = "enmity";
  o["label"] = "宿敌";
  // The source names the prior text, so the support is looked for there and not in the piece,
  // which does not contain it.
  o["supportingQuote"] =
      json::Json::parse(R"({"source":"priorText","quote":"张三和李四早已势不两立"})");
  const auto previous = judge({o}, piece, "", 0, ObservationPrior{prior_text, false, 7});
  ASSERT_EQ(previous.size(), 1u);
  // The chapter number comes from the prior passed in. It is recorded because this evidence lies
  // outside the chapter that is being judged.
  EXPECT_EQ(previous[0].basis_chapter, 7);
  EXPECT_EQ(previous[0].label, "敌视");
  EXPECT_EQ(previous[0].relation_key, "hostility");
  // The same support from earlier in the chapter rests on no other chapter.
  const auto same = judge({o}, piece, "", 0, ObservationPrior{prior_text, true, std::nullopt});
  ASSERT_EQ(same.size(), 1u);
  EXPECT_FALSE(same[0].basis_chapter);
  // Without a prior text the supporting quote cannot be placed.
  const auto none = judge({o}, piece);
  // The item is still accepted. Losing the support costs it the hostile label, not its place in
  // the result.
  ASSERT_EQ(none.size(), 1u);
  EXPECT_NE(none[0].label, "敌视");
}

// Sets the two values the order depends on; the label only tells the items apart afterwards.
CheckedObservation at(std::int64_t position, rel::EvidenceBasis overview, std::string label) {
  CheckedObservation c;
  c.start_offset = position;
  c.basis = overview;
  c.label = std::move(label);
  return c;
}

TEST(OrderCheckedObservations, PositionThenGroupThenReply) {
  using B = rel::EvidenceBasis;
  std::vector<CheckedObservation> items = {
      at(9, B::State, "a"),      at(3, B::Action, "b"), at(3, B::Hypothesis, "c"),
      at(3, B::Inferred, "d"),   at(3, B::Action, "e"), at(3, B::State, "f"),
      at(0, B::Hypothesis, "g"), at(9, B::Action, "h"), at(9, B::State, "i"),
  };
  // Within a position, State and Inferred form one group ahead of Action and Hypothesis, and each
  // group keeps the order of the reply. At position 3 that gives d, f and then b, c, e; at
  // position 9, a and i come before h although h stood between them.
  order_checked_observations(items);
  std::string order;
  for (const auto& i : items) order += i.label;
  EXPECT_EQ(order, "gdfbceaih");
}

TEST(CollectPairedNames, Cases) {
  auto located = [](const std::string& from, const std::string& to, const std::string& quote,
                    const std::string& support) {
    json::Json o = observation(quote);
    o["from"] = from;
    o["to"] = to;
    o["support"] = support;
    return o;
  };
  json::Json list = json::Json::array();
  // The spaces around 张三 are trimmed, so the name is collected in the form the text uses.
  list.push_back(located(" 张三 ", "李四", "张三推开李四", "explicit"));
  // 对方 is a way of referring to someone, not a name, so only 王五 comes from this pair.
  list.push_back(located("对方", "王五", "对方拦住王五", "explicit"));
  // The two sides are judged one by one: the single character 钱 is left out and 赵六 still counts.
  list.push_back(located("赵六", "钱", "赵六看着钱", "explicit"));
  // Has the same verb as the first pair, but the support is uncertain, so neither name is taken.
  list.push_back(located("孙七", "周八", "孙七推开周八", "uncertain"));
  // Explicit, yet the quote only puts the two in one place, and neither name is taken.
  list.push_back(located("吴九", "郑十", "吴九和郑十在一起", "explicit"));
  // The quote contains 张三 only as the beginning of 张三丰, which is no mention of a second person.
  // The 张三 in the result comes from the first pair.
  list.push_back(located("张三丰", "张三", "张三丰独自坐着", "explicit"));
  const std::string piece =
      "张三推开李四。对方拦住王五。赵六看着钱。孙七推开周八。吴九和郑十在一起。张三丰独自坐着。";
  const auto got = collect_paired_names(read_model_observations(list, piece));
  EXPECT_EQ(got, (PairedNames{"张三", "李四", "王五", "赵六"}));
}

}  // namespace
}  // namespace quillstead::ai::relations::check_test
