/*
 * Checks how stored relation evidence is sorted when the state of a book is built: into pending
 * entries that wait for the author, into changes of a pair, or into both. The tests fill a
 * RelationBook with people, chapters and evidence rows, build the state once with must_state(),
 * and then look rows up by the id they were stored under. People come first, because the payloads
 * carry the ids that person() hands out. Evidence that rests on an earlier chapter also records
 * that chapter's hash, so the chapter has to be written before the evidence.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "relations/relation_book.h"
#include "relations/state.h"

namespace quillstead::relations::evidence_status_test {
namespace {

using testing::change_json;
using testing::exec_ok;
using testing::payload_json;
using testing::person_ref;
using testing::RelationBook;

// The tests below count on positions in this text: 林远 begins at 3 and the second 苏晚 at 14.
// Changing it shifts the expected offsets and the pending order.
constexpr const char* kText0 = "雨夜。林远对苏晚冷笑了一声。苏晚转身离开。";
constexpr const char* kText1 = "次日，林远在城门口拦住苏晚。";
constexpr const char* kText2 = "三日后，林远与苏晚不再说话。";
// The entries expected to be optional in these tests carry this reason, but it is not enough
// alone: an identity that differs from the confirmed one keeps its draft.
constexpr const char* kByReference = "引文通过附近的称呼或指代判断人物，请核对双方身份";

// Holds what person_ref() returns for the two people, ready for change_json(), not their plain
// names.
struct People {
  std::string lin, su;
};

// Gives nullptr when the row is not pending, which is the expected answer for clean evidence. The
// pointer reaches into s.pending, so the state must outlive it.
const PendingEvidence* pending_of(const RelationState& s, std::int64_t id) {
  for (const auto& p : s.pending)
    if (p.evidence.id == id) return &p;
  return nullptr;
}

// A change can rest on several pieces of evidence, so the search goes down to their ids and
// returns the change that holds the row. The pointer is borrowed from the state, as above.
const PairChange* change_with(const RelationState& s, std::int64_t id) {
  for (const auto& pair : s.pairs)
    for (const auto& c : pair.changes)
      for (const auto& e : c.evidence)
        if (e.id == id) return &c;
  return nullptr;
}

// The flags ignored, adoptable, optional and draft describe the pending entry and are compared
// only when a reason is expected; becomes_change is checked in either case.
struct Case {
  const char* name;
  // Stores the evidence under test and answers its id.
  std::function<std::int64_t(RelationBook&, const People&)> store;
  const char* reason;  // "" when none
  bool ignored = false;
  bool adoptable = false;
  bool optional = false;
  bool draft = false;
  bool becomes_change = false;
};

TEST(EvidenceStatus, ReasonsAndFlags) {
  // The members text is pasted in behind the change, hence its leading comma. Passing it replaces
  // the default, so a case that still wants the state overview has to repeat it.
  const auto plain = [](const People& p, const char* label = "冷眼相对",
                        std::string_view members = ",\"overview\":\"state\"") {
    return payload_json(change_json(p.lin, p.su, label), members);
  };
  const Case cases[] = {
      {"ignored outranks a vanished quote",
       [&](RelationBook& b, const People& p) {
         // This quote is missing from the chapter too, as in the next case, but being ignored
         // decides the reason and also takes away the draft.
         return b.evidence(0, "早已删掉的句子", plain(p), R"({"ignored":true,"correction":null})");
       },
       "作者已忽略", true, false, false, false, false},
      {"vanished quote",
       [&](RelationBook& b, const People& p) { return b.evidence(0, "早已删掉的句子", plain(p)); },
       "原句已改动或位置待核对", false, false, false, true, false},
      {"pronoun for a person",
       [&](RelationBook& b, const People& p) {
         // The pronoun has no card id. A draft is still prepared, but it cannot be adopted as it
         // stands.
         return b.evidence(0, "林远对苏晚冷笑",
                           payload_json(change_json(person_ref("他", std::nullopt), p.su, "冷笑"),
                                        ",\"overview\":\"state\""));
       },
       "称呼指向的人物待核对", false, false, false, true, false},
      {"the scan's own doubt, otherwise clean",
       [&](RelationBook& b, const People& p) {
         // The scan's own words are passed on as the reason. People and quote are both found, so
         // this entry stays adoptable, unlike the doubts about place or person above.
         return b.evidence(
             0, "林远对苏晚冷笑",
             plain(p, "冷眼相对",
                   ",\"overview\":\"state\",\"uncertain_reason\":\"冷笑未必是敌意\""));
       },
       "冷笑未必是敌意", false, true, false, true, false},
      {"negative evidence outranks a changed previous chapter",
       [&](RelationBook& b, const People& p) {
         // Two conditions are set up at once, a previous-chapter hash not taken from hash_of(0)
         // and the negative flag. Only one reason is reported, and it is the negative one.
         return b.evidence(1, "林远在城门口拦住苏晚",
                           plain(p, "对立",
                                 ",\"overview\":\"state\",\"previous_evidence\":{\"chapter_id\":" +
                                     std::to_string(b.chapters[0]) +
                                     ",\"source_hash\":\"0000000000000000\"},"
                                     "\"negative_needs_review\":true"));
       },
       "新版整理未确认这项关系判断，请核对原句", false, false, false, true, false},
      {"negative evidence is never adoptable as it stands",
       [&](RelationBook& b, const People& p) {
         // Compared with the scan's doubt above, the draft is there as well, but adoptable is
         // false.
         return b.evidence(
             0, "林远对苏晚冷笑",
             plain(p, "敌视", ",\"overview\":\"state\",\"negative_needs_review\":true"));
       },
       "新版整理未确认这项关系判断，请核对原句", false, false, false, true, false},
      {"a previous chapter two chapters back has changed",
       [&](RelationBook& b, const People& p) {
         // The hash is the current one, so the text of the first chapter has not changed. What
         // fails is the distance: evidence in the third chapter has the second before it, not the
         // first.
         return b.evidence(2, "林远与苏晚不再说话",
                           plain(p, "疏远",
                                 ",\"overview\":\"state\",\"previous_evidence\":{\"chapter_id\":" +
                                     std::to_string(b.chapters[0]) + ",\"source_hash\":\"" +
                                     b.hash_of(0) + "\"}"));
       },
       "关联的上一章依据已变化，请核对这条关系", false, false, false, true, false},
      {"a correction silences the scan's doubt",
       [&](RelationBook& b, const People& p) {
         // The correction takes the place of the scanned change, so a doubt about the scanned
         // reading no longer holds anything back: no pending entry, and the row counts as a
         // change.
         return b.evidence(
             0, "林远对苏晚冷笑", plain(p, "冷眼相对", ",\"uncertain_reason\":\"未必\""),
             "{\"ignored\":false,\"correction\":" + change_json(p.lin, p.su, "看不起") + "}");
       },
       "", false, false, false, false, true},
      {"an adopted correction silences it too",
       [&](RelationBook& b, const People& p) {
         return b.evidence(
             0, "林远对苏晚冷笑", plain(p, "冷眼相对", ",\"uncertain_reason\":\"未必\""),
             "{\"ignored\":false,\"correction\":" + change_json(p.lin, p.su, "看不起") +
                 ",\"adopted\":true}");
       },
       "", false, false, false, false, true},
      {"suggested by the scan: offered and accepted",
       [&](RelationBook& b, const People& p) {
         // The row appears twice in the state, as a pending offer with a draft and already as a
         // change of the pair.
         return b.evidence(
             0, "林远对苏晚冷笑",
             plain(p, "冷眼相对", ",\"overview\":\"state\",\"suggest_adoption\":true"));
       },
       "已找到依据，待采用", false, true, false, true, true},
      {"evidence marked automatic is not offered",
       [&](RelationBook& b, const People& p) {
         // Both flags are set and automatic wins: the change counts without an offer.
         return b.evidence(0, "林远对苏晚冷笑",
                           plain(p, "冷眼相对",
                                 ",\"overview\":\"state\",\"suggest_adoption\":true,"
                                 "\"automatic\":true"));
       },
       "", false, false, false, false, true},
      {"a passing action without affinity is not offered",
       [&](RelationBook& b, const People& p) {
         return b.evidence(0, "林远对苏晚冷笑",
                           plain(p, "冷笑", ",\"overview\":\"action\",\"suggest_adoption\":true"));
       },
       "", false, false, false, false, true},
      {"a passing action whose people are inferred adds nothing",
       [&](RelationBook& b, const People& p) {
         // The people are only inferred and the action is a passing one, so the entry is merely
         // optional: no draft and no change.
         return b.evidence(0, "林远对苏晚冷笑",
                           plain(p, "冷笑",
                                 std::string(",\"overview\":\"action\",\"uncertain_reason\":\"") +
                                     kByReference + "\""));
       },
       kByReference, false, false, true, false, false},
      {"what the cards say differs",
       [&](RelationBook& b, const People& p) {
         // The cards must disagree before the state is built. The insert finds both entities by
         // name, so it works only because the loop below creates the people before it calls store.
         exec_ok(b.conn,
                 "INSERT INTO entity_links(entity_id, field, target_id, label, sort) "
                 "SELECT a.id, '关系', z.id, '师父', 0 FROM entities a, entities z "
                 "WHERE a.name = '林远' AND z.name = '苏晚'");
         return b.evidence(0, "林远对苏晚冷笑",
                           plain(p, "仇人", ",\"overview\":\"state\",\"suggest_adoption\":true"));
       },
       "现有关系与依据不同", false, false, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh book for each case keeps one case's evidence, or the card link of the last one, from
    // changing the reason found in another.
    RelationBook book;
    const People people{person_ref("林远", book.person("林远")),
                        person_ref("苏晚", book.person("苏晚"))};
    book.write(0, kText0);
    book.write(1, kText1);
    book.write(2, kText2);
    const auto id = c.store(book, people);
    const auto s = book.must_state();
    const auto* entry = pending_of(s, id);
    // The streamed message is evaluated only when the check fails, and then entry is not null.
    if (*c.reason == '\0') {
      EXPECT_EQ(entry, nullptr) << entry->reason;
    } else {
      ASSERT_NE(entry, nullptr);
      EXPECT_EQ(entry->reason, c.reason);
      EXPECT_EQ(entry->ignored, c.ignored);
      EXPECT_EQ(entry->adoptable, c.adoptable);
      EXPECT_EQ(entry->optional, c.optional);
      EXPECT_EQ(entry->adoption_draft.has_value(), c.draft);
      if (entry->adoption_draft) {
        EXPECT_EQ(entry->adoption_draft->row_id, id);
      }
    }
    // Checked apart from the reason, since a row can be pending and a change at once, or pending
    // only.
    EXPECT_EQ(change_with(s, id) != nullptr, c.becomes_change);
  }
}

TEST(EvidenceStatus, WhatTheEvidenceRecordKeeps) {
  RelationBook book;
  const auto lin = person_ref("林远", book.person("林远"));
  const auto su = person_ref("苏晚", book.person("苏晚"));
  book.write(0, kText0);
  // Nothing here is in doubt, so the row becomes a change and its details can be read from there.
  // Only the from side gets a wording.
  const auto clean = book.evidence(
      0, "林远对苏晚冷笑",
      payload_json(
          change_json(lin, su, "冷眼相对", "interaction", "mutual",
                      ",\"wordings\":{\"from\":{\"label\":\"冤家\"}}"),
          ",\"overview\":\"state\",\"time_kind\":\"recalled\",\"occurred_when\":\"十年前\","
          "\"affinity\":\"strained\",\"contact_kind\":\"meeting\""));
  // Much the same details, but with a doubt and a current time. The missing contact below is
  // therefore due to the doubt, not to a recalled meeting.
  const auto doubted = book.evidence(
      0, "苏晚转身离开",
      payload_json(change_json(lin, su, "疏远"),
                   ",\"overview\":\"state\",\"time_kind\":\"current\",\"affinity\":\"strained\","
                   "\"contact_kind\":\"meeting\",\"uncertain_reason\":\"转身未必是疏远\""));
  const auto s = book.must_state();

  const auto* change = change_with(s, clean);
  ASSERT_NE(change, nullptr);
  const RelationEvidence& kept = change->evidence.at(0);
  EXPECT_EQ(kept.quote, "林远对苏晚冷笑");
  // Three characters, 雨夜。, stand before the quote, so it starts at 3. It is seven characters long,
  // which puts the exclusive end at 10.
  EXPECT_EQ(kept.start, 3u);
  EXPECT_EQ(kept.end, 10u);
  EXPECT_EQ(kept.overview, EvidenceBasis::State);
  EXPECT_EQ(kept.time_kind, TimeKind::Recalled);
  EXPECT_EQ(kept.occurred_when, "十年前");
  EXPECT_EQ(kept.affinity, Affinity::Strained);
  EXPECT_FALSE(kept.contact_kind) << "a recalled meeting is no contact now";
  ASSERT_TRUE(kept.wordings && kept.wording_actors);
  EXPECT_EQ(kept.wordings->from.label, "冤家");
  // The actors follow the ends of the change, from first and to second, so index 1 is 苏晚.
  EXPECT_EQ((*kept.wording_actors)[1].name, "苏晚");

  const auto* entry = pending_of(s, doubted);
  ASSERT_NE(entry, nullptr);
  // Doubt strips the overview, affinity and contact from the evidence, while the time kind stays.
  EXPECT_FALSE(entry->evidence.overview);
  EXPECT_FALSE(entry->evidence.affinity);
  EXPECT_FALSE(entry->evidence.contact_kind);
  EXPECT_EQ(entry->evidence.time_kind, TimeKind::Current);
  EXPECT_FALSE(entry->evidence.wordings);
  EXPECT_EQ(entry->from, "林远");
  EXPECT_EQ(entry->label, "疏远");
}

TEST(EvidenceStatus, IdentityAlreadyConfirmedAddsNothing) {
  RelationBook book;
  const auto lin = person_ref("林远", book.person("林远"));
  const auto su = person_ref("苏晚", book.person("苏晚"));
  book.write(0, "林远收苏晚为徒。");
  book.write(1, "他又教了她一套剑法。她谢过师父。");
  const auto identity = [&](const std::string& from, const std::string& to, const char* label,
                            const char* direction, bool by_reference) {
    std::string members = ",\"overview\":\"state\"";
    if (by_reference) members += std::string(",\"uncertain_reason\":\"") + kByReference + "\"";
    return payload_json(change_json(from, to, label, "identity", direction), members);
  };
  // The confirmed identity that the later rows are measured against. It carries no doubt, unlike
  // the three that follow.
  book.evidence(0, "林远收苏晚为徒", identity(lin, su, "师徒", "mutual", false));
  // Told from the other side: a mutual identity is the same whichever way.
  const auto same = book.evidence(1, "他又教了她", identity(su, lin, "师徒。", "mutual", true));
  // Each of these two differs from the confirmed identity in a way that matters: this one by its
  // label, the next by being one-sided. Both must stay open for a decision.
  const auto other = book.evidence(1, "她谢过师父", identity(lin, su, "恩人", "mutual", true));
  const auto one_sided = book.evidence(1, "一套剑法", identity(su, lin, "师徒", "forward", true));
  const auto s = book.must_state();
  const auto* repeat = pending_of(s, same);
  ASSERT_NE(repeat, nullptr);
  // A repeat adds nothing to adopt, so it is optional and has no draft. Its label ends in a full
  // stop that the confirmed one lacks, which does not count as a difference.
  EXPECT_TRUE(repeat->optional);
  EXPECT_FALSE(repeat->adoption_draft);
  for (auto id : {other, one_sided}) {
    const auto* entry = pending_of(s, id);
    ASSERT_NE(entry, nullptr);
    EXPECT_FALSE(entry->optional);
    EXPECT_TRUE(entry->adoption_draft);
    EXPECT_TRUE(entry->adoptable);
  }
}

TEST(EvidenceStatus, PendingOrderAndChangedContext) {
  RelationBook book;
  const auto lin = person_ref("林远", book.person("林远"));
  const auto su = person_ref("苏晚", book.person("苏晚"));
  book.write(0, kText0);
  book.write(1, kText1);
  // The doubt is there to put every row built with it on the pending list, where the order can be
  // checked.
  const auto doubt = [&](const char* label) {
    return payload_json(change_json(lin, su, label),
                        ",\"overview\":\"state\",\"uncertain_reason\":\"待定\"");
  };
  const auto late_in_text = book.evidence(0, "苏晚转身离开", doubt("a"));  // start 14
  // The quote is not in the text, so the entry can only be placed by its stored offset, 5, between
  // the rows at 0 and 14.
  const auto lost = book.evidence(0, "不在文中", doubt("b"), std::nullopt, true, 5);
  const auto early_in_text = book.evidence(0, "雨夜", doubt("c"));  // start 0
  const auto next_chapter = book.evidence(1, "次日", doubt("d"));
  // Evidence of chapter 2 resting on chapter 1, whose text then changes.
  const auto resting =
      book.evidence(1, "林远在城门口拦住苏晚",
                    payload_json(change_json(lin, su, "拦路"),
                                 ",\"overview\":\"state\",\"previous_evidence\":{\"chapter_id\":" +
                                     std::to_string(book.chapters[0]) + ",\"source_hash\":\"" +
                                     book.hash_of(0) + "\"}"));
  // This must follow the row above, which recorded the old hash. The sentence is added at the end,
  // so the quotes already in the chapter keep their positions.
  book.write(0, std::string(kText0) + "补了一句。", false);

  const auto s = book.must_state();
  std::vector<std::int64_t> order;
  for (const auto& p : s.pending) order.push_back(p.evidence.id);
  // Sorted by chapter and then by position, not by the order of storing: 0, 5 and 14 in the first
  // chapter, then 0 and 3 in the second.
  EXPECT_EQ(order,
            (std::vector<std::int64_t>{early_in_text, lost, late_in_text, next_chapter, resting}));
  // The state lists five chapters although only two are written here. The update mark belongs to
  // the chapter whose evidence rests on changed text, not to the one that was changed.
  ASSERT_EQ(s.chapters.size(), 5u);
  EXPECT_FALSE(s.chapters[0].context_update);
  EXPECT_TRUE(s.chapters[1].context_update);
  EXPECT_EQ(pending_of(s, resting)->reason, "关联的上一章依据已变化，请核对这条关系");
}

}  // namespace
}  // namespace quillstead::relations::evidence_status_test
