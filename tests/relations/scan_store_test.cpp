/*
 * Drives store_relation_scan_chapter with hand-built observations and reads the tables back with
 * SQL, so the tests pin the stored rows as well as the result. The fixture sets up two people and
 * two chapters; input() snapshots the chapters, store() hands the snapshot over, and an edit made
 * between the two calls plays a change since the estimate. A store touches evidence rows, the
 * chapter's scan stamp and the card links. Several tests store twice, because the fate of a row
 * depends on the decision and stamp that an earlier run or a direct UPDATE left.
 */
#include "relations/storage/scan_store.h"

#include <gtest/gtest.h>

#include "relations/scan_book.h"
#include "relations/storage/automatic_writes.h"
#include "relations/storage/scan_chapters.h"

namespace quillstead::relations {
namespace {

// Offsets in these tests count from here: 林照与阿秀互不服气 runs from 0 to 9 and 阿秀拜林照为师 starts at 12.
// Here each character is one UTF-16 unit.
constexpr std::string_view kText = "林照与阿秀互不服气。后来阿秀拜林照为师。";

// The defaults make a finding that passes the checks and is written to the cards by itself, so a
// test changes just the member it is about. from and to are plain names; the store finds the ids.
ScanObservation observation(std::string quote, std::int64_t start, std::string label = "互不服气",
                            std::string from = "林照", std::string to = "阿秀") {
  ScanObservation o;
  o.from = std::move(from);
  o.to = std::move(to);
  o.label = std::move(label);
  o.quote = std::move(quote);
  o.start_offset = start;
  o.kind = RelationKind::Interaction;
  o.direction = RelationDirection::Mutual;
  o.basis = EvidenceBasis::State;
  o.time_kind = TimeKind::Current;
  o.affinity = Affinity::Strained;
  return o;
}

class ScanStore : public testing::ScanBook {
 protected:
  std::int64_t lin = 0, xiu = 0, before = 0, chapter_id = 0;
  void SetUp() override {
    ScanBook::SetUp();
    lin = person("林照");
    xiu = person("阿秀");
    before = chapter("一", "前章");
    chapter_id = chapter("二", kText);
  }
  // The chapter (and the one before as its context) as an estimate would
  // hand them over now.
  ScanChapterInput input(std::vector<ScanObservation> observations, bool with_context = false) {
    // Loads anew on each call, so the input holds the titles and text of that moment. To get an
    // outdated input, call this first and edit the chapter afterwards.
    auto loaded = load_scan_chapters(conn, 1);
    EXPECT_TRUE(loaded.has_value());
    ScanChapterInput in;
    for (const auto& ch : *loaded) {
      const PlannedScanChapter planned{std::nullopt, ch.title, ch.content,
                                       ch.id,        false,    ScanReason::New};
      if (ch.id == chapter_id) in.chapter = planned;
      if (ch.id == before && with_context) in.context = planned;
    }
    if (with_context) in.chapter.previous_chapter = before;
    in.observations = std::move(observations);
    return in;
  }
  std::expected<ScanStoreResult, AppError> store(const ScanChapterInput& in) {
    return store_relation_scan_chapter(conn, in);
  }
  // Joins the counts of evidence, stamped chapters and links; "0|0|0" means a refused store left
  // no trace in them.
  std::string nothing_stored() {
    return one(
        "SELECT (SELECT COUNT(*) FROM relation_observations) || '|' || (SELECT COUNT(*) "
        "FROM relation_scan_chapters) || '|' || (SELECT COUNT(*) FROM entity_links)");
  }
};

TEST_F(ScanStore, FirstStoreKeepsTheEvidenceStampsTheChapterAndFillsTheCards) {
  auto done = store(input({observation("林照与阿秀互不服气", 0)}));
  ASSERT_TRUE(done.has_value()) << done.error().debug();
  const std::string id = one("SELECT id FROM relation_observations");
  // The names are stored with the entity ids they resolved to, and members the finding lacks
  // become null. auto_written records that the cards were filled without the author, and this
  // decision also keeps the row when a later scan misses it.
  EXPECT_EQ(
      rows("SELECT start_offset, quote, payload, decision, observed FROM relation_observations"),
      std::vector<std::string>{
          R"(0|林照与阿秀互不服气|{"change":{"from":{"name":"林照","entityId":)" +
          std::to_string(lin) + R"(},"to":{"name":"阿秀","entityId":)" + std::to_string(xiu) +
          R"(},"label":"互不服气","kind":"interaction","direction":"mutual"},"relation_key":null,"overview":"state","time_kind":"current","affinity":"strained","suggest_adoption":true,"uncertain_reason":null}|{"ignored":false,"correction":null,"auto_written":true}|1)"});
  EXPECT_EQ(one("SELECT source_hash FROM relation_scan_chapters"),
            "v8:" + chapter_source_hash(kText));
  // One mutual finding gives two links, one for each person's card. The label goes on the link
  // from 林照; the reverse one has an empty label and no basis, but the same chapter and affinity.
  EXPECT_EQ(
      rows("SELECT entity_id, target_id, label, from_chapter, affinity, relation_basis FROM "
           "entity_links ORDER BY id"),
      (std::vector<std::string>{std::to_string(lin) + "|" + std::to_string(xiu) + "|互不服气|" +
                                    std::to_string(chapter_id) + "|strained|stated",
                                std::to_string(xiu) + "|" + std::to_string(lin) + "||" +
                                    std::to_string(chapter_id) + "|strained|NULL"}));
  EXPECT_EQ(done->written_ids, std::vector<std::int64_t>{std::stoll(id)});
  ASSERT_EQ(done->undo.size(), 1u);
  EXPECT_TRUE(done->undo[0].before[0].links.empty());
  EXPECT_EQ(done->undo[0].after[0].links.size(), 2u);

  // The same finding again, now without its time: the row is confirmed in
  // place, keeps what it knew, and is not written twice.
  auto bare = observation("林照与阿秀互不服气", 0);
  bare.time_kind.reset();
  auto again = store(input({bare}));
  ASSERT_TRUE(again.has_value()) << again.error().debug();
  EXPECT_EQ(rows("SELECT id FROM relation_observations"), std::vector<std::string>{id});
  EXPECT_EQ(one("SELECT decision FROM relation_observations"),
            R"({"ignored":false,"correction":null,"auto_written":true})");
  // The second observation had no time_kind, so "current" comes from the stored payload:
  // confirming a row fills gaps from it and does not blank them.
  EXPECT_EQ(one("SELECT json_extract(payload, '$.time_kind') FROM relation_observations"),
            "current");
  // written_ids can name a row for which no link changed. Whether the cards were touched shows in
  // undo, which is empty here.
  EXPECT_EQ(again->written_ids, std::vector<std::int64_t>{std::stoll(id)});
  EXPECT_TRUE(again->undo.empty());
  EXPECT_EQ(one("SELECT COUNT(*) FROM entity_links"), "2");
}

TEST_F(ScanStore, AnAdoptedRowKeepsWhatTheAuthorAdoptedWhenTheTextMoves) {
  ASSERT_TRUE(store(input({observation("林照与阿秀互不服气", 0)})).has_value());
  const std::string payload = one("SELECT payload FROM relation_observations");
  testing::exec_ok(conn,
                   "UPDATE relation_observations SET decision = "
                   "'{\"ignored\":false,\"correction\":null,\"adopted\":true}'");
  // The two added characters move the quote from 0 to 2 and change the chapter's hash. The row
  // must follow in both, while its adopted payload keeps "strained" against the new "hostile".
  const std::string moved = std::string("序。") + std::string(kText);
  set_text(chapter_id, moved);
  auto hostile = observation("林照与阿秀互不服气", 2);
  hostile.affinity = Affinity::Hostile;
  auto got = store(input({hostile}));
  ASSERT_TRUE(got.has_value()) << got.error().debug();
  EXPECT_EQ(rows("SELECT source_hash, start_offset, payload, observed FROM relation_observations"),
            std::vector<std::string>{chapter_source_hash(moved) + "|2|" + payload + "|1"});
  EXPECT_EQ(one("SELECT json_extract(decision, '$.adopted') FROM relation_observations"), "1");
}

// Refusals come in two kinds: Ai for a quote, offset or basis that does not fit the chapters
// handed over, Lore for a relation that is itself malformed, such as an opposed identity. A quote
// must stand exactly at its offset: 林照与阿秀互不服气 is in the text at 0, so giving 1 fails.
TEST_F(ScanStore, BadObservationsStoreNothing) {
  auto identity = observation("林照与阿秀互不服气", 0, "师徒");
  identity.kind = RelationKind::Identity;
  identity.direction = RelationDirection::Opposed;
  auto resting = observation("林照与阿秀互不服气", 0);
  resting.basis_chapter = before;
  const struct {
    const char* what;
    ScanObservation obs;
    AppError::Kind kind;
    const char* text;
  } cases[] = {
      {"quote elsewhere", observation("林照与阿秀互不服气", 1), AppError::Kind::Ai,
       "角色关系的引文与本章原文对不上"},
      {"blank quote", observation(" ", 0), AppError::Kind::Ai, "角色关系的引文与本章原文对不上"},
      {"negative offset", observation("林照", -1), AppError::Kind::Ai,
       "角色关系的原文位置超出范围"},
      {"identity opposed", identity, AppError::Kind::Lore, "身份关系可标为单向或双方"},
      {"blank label", observation("林照", 0, " "), AppError::Kind::Lore, "请填写两个角色及其关系"},
      {"basis without context", resting, AppError::Kind::Ai,
       "关系依据所用的前章不在本次已确认的整理范围"},
  };
  for (const auto& c : cases) {
    // A good observation first: it must not survive the bad one.
    auto got = store(input({observation("阿秀拜林照为师", 12, "师徒"), c.obs}));
    ASSERT_FALSE(got.has_value()) << c.what;
    EXPECT_EQ(got.error().kind(), c.kind) << c.what;
    EXPECT_EQ(got.error().data(), c.text) << c.what;
    // A store is all or nothing. A stamp left behind by a refused one would make the chapter look
    // scanned.
    EXPECT_EQ(nothing_stored(), "0|0|0") << c.what;
  }
}

// 𠀀 takes two UTF-16 units, so 林照 starts at 2 and offset 1 falls between the halves of the pair.
// It is refused like a wrong quote and not moved to the nearest character. Counted in code points
// 1 would be right, so this also fixes the unit of start_offset.
TEST_F(ScanStore, AQuoteOffsetInsideASurrogatePairDoesNotStand) {
  set_text(chapter_id, "𠀀林照");
  auto got = store(input({observation("林照", 1)}));
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().data(), "角色关系的引文与本章原文对不上");
  EXPECT_TRUE(store(input({observation("林照", 2)})).has_value());
}

TEST_F(ScanStore, AChapterChangedSinceTheEstimateIsRefused) {
  const auto in = input({observation("林照与阿秀互不服气", 0)});
  for (const char* sql : {"UPDATE chapters SET content = content || '。' WHERE id = ?1",
                          "UPDATE chapters SET title = '新题' WHERE id = ?1"}) {
    ASSERT_TRUE(db::execute(conn, sql, chapter_id).has_value());
    auto got = store(in);
    ASSERT_FALSE(got.has_value()) << sql;
    EXPECT_EQ(got.error().data(), "章节已变化，请重新估算角色关系整理");
    EXPECT_EQ(nothing_stored(), "0|0|0");
    // Puts back text and title after each round, so that the next refusal can come from its own
    // edit and not from the last one.
    set_text(chapter_id, kText);
    ASSERT_TRUE(db::execute(conn, "UPDATE chapters SET title = '二' WHERE id = ?1", chapter_id)
                    .has_value());
  }
  // Ignored since the estimate counts as changed.
  testing::exec_ok(conn, "INSERT INTO ai_chapter_ignores(chapter_id, source_text) VALUES (" +
                             std::to_string(chapter_id) + ", '" + std::string(kText) + "')");
  EXPECT_EQ(store(in).error().data(), "章节已变化，请重新估算角色关系整理");
  testing::exec_ok(conn, "DELETE FROM ai_chapter_ignores");
  // The context edited, or no longer just before the chapter.
  auto with_context = input({observation("林照与阿秀互不服气", 0)}, true);
  set_text(before, "前章改过");
  EXPECT_EQ(store(with_context).error().data(), "章节已变化，请重新估算角色关系整理");
  set_text(before, "前章");
  // The context's text is again the one in the input, so the changed order alone must cause this
  // refusal.
  testing::exec_ok(conn, "UPDATE chapters SET sort = 99 WHERE id = " + std::to_string(before));
  EXPECT_EQ(store(with_context).error().data(), "章节已变化，请重新估算角色关系整理");
  EXPECT_EQ(nothing_stored(), "0|0|0");
}

TEST_F(ScanStore, APronounIsStoredAsDoubtAndNeverWrittenByItself) {
  // 他 stands in for 林照 and is not settled on a person. That is no error: the row is kept with the
  // reason for the doubt, undecided, and no link is made.
  auto got = store(input({observation("林照与阿秀互不服气", 0, "互不服气", "他")}));
  ASSERT_TRUE(got.has_value()) << got.error().debug();
  EXPECT_EQ(one("SELECT json_extract(payload, '$.uncertain_reason') || '|' || "
                "IFNULL(decision, 'NULL') FROM relation_observations"),
            "称呼指向的人物待核对|NULL");
  EXPECT_TRUE(got->written_ids.empty());
  EXPECT_EQ(one("SELECT COUNT(*) FROM entity_links"), "0");
}

TEST_F(ScanStore, EvidenceNoLongerConfirmedStaysOnlyWithAReview) {
  ASSERT_TRUE(store(input({observation("林照与阿秀互不服气", 0, "互不服气", "他"),
                           observation("阿秀拜林照为师", 12, "师徒", "她")}))
                  .has_value());
  const auto ids = rows("SELECT id FROM relation_observations ORDER BY start_offset");
  ASSERT_EQ(ids.size(), 2u);
  testing::exec_ok(conn,
                   "UPDATE relation_observations SET decision = "
                   "'{\"ignored\":true,\"correction\":null}' WHERE id = " +
                       ids[0]);
  // An empty reply is still a scan. It confirms nothing, so the ignored row drops to observed 0,
  // the undecided one is deleted, and the chapter gets its stamp.
  auto got = store(input({}));
  ASSERT_TRUE(got.has_value()) << got.error().debug();
  EXPECT_EQ(rows("SELECT id, observed FROM relation_observations"),
            std::vector<std::string>{ids[0] + "|0"});
  EXPECT_EQ(one("SELECT source_hash FROM relation_scan_chapters"),
            "v8:" + chapter_source_hash(kText));
}

TEST_F(ScanStore, ARuleOnlyRescanKeepsValidUnreviewedEvidence) {
  ASSERT_TRUE(store(input({observation("林照与阿秀互不服气", 0)})).has_value());
  // Removes the auto_written decision of the first store. With a decision in place the row could
  // survive for that reason alone, whatever the scan reason.
  testing::exec_ok(conn, "UPDATE relation_observations SET decision = NULL");
  auto in = input({});
  in.chapter.scan_reason = ScanReason::RuleUpdate;
  ASSERT_TRUE(store(in).has_value());
  // SQLite allows the bare column beside COUNT(*), and with one row its value is certain. observed
  // stays 1: under RuleUpdate a missing finding is not taken as withdrawn.
  EXPECT_EQ(one("SELECT COUNT(*) || '|' || observed FROM relation_observations"), "1|1");
  in.chapter.scan_reason = ScanReason::Changed;
  testing::exec_ok(conn, "UPDATE relation_observations SET decision = NULL");
  ASSERT_TRUE(store(in).has_value());
  EXPECT_EQ(one("SELECT COUNT(*) FROM relation_observations"), "0");
}

TEST_F(ScanStore, DuplicatesAndContestedRowsAreInsertedAfresh) {
  // The same observation twice in one reply is one row.
  ASSERT_TRUE(store(input({observation("林照与阿秀互不服气", 0, "互不服气", "他"),
                           observation("林照与阿秀互不服气", 0, "互不服气", "他")}))
                  .has_value());
  const std::string stored = one("SELECT id FROM relation_observations");
  EXPECT_EQ(one("SELECT COUNT(*) FROM relation_observations"), "1");
  // Two new readings that both fit the stored row best take nothing over.
  ASSERT_TRUE(store(input({observation("林照与阿秀互不服", 0, "互不服气", "他"),
                           observation("照与阿秀互不服气", 1, "互不服气", "他")}))
                  .has_value());
  const auto now = rows("SELECT id FROM relation_observations ORDER BY id");
  ASSERT_EQ(now.size(), 2u);
  EXPECT_NE(now[0], stored);

  // One new reading with two equally good stored rows takes neither.
  ASSERT_TRUE(store(input({observation("林照与阿秀互不服气", 0, "互不服气", "他")})).has_value());
  const auto last = rows("SELECT id FROM relation_observations");
  ASSERT_EQ(last.size(), 1u);
  EXPECT_GT(std::stoll(last[0]), std::stoll(now[1]));
}

TEST_F(ScanStore, LegacyNegativeTurnsKeptByAReviewAreFlaggedForTheAuthor) {
  ASSERT_TRUE(store(input({observation("林照与阿秀互不服气", 0)})).has_value());
  stamp(chapter_id, chapter_source_hash(kText));  // the bare hash of an old book
  // The finding is missing this time, but its auto_written decision keeps the row with observed 0.
  // Since the old stamp lacks the "v8:" prefix, the strained row is also marked in its payload;
  // json_extract reads true as 1.
  auto got = store(input({}));
  ASSERT_TRUE(got.has_value()) << got.error().debug();
  EXPECT_EQ(one("SELECT observed || '|' || json_extract(payload, '$.negative_needs_review') FROM "
                "relation_observations"),
            "0|1");
}

TEST_F(ScanStore, NothingIsWrittenOverWhatTheCardsSay) {
  ASSERT_TRUE(insert_relation_link(conn, lin, xiu, chapter_id, "宿敌", Affinity::Hostile,
                                   std::nullopt, std::nullopt)
                  .has_value());
  ASSERT_TRUE(insert_relation_link(conn, xiu, lin, chapter_id, "宿敌", Affinity::Hostile,
                                   std::nullopt, std::nullopt)
                  .has_value());
  const auto links = rows("SELECT * FROM entity_links ORDER BY id");
  auto got = store(input({observation("林照与阿秀互不服气", 0)}));
  ASSERT_TRUE(got.has_value()) << got.error().debug();
  EXPECT_EQ(rows("SELECT * FROM entity_links ORDER BY id"), links);
  EXPECT_EQ(got->written_ids.size(), 1u);  // listed, but nothing to write
  EXPECT_TRUE(got->undo.empty());
  // No auto_written mark is set when the cards already say something else, so the finding stays
  // undecided.
  EXPECT_EQ(one("SELECT IFNULL(decision, 'NULL') FROM relation_observations"), "NULL");
}

TEST_F(ScanStore, EvidenceOnAChangedPreviousChapterIsNotWrittenByItself) {
  auto resting = observation("林照与阿秀互不服气", 0);
  resting.basis_chapter = before;
  auto in = input({resting}, true);
  ASSERT_TRUE(in.context.has_value());
  auto got = store(in);
  ASSERT_TRUE(got.has_value()) << got.error().debug();
  EXPECT_EQ(one("SELECT json_extract(payload, '$.previous_evidence.chapter_id') FROM "
                "relation_observations"),
            std::to_string(before));
  EXPECT_EQ(got->written_ids.size(), 1u);
  EXPECT_EQ(got->undo.size(), 1u);

  // Undone, and the chapter before rewritten: the basis is gone, so the
  // automatic writes leave the evidence alone.
  const auto write_again = [&] {
    std::vector<std::int64_t> ids;
    std::vector<RelationChange> undo;
    // Runs the automatic writes alone over the rows already stored, so no rescan can refresh or
    // delete the evidence first. The call fills ids, whose size is the result.
    auto roster = load_person_roster(conn, false);
    auto ran = apply_automatic_writes(conn, ids, undo, **roster, chapter_id, std::string(kText),
                                      chapter_source_hash(kText));
    EXPECT_TRUE(ran.has_value());
    return ids.size();
  };
  testing::exec_ok(conn,
                   "DELETE FROM entity_links; UPDATE relation_observations SET decision = "
                   "NULL");
  set_text(before, "前章改过");
  EXPECT_EQ(write_again(), 0u);
  EXPECT_EQ(one("SELECT COUNT(*) FROM entity_links"), "0");
  set_text(before, "前章");
  // Restoring the old text is enough. The basis is judged by the text as it stands at the time of
  // writing, not by a mark left by the edit.
  EXPECT_EQ(write_again(), 1u);
  EXPECT_EQ(one("SELECT COUNT(*) FROM entity_links"), "2");
}

}  // namespace
}  // namespace quillstead::relations
