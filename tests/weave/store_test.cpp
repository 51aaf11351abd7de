/*
 * Tests the stored story weave: one row with a revision and the document's text, which a save
 * replaces only when the caller names the revision now stored. Loading may move colliding scenes
 * in the document it returns but writes nothing, and replacing a row that still has such a layout
 * needs a confirmation. The tests write rows directly to reach states a save would refuse, then
 * read the raw row to see that a refusal changed nothing. The rest covers the default weave, the
 * looser telling order of screenplay books, and the episode wording of messages.
 */
#include "weave/store.h"

#include <gtest/gtest.h>

#include <chrono>

#include "support/fixture_book.h"
#include "weave/format.h"
#include "weave/messages.h"
#include "weave_docs.h"

namespace quillstead::weave {
namespace {

using docs_testing::k2025;
using docs_testing::kDay;
using docs_testing::small_weave;
using Status = WeaveSaveOutcome::Status;

std::int64_t unix_at(int y, unsigned m, unsigned d, int hour = 0) {
  namespace c = std::chrono;
  // Seconds since 1970 for midnight UTC of the date, which must exist in the calendar; the hour is
  // added afterwards as plain seconds.
  auto date = c::sys_days{c::year{y} / c::month{m} / c::day{d}};
  return c::duration_cast<c::seconds>(date.time_since_epoch()).count() + hour * 3600;
}

// An empty result means there is no row; a failed query also gives one, but marks the test as
// failed first. The text comes back raw, so comparisons with it are exact to the byte.
std::optional<std::pair<std::int64_t, std::string>> stored_row(db::Connection& conn) {
  auto row = db::query_one(conn, "SELECT revision, document FROM story_weave WHERE id = 1",
                           [](const db::Statement& st) {
                             return std::pair{st.int64(0), st.text(1)};
                           });
  EXPECT_TRUE(row);
  return row ? *row : std::nullopt;
}

// Goes around the save: no revision is compared and no rule is checked, so tests can store old,
// broken or unreadable texts. A failed ASSERT leaves only this helper, and the calling test runs
// on.
void store_row(db::Connection& conn, std::int64_t revision, std::string_view text) {
  auto st = conn.prepare(
      "INSERT OR REPLACE INTO story_weave (id, revision, document) VALUES (1, ?1, ?2)");
  ASSERT_TRUE(st);
  st->bind(1, revision).bind(2, text);
  ASSERT_TRUE(st->run());
}

class WeaveStoreTest : public quillstead::testing::FixtureBook {
 protected:
  // The old seed is deleted first because the cases of one test share a book; without a value the
  // book is left with no seed at all.
  void set_seed(std::optional<std::string> seed) {
    quillstead::testing::exec_ok(conn, "DELETE FROM meta WHERE key = 'story_weave_color_seed'");
    if (!seed) return;
    auto st = conn.prepare("INSERT INTO meta (key, value) VALUES ('story_weave_color_seed', ?1)");
    ASSERT_TRUE(st);
    st->bind(1, *seed);
    ASSERT_TRUE(st->run());
  }
  std::expected<WeaveSaveOutcome, AppError> save(std::uint64_t expected, const Document& d,
                                                 bool confirmed = false) {
    // As the commands run it: inside BEGIN IMMEDIATE, committed only on success.
    EXPECT_TRUE(conn.exec("BEGIN IMMEDIATE"));
    auto out = save_story_weave(conn, expected, d, confirmed);
    // A conflict is a value, not an error, so it takes the COMMIT branch too; the save has written
    // nothing by then. Only an error rolls back.
    EXPECT_TRUE(conn.exec(out ? "COMMIT" : "ROLLBACK"));
    return out;
  }
};

TEST_F(WeaveStoreTest, ABookWithoutARowReadsTheDefaultOfTheLocalYear) {
  struct Case {
    std::int64_t now;
    std::int64_t offset;
    std::optional<std::string> seed;
    std::int64_t year_start, next_year_start;
    std::int64_t days_to_april;
    const char* colour;
  };
  // Year starts are minutes while the clock takes seconds. 2024 is a leap year, so its start lies
  // 366 days before that of 2025.
  const std::int64_t y2025 = k2025;
  const std::int64_t y2026 = y2025 + 365 * kDay;
  const std::int64_t y2024 = y2025 - 366 * kDay;
  // The offset is applied before the year is taken: 03:00 on 1 January 2025 less eight hours is
  // 19:00 on 31 December 2024, and 20:00 on 31 December plus eight hours is 04:00 in 2025. The
  // event ends with March, after 31 + 28 + 31 = 90 days or 91 in a leap year; 2100 is none. A seed
  // that is no number gives the colour of a missing one, and -1 still gives a valid colour, the
  // same as 15.
  const Case cases[] = {
      {unix_at(2025, 6, 1), 0, "10", y2025, y2026, 90, "#9B6434"},
      {unix_at(2024, 2, 29), 0, std::nullopt, y2024, y2025, 91, "#397D65"},
      {unix_at(2025, 1, 1, 3), -8 * 3600, "-1", y2024, y2025, 91, "#74649C"},  // still 2024 there
      {unix_at(2024, 12, 31, 20), 8 * 3600, "abc", y2025, y2026, 90, "#397D65"},
      {unix_at(2100, 7, 1), 0, "15", (unix_at(2100, 1, 1) / 60) + 0, unix_at(2101, 1, 1) / 60, 90,
       "#74649C"},
  };
  for (const auto& c : cases) {
    set_seed(c.seed);
    auto loaded = load_story_weave(conn, fixed_clock(c.now, c.offset));
    ASSERT_TRUE(loaded) << loaded.error().debug();
    // Zero stands for a weave that has no row yet, and it is the revision a first save must name.
    EXPECT_EQ(loaded->revision, 0);
    EXPECT_EQ(loaded->moved_scenes, 0u);
    const Document& d = loaded->document;
    EXPECT_EQ(d.axis_range, (AxisRange{c.year_start, c.next_year_start})) << c.now;
    ASSERT_EQ(d.facts.size(), 1u);
    const Fact& e = d.facts[0];
    EXPECT_EQ(e.id, "fact-2");
    EXPECT_EQ(e.track, "track-1");
    EXPECT_EQ(e.color, c.colour) << c.now;
    EXPECT_EQ(e.start, c.year_start);
    EXPECT_EQ(e.end, c.year_start + c.days_to_april * kDay) << c.now;
    EXPECT_FALSE(e.start_clock || e.end_clock || e.parent_id || e.plot_slots);
    EXPECT_EQ(d.tracks, (std::vector<Track>{{"track-1", "主线", 0, false}}));
    EXPECT_TRUE(d.parts.empty() && d.beat_links.empty() && d.time_folds.empty());
    // Reading the default must not create the row, or the next case would read that instead of its
    // own year and seed.
    EXPECT_FALSE(stored_row(conn));
  }
  // The minute count is 2025-01-01 00:00 UTC.
  EXPECT_EQ(k2025 * 60, unix_at(2025, 1, 1));
}

TEST_F(WeaveStoreTest, SavesUnderTheRevisionItWasLastRead) {
  Document d = small_weave();
  // Without a row the current revision is 0, so 3 is a conflict; the outcome carries the current
  // revision, not the one asked for.
  EXPECT_EQ(save(3, d), (WeaveSaveOutcome{Status::Conflict, 0}));
  EXPECT_FALSE(stored_row(conn));
  EXPECT_EQ(save(0, d), (WeaveSaveOutcome{Status::Saved, 1}));
  EXPECT_EQ(stored_row(conn), (std::pair<std::int64_t, std::string>{1, weave_document_text(d)}));

  store_row(conn, 7, weave_document_text(d));
  Document changed = d;
  changed.tracks[0].title = "新主线";
  // The stored revision, 7, comes back so the caller learns where the row stands. The text below
  // is still the old one.
  EXPECT_EQ(save(6, changed), (WeaveSaveOutcome{Status::Conflict, 7}));
  EXPECT_EQ(stored_row(conn)->second, weave_document_text(d));
  EXPECT_EQ(save(7, changed), (WeaveSaveOutcome{Status::Saved, 8}));

  // What was saved is what the next load gives, on a fresh connection too.
  auto reopened = db::Connection::open(path, db::Connection::Mode::ReadOnly);
  ASSERT_TRUE(reopened);
  auto loaded = load_story_weave(*reopened);
  ASSERT_TRUE(loaded) << loaded.error().debug();
  EXPECT_EQ(loaded->revision, 8);
  EXPECT_EQ(loaded->document, changed);
}

TEST_F(WeaveStoreTest, EachReadGivesTheDocumentOfTheTextStoredNow) {
  Document d = small_weave();
  Document changed = d;
  changed.tracks[0].title = "新主线";
  // Written behind the store's back, back and forth: every read follows the row.
  for (const Document* stored : {&d, &d, &changed, &d}) {
    store_row(conn, 2, weave_document_text(*stored));
    auto loaded = load_story_weave(conn);
    ASSERT_TRUE(loaded) << loaded.error().debug();
    EXPECT_EQ(loaded->document, *stored);
  }
  store_row(conn, 2, "[1,2]");
  // An unreadable text must fail, not fall back on the document read just before.
  EXPECT_FALSE(load_story_weave(conn));
}

TEST_F(WeaveStoreTest, RefusesBadRevisionsAndBadDocumentsBeforeComparing) {
  Document d = small_weave();
  const std::string text = weave_document_text(d);
  // At the highest revision no next number is left, so even a matching save fails. One above it is
  // out of range, and so is -1, which becomes the largest unsigned value when cast.
  store_row(conn, kMaxWeaveRevision, text);
  Document v2 = d;
  v2.version = 2;
  Document colliding = d;
  // s1 ends at 600, so a start at 599 makes the two scenes share one minute.
  colliding.facts[2].start = 599;
  struct Case {
    std::uint64_t expected;
    const Document* doc;
    std::string fails_with;
  };
  const Case cases[] = {
      {static_cast<std::uint64_t>(kMaxWeaveRevision), &d, std::string(msg::kRevisionExhausted)},
      {static_cast<std::uint64_t>(kMaxWeaveRevision) + 1, &d, std::string(msg::kBadRevision)},
      {static_cast<std::uint64_t>(std::int64_t{-1}), &d, std::string(msg::kBadRevision)},
      {1, &v2, std::string(msg::kVersion)},  // stale, yet the version speaks first
      {1, &colliding, msg::scene_collision("s1", "s2")},
  };
  for (const auto& c : cases) {
    auto out = save(c.expected, *c.doc);
    ASSERT_FALSE(out) << c.expected;
    EXPECT_EQ(out.error(), AppError::story_weave(c.fails_with));
  }
  // Five refusals later the row has the same revision and the same text.
  EXPECT_EQ(stored_row(conn), (std::pair<std::int64_t, std::string>{kMaxWeaveRevision, text}));
}

TEST_F(WeaveStoreTest, AnOldLayoutIsTidiedOnReadAndStoredOnlyWhenConfirmed) {
  Document old = small_weave();
  old.facts[2].start = 540;  // 09:00–12:00 over 08:00–10:00
  store_row(conn, 4, weave_document_text(old));

  auto loaded = load_story_weave(conn);
  ASSERT_TRUE(loaded) << loaded.error().debug();
  EXPECT_EQ(loaded->revision, 4);
  EXPECT_EQ(loaded->moved_scenes, 1u);
  EXPECT_EQ(loaded->document.facts[2].start, 600);
  EXPECT_EQ(loaded->document.facts[2].end, 780);                  // three hours kept
  EXPECT_EQ(stored_row(conn)->second, weave_document_text(old));  // reading wrote nothing
  // The check of the stored row does not tidy as loading does; it reports that the layout must be
  // tidied first.
  EXPECT_EQ(check_stored_weave(conn).error(), AppError::story_weave(std::string(msg::kTidyFirst)));

  // The document itself is tidy now. It is refused because the stored row still has the old layout
  // and nobody confirmed the move.
  auto refused = save(4, loaded->document);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), AppError::story_weave(std::string(msg::kTidyFirst)));
  EXPECT_EQ(stored_row(conn)->first, 4);

  EXPECT_EQ(save(4, loaded->document, true), (WeaveSaveOutcome{Status::Saved, 5}));
  EXPECT_TRUE(check_stored_weave(conn));
  // The stored layout is tidy after the confirmed save, so later saves need no confirmation.
  EXPECT_EQ(save(5, loaded->document), (WeaveSaveOutcome{Status::Saved, 6}));
  auto again = load_story_weave(conn);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->moved_scenes, 0u);
}

TEST_F(WeaveStoreTest, AnUnreadableRowIsKeptAndNamedPlainly) {
  const std::string with_extra_key =
      std::string(R"({"version":1,"tracks":[],"facts":[],)") + R"("parts":[],"colour":1})";
  // An array instead of an object, a key the format does not know, and a key given twice. Extra
  // and repeated keys are refused, not skipped or merged, since either would lose part of the
  // stored text.
  for (const std::string& text :
       {std::string("[1,2]"), with_extra_key,
        std::string(R"({"version":1,"tracks":[],"facts":[],"parts":[],"parts":[]})")}) {
    store_row(conn, 2, text);
    auto loaded = load_story_weave(conn);
    ASSERT_FALSE(loaded) << text;
    EXPECT_EQ(loaded.error(), AppError::story_weave(std::string(msg::kUnreadable)));
    auto checked = check_stored_weave(conn);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error(), AppError::story_weave(std::string(msg::kUnreadable)));
    // The revision matches and the new document is valid, yet an unreadable row is not
    // overwritten, so its text stays in the book.
    EXPECT_FALSE(save(2, small_weave()));
    EXPECT_EQ(stored_row(conn), (std::pair<std::int64_t, std::string>{2, text}));
  }
  // A readable row that breaks a rule answers that rule.
  Document bad = small_weave();
  // The colour is still a string, so the text reads well and only the rule on colours fails.
  bad.facts[0].color = "red";
  store_row(conn, 2, weave_document_text(bad));
  EXPECT_EQ(load_story_weave(conn).error(), AppError::story_weave(std::string(msg::kFactColor)));
}

class ScreenplayStoreTest : public quillstead::testing::FixtureBook {
 protected:
  ScreenplayStoreTest() : FixtureBook("剧.dirad", "长夜", true) {}
};

TEST_F(ScreenplayStoreTest, AScreenplayBookLetsTellingsStepBack) {
  auto flag = weave_draft_context(conn);
  ASSERT_TRUE(flag) << flag.error().debug();
  EXPECT_TRUE(*flag);
  Document d = small_weave();
  // This telling starts before the one ahead of it, which a novel refuses and a screenplay allows.
  d.parts[0].occurrences.push_back({"o3", "e2", std::nullopt, 1, 1, "", {}});
  store_row(conn, 1, weave_document_text(d));
  EXPECT_TRUE(load_story_weave(conn));
  EXPECT_TRUE(check_stored_weave(conn));
  // A file older than companion drafts is never a screenplay file.
  quillstead::testing::exec_ok(conn, "PRAGMA user_version = 38");
  EXPECT_EQ(weave_draft_context(conn), false);
  // The row is the same as above; only the kind of the book has changed, and the answer follows
  // it.
  EXPECT_EQ(load_story_weave(conn).error(),
            AppError::story_weave(std::string(msg::kTellingPosition)));
}

// A weave saved in one book says nothing about the same text in another
// book of the other kind: the novel book still refuses the stepped-back telling.
TEST_F(ScreenplayStoreTest, ATextCheckedInOneBookIsCheckedAgainInABookOfTheOtherKind) {
  Document d = small_weave();
  d.parts[0].occurrences.push_back({"o3", "e2", std::nullopt, 1, 1, "", {}});
  // The save helper belongs to the other fixture, so the transaction is opened and committed by
  // hand.
  EXPECT_TRUE(conn.exec("BEGIN IMMEDIATE"));
  EXPECT_EQ(save_story_weave(conn, 0, d, false), (WeaveSaveOutcome{Status::Saved, 1}));
  EXPECT_TRUE(conn.exec("COMMIT"));
  EXPECT_TRUE(check_stored_weave(conn));

  db::Connection novel = quillstead::testing::make_book(dir.path() / "书.dirad");
  ASSERT_EQ(weave_draft_context(novel), false);
  store_row(novel, 1, weave_document_text(d));
  // This text passed in the other book a moment ago. A result remembered by text alone would let
  // it pass here as well.
  EXPECT_EQ(check_stored_weave(novel).error(),
            AppError::story_weave(std::string(msg::kTellingPosition)));
  // And back in the screenplay book the same text still passes.
  EXPECT_TRUE(check_stored_weave(conn));
}

TEST_F(WeaveStoreTest, ANovelBookIsNoScreenplay) { EXPECT_EQ(weave_draft_context(conn), false); }

TEST(EpisodeWording, ChaptersBecomeEpisodesButPartsStayParts) {
  struct Case {
    std::string in, out;
  };
  // 章 becomes 集 unless it follows 篇, since 篇章 means a part. In 章章篇章 the first two change and the
  // last stays. The change covers the whole message, so a scene title quoted in it is reworded
  // too.
  const Case cases[] = {
      {"故事脉络中的讲述超出了预计章数。", "故事脉络中的讲述超出了预计集数。"},
      {"呈现篇章的预计章数至少为一章，也可以留空。", "呈现篇章的预计集数至少为一集，也可以留空。"},
      {msg::scene_collision("第一章", "篇章之外"), msg::scene_collision("第一集", "篇章之外")},
      {"章章篇章", "集集篇章"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(episode_wording(AppError::story_weave(c.in)), AppError::story_weave(c.out)) << c.in;
  // Errors of other kinds keep their text even when it contains 章.
  const AppError db = AppError::database("第一章 busy");
  EXPECT_EQ(episode_wording(db), db);
  EXPECT_EQ(episode_wording(AppError::lore("章")), AppError::lore("章"));
}

}  // namespace
}  // namespace quillstead::weave
