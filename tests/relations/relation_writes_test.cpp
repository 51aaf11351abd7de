/*
 * Checks the path of a relation from evidence to the cards: validating its text, writing it as
 * JSON, saving the review of an observation, and writing the accepted values. The first tests need
 * no book. The later ones share a book with two people and two chapters, describe what the cards
 * say now in a baseline, and compare the tables after the write. Where both people have cards the
 * values go to links; where one has none they go to an edit.
 */
#include "relations/storage/relation_writes.h"

#include <gtest/gtest.h>

#include "relations/links.h"
#include "relations/scan_book.h"

namespace quillstead::relations {
namespace {

// Neither person gets a card id here; tests that need one set it afterwards.
RelationCorrection change_of(std::string from, std::string to, std::string label,
                             RelationKind kind = RelationKind::Interaction,
                             RelationDirection direction = RelationDirection::Mutual) {
  RelationCorrection c;
  c.from = RelationPersonRef{std::move(from), std::nullopt};
  c.to = RelationPersonRef{std::move(to), std::nullopt};
  c.label = std::move(label);
  c.kind = kind;
  c.direction = direction;
  return c;
}

// `n` counts copies, not bytes: 80 copies of 字 are 240 bytes in UTF-8 but 80 characters, which is
// what the limits count. Zero or less gives an empty string.
std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(ValidateRelationText, LimitsAndDirectionsOfIdentities) {
  // The `to` side is left blank, so the passing case also shows that one blank wording is
  // accepted.
  const auto wordings = [](std::string from) {
    return RelationWordings{RelationWording{std::move(from), std::nullopt},
                            RelationWording{"", std::nullopt}};
  };
  struct Case {
    const char* what;
    RelationCorrection change;
    const char* error;  // nullptr: passes
  };
  // The label is counted with its outer spaces: 1 + 79 + 1 is 81 and fails. A label of nothing but
  // spaces counts as blank, including the ideographic space U+3000. Opposed is refused for an
  // identity, while an interaction may be convergent.
  std::vector<Case> cases{
      {"80 characters", change_of("甲", "乙", repeat("字", 80)), nullptr},
      {"81 characters", change_of("甲", "乙", repeat("字", 81)), "关系说明最多 80 字"},
      {"spaces count for the limit", change_of("甲", "乙", " " + repeat("字", 79) + " "),
       "关系说明最多 80 字"},
      {"blank label", change_of("甲", "乙", " \u3000"), "请填写两个角色及其关系"},
      {"blank person", change_of(" ", "乙", "同门"), "请填写两个角色及其关系"},
      {"identity mutual", change_of("甲", "乙", "父子", RelationKind::Identity), nullptr},
      {"identity opposed",
       change_of("甲", "乙", "父子", RelationKind::Identity, RelationDirection::Opposed),
       "身份关系可标为单向或双方"},
      {"interaction convergent",
       change_of("甲", "乙", "联手", RelationKind::Interaction, RelationDirection::Convergent),
       nullptr},
  };
  Case wording48{"wording 48 with spaces", change_of("甲", "乙", "同门"), nullptr};
  // Unlike labels, wordings are counted without outer spaces: 2 + 48 + 1 characters are stored,
  // but 48 count and the text passes.
  wording48.change.wordings = wordings("  " + repeat("字", 48) + "\u3000");
  cases.push_back(wording48);
  Case wording49{"wording 49", change_of("甲", "乙", "同门"), "关系说法最多 48 字"};
  wording49.change.wordings = wordings(repeat("字", 49));
  cases.push_back(wording49);
  for (const auto& c : cases) {
    auto got = validate_relation_text(c.change);
    if (!c.error) {
      EXPECT_TRUE(got.has_value()) << c.what;
    } else {
      // ASSERT stops here when a text passes unexpectedly, because reading error() needs a result
      // that failed.
      ASSERT_FALSE(got.has_value()) << c.what;
      EXPECT_EQ(got.error().kind(), AppError::Kind::Lore);
      EXPECT_EQ(got.error().data(), c.error) << c.what;
    }
  }
}

TEST(EvidenceJson, PayloadMembersInOrderWithTheirOmissions) {
  Payload bare;
  bare.change = change_of("林照", "阿秀", "同门");
  bare.change.from.entity_id = 3;
  // The key, the reason and a missing entityId are written as null. The other unset members, such
  // as overview or affinity, are left out.
  EXPECT_EQ(
      *write_observation_payload(bare),
      R"({"change":{"from":{"name":"林照","entityId":3},"to":{"name":"阿秀","entityId":null},"label":"同门","kind":"interaction","direction":"mutual"},"relation_key":null,"uncertain_reason":null})");

  // Starts from the bare payload and sets the optional members too, so the expected text fixes
  // their order.
  Payload full = bare;
  // The second label contains a quote mark to show the escaping, and has no basis to show that
  // this member is then left out.
  full.change.wordings = RelationWordings{RelationWording{"师兄", RelationBasis::Stated},
                                          RelationWording{"师\"妹", std::nullopt}};
  full.relation_key = "mentor_disciple";
  full.overview = EvidenceBasis::Inferred;
  full.time_kind = TimeKind::Recalled;
  full.occurred_when = "十年前";
  full.affinity = Affinity::Close;
  full.contact_kind = ContactKind::Correspondence;
  full.previous_evidence = PreviousEvidence{12, "00000000000000ff", true};
  // The missing chapter ordinal is still written, as null, unlike a missing basis in a wording.
  full.revelation = RelationRevelation{RevelationKind::Impersonated, "玉佩", std::nullopt};
  full.negative_needs_review = true;
  full.suggest_adoption = true;
  full.automatic = true;
  full.uncertain_reason = "称呼指向的人物待核对";
  EXPECT_EQ(
      *write_observation_payload(full),
      R"({"change":{"from":{"name":"林照","entityId":3},"to":{"name":"阿秀","entityId":null},"label":"同门","kind":"interaction","direction":"mutual","wordings":{"from":{"label":"师兄","basis":"stated"},"to":{"label":"师\"妹"}}},)"
      R"("relation_key":"mentor_disciple","overview":"inferred","time_kind":"recalled","occurred_when":"十年前","affinity":"close","contact_kind":"correspondence",)"
      R"("previous_evidence":{"chapter_id":12,"source_hash":"00000000000000ff","rechecked":true},"revelation":{"kind":"impersonated","reference":"玉佩","chapterOrdinal":null},)"
      R"("negative_needs_review":true,"suggest_adoption":true,"automatic":true,"uncertain_reason":"称呼指向的人物待核对"})");

  // Written alone, the wordings have the same form as inside the payload.
  EXPECT_EQ(*write_relation_wordings_json(*full.change.wordings),
            R"({"from":{"label":"师兄","basis":"stated"},"to":{"label":"师\"妹"}})");
}

TEST(EvidenceJson, ReviewIsNullWhenEmptyAndOtherwiseInOrder) {
  Review empty;
  // The star unwraps the result; the optional inside is empty, which stands for storing NULL. The
  // later checks use two stars to reach the text.
  EXPECT_FALSE(*write_observation_review(empty));
  Review ignored;
  ignored.ignored = true;
  EXPECT_EQ(**write_observation_review(ignored), R"({"ignored":true,"correction":null})");
  // `ignored` and `correction` are written even when false or null, while `adopted` and
  // `auto_written` did not appear in the ignored review above, where they were not set.
  Review adopted;
  adopted.adopted = true;
  adopted.auto_written = true;
  adopted.correction =
      change_of("甲", "乙", "仇人", RelationKind::Interaction, RelationDirection::Opposed);
  EXPECT_EQ(
      **write_observation_review(adopted),
      R"({"ignored":false,"correction":{"from":{"name":"甲","entityId":null},"to":{"name":"乙","entityId":null},"label":"仇人","kind":"interaction","direction":"opposed"},"adopted":true,"auto_written":true})");
  Review kept;
  // Inside a conflict an unset affinity is written as null and a blank wording keeps its empty
  // label. Only the missing basis of a wording is left out.
  RelationConflict conflict;
  conflict.actors = {RelationPersonRef{"甲", 1}, RelationPersonRef{"乙", std::nullopt}};
  conflict.current.wordings.from.label = "师兄";
  conflict.proposed.affinity = Affinity::Hostile;
  conflict.proposed.wordings.from = RelationWording{"仇人", RelationBasis::Inferred};
  kept.kept_conflict = conflict;
  EXPECT_EQ(
      **write_observation_review(kept),
      R"({"ignored":false,"correction":null,"kept_conflict":{"actors":[{"name":"甲","entityId":1},{"name":"乙","entityId":null}],)"
      R"("current":{"affinity":null,"wordings":{"from":{"label":"师兄"},"to":{"label":""}}},)"
      R"("proposed":{"affinity":"hostile","wordings":{"from":{"label":"仇人","basis":"inferred"},"to":{"label":""}}},"affinityBasis":null}})");
}

// `from` stands for 林照 and `to` for 阿秀 throughout the baselines of two cards, so a link from lin
// to xiu carries the `from` wording.
class RelationWrites : public testing::ScanBook {
 protected:
  std::int64_t lin = 0, xiu = 0, c1 = 0, c2 = 0;
  void SetUp() override {
    // The base set-up runs before the people and chapters are added to its book.
    ScanBook::SetUp();
    lin = person("林照");
    xiu = person("阿秀");
    c1 = chapter("一", "两人同门。");
    c2 = chapter("二", "两人反目。");
  }
  // Loads the roster anew at each call, so it reflects the cards as they are then. It must load,
  // since the result is unwrapped without a check.
  std::shared_ptr<PersonRoster> roster() { return *load_person_roster(conn, false); }

  // Describes the state a write starts from. `links` and `current` come from the caller and should
  // tell the same story: the rows found, and the values those rows express. `at` is the chapter of
  // the write and may differ from the chapter of the links.
  RelationBaseline card_baseline(std::optional<std::int64_t> at, std::vector<LinkRow> links,
                                 Values current) {
    // Holding the shared pointer keeps the roster alive while the pair is made from its persons.
    // at() throws if a card is not in it.
    auto r = roster();
    RelationBaseline base;
    base.pair = make_relation_pair(r->persons.at(lin), r->persons.at(xiu));
    base.at_chapter = at;
    base.conflict.actors = {RelationPersonRef{"林照", lin}, RelationPersonRef{"阿秀", xiu}};
    base.conflict.current = std::move(current);
    base.links = std::move(links);
    return base;
  }
  // Finds the pair's links at a chapter, in both directions: with one link each way the result has
  // two rows.
  std::vector<LinkRow> links_at(std::optional<std::int64_t> at) {
    auto r = roster();
    auto pair = make_relation_pair(r->persons.at(lin), r->persons.at(xiu));
    return *find_pair_link_at_chapter(conn, pair, at);
  }
  // The quote opens the text of c1, hence offset 0. Only the decision and the observed flag differ
  // between callers.
  std::int64_t review_row(std::string_view decision, bool observed) {
    return evidence(
        c1, "两人同门", 0,
        R"({"change":{"from":{"name":"林照"},"to":{"name":"阿秀"},"label":"同门","kind":"identity","direction":"mutual"},"relation_key":null,"uncertain_reason":null})",
        decision, observed);
  }
};

TEST_F(RelationWrites, SavingAReviewStoresNullDeletesOrWritesJson) {
  const auto seen = review_row(R"({"ignored":true,"correction":null})", true);
  const auto gone = review_row(R"({"ignored":true,"correction":null})", false);
  // The row starts with an empty review, so saving it clears the stored decision. What happens
  // then depends on `observed`: an observed row stays with NULL, while the other is deleted.
  ObservationRow row;
  row.id = seen;
  row.observed = true;
  ASSERT_TRUE(apply_observation_decisions(conn, row).has_value());
  row.id = gone;
  row.observed = false;
  ASSERT_TRUE(apply_observation_decisions(conn, row).has_value());
  EXPECT_EQ(rows("SELECT id, decision FROM relation_observations"),
            std::vector<std::string>{std::to_string(seen) + "|NULL"});
  row.id = seen;
  // A kept conflict makes the review non-empty, so the same row now gets JSON instead of NULL.
  row.review.kept_conflict = RelationConflict{};
  row.review.kept_conflict->actors = {RelationPersonRef{"林照", lin},
                                      RelationPersonRef{"阿秀", xiu}};
  ASSERT_TRUE(apply_observation_decisions(conn, row).has_value());
  // The opening is enough here, since the full form of a conflict is compared in the EvidenceJson
  // test.
  EXPECT_TRUE(one("SELECT decision FROM relation_observations")
                  .starts_with(R"({"ignored":false,"correction":null,"kept_conflict":{)"));
}

TEST_F(RelationWrites, WritingWhatTheCardsAlreadySayChangesNothing) {
  // One link runs each way, with its own wording: 师妹 from lin to xiu, 师兄 back.
  ASSERT_TRUE(insert_relation_link(conn, lin, xiu, c2, "师妹", Affinity::Close, std::nullopt,
                                   RelationBasis::Stated)
                  .has_value());
  ASSERT_TRUE(
      insert_relation_link(conn, xiu, lin, c2, "师兄", Affinity::Close, std::nullopt, std::nullopt)
          .has_value());
  Values current;
  current.affinity = Affinity::Close;
  current.wordings.from = RelationWording{"师妹", RelationBasis::Stated};
  current.wordings.to = RelationWording{"师兄", std::nullopt};
  // Whole rows in id order are kept, so an added, removed or rewritten link would show.
  const auto before = rows("SELECT * FROM entity_links ORDER BY id");
  // The baseline's current values are passed as the wanted ones too, so there is nothing to write.
  auto change = write_relation_from_observation(conn, *roster(),
                                                card_baseline(c2, links_at(c2), current), current);
  ASSERT_TRUE(change.has_value()) << change.error().debug();
  EXPECT_EQ(rows("SELECT * FROM entity_links ORDER BY id"), before);
  // A write without effect still reports its snapshot, with both links in it and the same content
  // before and after.
  ASSERT_EQ(change->before.size(), 1u);
  EXPECT_EQ(change->before, change->after);
  EXPECT_EQ(change->before[0].links.size(), 2u);
}

TEST_F(RelationWrites, ALinkOfAnEarlierChapterIsCopiedToTheChapterOfTheWrite) {
  ASSERT_TRUE(insert_relation_link(conn, lin, xiu, c1, "师妹", std::nullopt, std::nullopt,
                                   RelationBasis::Stated)
                  .has_value());
  // The note and the end chapter are set directly, so the test can see whether the copy takes them
  // over.
  testing::exec_ok(conn, "UPDATE entity_links SET timeline_note = '旧注', until_chapter = " +
                             std::to_string(c2) + " WHERE entity_id = " + std::to_string(lin));
  Values current;
  current.wordings.from = RelationWording{"师妹", RelationBasis::Stated};
  Values wanted = current;
  wanted.affinity = Affinity::Hostile;
  wanted.wordings.to = RelationWording{"仇人", RelationBasis::Inferred};
  // The links were found at c1 but the write is for c2, so changing the old row would alter the
  // earlier chapter as well.
  auto change = write_relation_from_observation(conn, *roster(),
                                                card_baseline(c2, links_at(c1), current), wanted);
  ASSERT_TRUE(change.has_value()) << change.error().debug();
  const std::string ids = std::to_string(lin) + "|" + std::to_string(xiu);
  const std::string back = std::to_string(xiu) + "|" + std::to_string(lin);
  // The first row is untouched. Its copy starts at c2, keeps the label, the end chapter, the note
  // and the basis, and gains the hostile affinity. The new link back takes the same end chapter
  // and affinity but has no note.
  EXPECT_EQ(
      rows("SELECT entity_id, target_id, label, from_chapter, until_chapter, timeline_note,"
           " affinity, relation_basis FROM entity_links ORDER BY id"),
      (std::vector<std::string>{
          ids + "|师妹|" + std::to_string(c1) + "|" + std::to_string(c2) + "|旧注|NULL|stated",
          ids + "|师妹|" + std::to_string(c2) + "|" + std::to_string(c2) + "|旧注|hostile|stated",
          back + "|仇人|" + std::to_string(c2) + "|" + std::to_string(c2) +
              "|NULL|hostile|inferred"}));
  // The snapshot covers the chapter of the write: the link of c1 does not count as one of c2, so
  // there are none before and two after.
  EXPECT_TRUE(change->before[0].links.empty());
  EXPECT_EQ(change->after[0].links.size(), 2u);
  EXPECT_EQ(change->after[0].chapter_id, c2);
}

TEST_F(RelationWrites, APersonWithoutACardGetsAnAuthorKeyframe) {
  auto r = roster();
  RelationBaseline base;
  // No card id is given, so the person is known by a "name:" key and cannot be the end of a link.
  const ResolvedPerson stranger{std::nullopt, "name:白衣人", "白衣人", std::nullopt};
  base.pair = make_relation_pair(r->persons.at(lin), stranger);
  base.at_chapter = c2;
  base.conflict.actors = {RelationPersonRef{"林照", lin},
                          RelationPersonRef{"白衣人", std::nullopt}};
  Values wanted;
  wanted.affinity = Affinity::Strained;
  wanted.wordings.from = RelationWording{"跟踪者", RelationBasis::Inferred};
  auto change = write_relation_from_observation(conn, *r, base, wanted);
  ASSERT_TRUE(change.has_value()) << change.error().debug();
  // The values land in one edit at c2. Its label column repeats the `from` wording, and the unset
  // `to` wording is stored with an empty label.
  EXPECT_EQ(
      rows("SELECT actors, chapter_id, label, affinity, wordings FROM relation_edits"),
      std::vector<std::string>{
          R"([{"name":"林照","entityId":)" + std::to_string(lin) +
          R"(},{"name":"白衣人","entityId":null}]|)" + std::to_string(c2) +
          R"(|跟踪者|strained|{"from":{"label":"跟踪者","basis":"inferred"},"to":{"label":""}})"});
  EXPECT_TRUE(change->before[0].unresolved.empty());
  ASSERT_EQ(change->after[0].unresolved.size(), 1u);

  // With the id of the edit in the baseline, the second write changes that row. The single label
  // found afterwards shows that no second edit was added.
  base.edit_id = change->after[0].unresolved[0].id;
  wanted.wordings.from.label = "旧识";
  ASSERT_TRUE(write_relation_from_observation(conn, *r, base, wanted).has_value());
  EXPECT_EQ(rows("SELECT label FROM relation_edits"), std::vector<std::string>{"旧识"});
}

}  // namespace
}  // namespace quillstead::relations
