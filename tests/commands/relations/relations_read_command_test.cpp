// The relations page's read on a real book: the cutoff it chooses, the pair
// tokens and evidence ids it hands out (the same for the same data, new for
// changed adoption data), the alignment count reported once, and its
// refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "commands/relations/relations_page_book.h"
#include "json/packed_numbers.h"
#include "json/value.h"

namespace quillstead::commands {
namespace {

using json::Json;
using testing::kBookChanged;

class RelationsReadCommand : public testing::RelationsPageTest {};

TEST_F(RelationsReadCommand, CutoffFollowsTheScannedChapters) {
  // Nothing is written yet, so both "written" members are null, but a cutoff is still chosen.
  auto empty = read();
  EXPECT_EQ(empty["latestChapterId"], nullptr);
  EXPECT_EQ(empty["lastWrittenOrdinal"], nullptr);
  EXPECT_EQ(empty["cutoffChapterId"], ch[3]);  // none scanned: the last chapter
  EXPECT_FALSE(empty.contains("alignedCount"));

  // Chapters 1 and 2 are written and scanned, chapter 3 is written only, chapter 4 is empty. The
  // cutoff must therefore stop at the last scanned chapter, ch[1], while the last written ordinal
  // goes on to 3.
  write(0, "林远与苏晚初见。");
  write(1, "林远与苏晚再见。");
  write(2, "林远独行。", false);
  auto r = read();
  EXPECT_EQ(r["cutoffChapterId"], ch[1]);
  EXPECT_EQ(r["latestChapterId"], ch[1]);
  EXPECT_EQ(r["lastWrittenOrdinal"], 3);
  ASSERT_EQ(r["chapters"].size(), 4u);
  EXPECT_EQ(r["chapters"][1]["status"], "ready");
  EXPECT_EQ(r["chapters"][2]["status"], "pending");
  // Asking for the whole book moves the cutoff to the last chapter even though it has no text, and
  // a named chapter overrides the choice made from the scans.
  EXPECT_EQ(read({{"wholeBook", true}})["cutoffChapterId"], ch[3]);
  EXPECT_EQ(read({{"cutoffChapterId", ch[0]}})["cutoffChapterId"], ch[0]);

  expect_refused("relations_read", {{"cutoffChapterId", 999999}}, "找不到这一章，它可能已被删除");
  // The third argument, 2, makes the call count as made for another book or draft than the open
  // one; the answer is the refusal text itself.
  auto other = call("relations_read", Json::object(), 2);
  EXPECT_FALSE(other.ok);
  EXPECT_EQ(other.value, kBookChanged);
}

TEST_F(RelationsReadCommand, IdsAndTokensStayForTheSameData) {
  write(0, "林远与苏晚结为盟友，从此并肩。");
  const auto row = evidence(0, "林远与苏晚结为盟友", offered("盟友"));
  // The plan stands at place 9, past the four chapters of the book, so it can only show up as a
  // planned pair and not as something already written.
  side("INSERT INTO relation_plans(actors, target_ordinal, label) VALUES (" +
       quoted(cards().dump()) + ", 9, '决裂')");
  auto first = read();
  // Nothing is written between the two reads, so tokens and evidence ids must come out equal. If
  // they were handed out anew on each read, a page could not act on what it had shown.
  auto second = read();
  ASSERT_EQ(first["plannedPairs"].size(), 1u) << first.dump();
  EXPECT_EQ(first["plannedPairs"], second["plannedPairs"]);
  EXPECT_EQ(first["pending"], second["pending"]);
  const auto id = pending_id(first, "林远与苏晚结为盟友");
  // Any other cutoff shows no planned pairs.
  EXPECT_EQ(read({{"cutoffChapterId", ch[1]}})["plannedPairs"], Json::array());

  // Changed adoption data: a new id, and the old one adopts nothing.
  side("UPDATE relation_observations SET payload = " + quoted(offered("挚友")) +
       " WHERE id = " + std::to_string(row));
  // The row keeps its own id and only its payload changes, so a different number here shows that
  // the public id follows the adoption data and not just the row.
  const auto renewed = pending_id(read(), "林远与苏晚结为盟友");
  EXPECT_NE(renewed, id);
  // An outdated id does not fail the command: the call succeeds and the reason stands in the
  // result for that id. A test that looked only at a.ok would miss it.
  auto a = call("relations_adopt_pending", {{"evidenceIds", {id}}});
  ASSERT_TRUE(a.ok) << a.value.dump();
  EXPECT_EQ(a.value[0]["reason"], "这条待核对关系已变化，请重新查看");
}

// The columns read back into the chapters of the whole read, member by member.
Json columns_as_chapters(const Json& c) {
  // Expands [value, count, …] to one value per chapter: [0, 2, -1, 1] becomes 0, 0, -1. The insert
  // takes the count before the value, the reverse of the order in the column.
  const auto runs = [](const Json& pairs) {
    std::vector<std::int64_t> out;
    for (std::size_t i = 0; i + 1 < pairs.size(); i += 2)
      out.insert(out.end(), pairs[i + 1].get<std::size_t>(), pairs[i].get<std::int64_t>());
    return out;
  };
  // Volume and arc values are indexes into their tables, and a negative one means the chapter has
  // none. Flags hold the status in the two low bits and one yes-or-no answer in each higher bit.
  const auto volumes = runs(c["volumeRuns"]), arcs = runs(c["arcRuns"]),
             flags = runs(c["flagRuns"]);
  // The order is the encoding: the low two bits of a flag pick the word. A flag of 7 is 4 + 3, a
  // chapter with text that is "ready"; 6 is 4 + 2, with text but "stale".
  const char* words[] = {"empty", "pending", "stale", "ready"};
  Json out = Json::array();
  std::int64_t id = 0, ordinal = 0;
  for (std::size_t i = 0; i < c["titles"].size(); ++i) {
    // Ids and ordinals are stored as steps from the chapter before, starting from 0, so the sums
    // must run over every chapter in order. Ids 5, 6, 9 arrive as 5, 1, 3.
    id += c["ids"][i].get<std::int64_t>();
    ordinal += c["ordinals"][i].get<std::int64_t>();
    // An entry of the arc table is an [id, title] pair; a null arc gives null for both members.
    const auto arc = arcs.at(i) < 0 ? Json() : c["arcs"][arcs[i]];
    out.push_back({{"id", id},
                   {"title", c["titles"][i]},
                   {"volumeTitle", volumes.at(i) < 0 ? Json() : c["volumes"][volumes[i]]},
                   {"arcId", arc.is_null() ? Json() : arc[0]},
                   {"arcTitle", arc.is_null() ? Json() : arc[1]},
                   {"ordinal", ordinal},
                   {"hasContent", (flags.at(i) & 4) != 0},
                   {"status", words[flags[i] & 3]},
                   {"ruleUpdate", (flags[i] & 8) != 0},
                   {"contextUpdate", (flags[i] & 16) != 0},
                   {"ignored", (flags[i] & 32) != 0}});
  }
  return out;
}

TEST_F(RelationsReadCommand, TheColumnsReadAnswersTheSameChaptersAndNetwork) {
  // The four chapters are made to differ: two share a volume, the third keeps what it had, the
  // fourth has another volume and an arc. That gives the run columns real breaks to encode.
  side("INSERT INTO volumes(id, title, sort) VALUES (70, '第一卷', 1), (71, '第二卷', 2)");
  side("INSERT INTO arcs(id, title) VALUES (80, '入京')");
  side("UPDATE chapters SET volume_id = 70 WHERE id IN (" + std::to_string(ch[0]) + ", " +
       std::to_string(ch[1]) + ")");
  side("UPDATE chapters SET volume_id = 71, arc_id = 80 WHERE id = " + std::to_string(ch[3]));
  write(0, "林远与苏晚初见。");
  write(1, "林远与苏晚再见。", false);
  write(3, "林远独行。");
  // Changes the text after the scan's stamp was stored for the old one. Together with the scanned,
  // the unscanned and the empty chapter, the flags then have different statuses to carry.
  side("UPDATE chapters SET content = '林远独行，改过。' WHERE id = " + std::to_string(ch[3]));
  evidence(0, "林远与苏晚初见", offered("盟友"));
  for (const auto& args :
       {Json::object(), Json{{"wholeBook", true}}, Json{{"cutoffChapterId", ch[1]}}}) {
    // Both reads get the same arguments, so every difference left after the unpacking is a
    // difference in the answers.
    auto whole = read(args);
    auto a = call("relations_read_columns", args);
    ASSERT_TRUE(a.ok) << a.value.dump();
    EXPECT_FALSE(a.value.contains("chapters"));
    EXPECT_EQ(columns_as_chapters(a.value["chapterColumns"]), whole["chapters"]) << a.value.dump();
    // The chapters were compared above. Dropping them from both sides lets the last comparison
    // cover all remaining members at once, including ones added later.
    a.value.erase("chapterColumns");
    // Each pair names its people by their index in "people".
    ASSERT_FALSE(a.value["pairs"].empty()) << a.value.dump();
    for (auto& pair : a.value["pairs"])
      for (const char* side : {"a", "b"}) {
        // The index is replaced in place by the person it points to, which turns the pair back
        // into the form of the whole read. at() throws for an index past the list.
        ASSERT_TRUE(pair[side].is_number_integer()) << pair.dump();
        pair[side] = a.value["people"].at(pair[side].get<std::size_t>());
      }
    whole.erase("chapters");
    EXPECT_EQ(a.value, whole);
  }
  expect_refused("relations_read_columns", {{"cutoffChapterId", 999999}},
                 "找不到这一章，它可能已被删除");
  expect_refused("relations_read_columns", {{"wholeBook", "yes"}},
                 "invalid args `wholeBook` for command `relations_read_columns`: invalid type: "
                 "string \"yes\", expected a boolean");
  auto other = call("relations_read_columns", Json::object(), 2);
  EXPECT_FALSE(other.ok);
  EXPECT_EQ(other.value, kBookChanged);
}

TEST_F(RelationsReadCommand, TheAlignedCountIsReportedOnce) {
  // The value carries a sign; '+3' must be reported as the number 3.
  side("INSERT OR REPLACE INTO meta(key, value) VALUES ('relation_links_aligned_count', '+3')");
  EXPECT_EQ(read()["alignedCount"], 3);
  // Reporting consumes the row, so this read changes the book. Calling read() once more before the
  // first expectation would use up the count.
  EXPECT_FALSE(read().contains("alignedCount"));
  side("INSERT OR REPLACE INTO meta(key, value) VALUES ('relation_links_aligned_count', '-1')");
  // A negative count is not reported, but its row must go too, as the query below checks.
  EXPECT_FALSE(read().contains("alignedCount"));
  EXPECT_EQ(testing::rows_of(book,
                             "SELECT count(*) FROM meta WHERE key = "
                             "'relation_links_aligned_count'"),
            (std::vector<std::string>{"0"}));
}

// The columns read's pairs as the map read writes them: each keeps only its
// identity changes, each without its evidence and confirmed when one of them
// stands in a written, current, kept chapter with its place and no conflict;
// all else as the columns read has it.
Json map_form(Json pairs, const Json& full, std::size_t& dropped, std::size_t& confirmed) {
  // The columns read has no "chapters" member, so the status of each evidence's chapter is looked
  // up in the whole read, by chapter id.
  std::map<std::int64_t, Json> chapter_of;
  for (const auto& c : full["chapters"]) chapter_of[c["id"].get<std::int64_t>()] = c;
  for (auto& pair : pairs) {
    Json kept = Json::array();
    // Works on a copy, since members are erased from it below and the change is then appended to
    // the kept list.
    for (auto c : pair["changes"]) {
      if (c["kind"] != "identity") {
        // The two counters are only added to, so the caller has to start them at 0. They let a
        // test show that its book really held something to drop and something to confirm.
        ++dropped;
        continue;
      }
      bool yes = false;
      for (const auto& e : c["evidence"]) {
        const auto& at = chapter_of[e["chapterId"].get<std::int64_t>()];
        // One piece of evidence that meets every condition is enough. An end that is not past its
        // start does not count as a place.
        yes = yes || (e.contains("start") && e.contains("end") && e["end"] > e["start"] &&
                      !e.contains("conflict") && at["hasContent"] == true &&
                      at["status"] == "ready" && at["ignored"] == false);
      }
      confirmed += yes;
      for (const char* key :
           {"evidence", "previousLabel", "relationKey", "timeKind", "occurredWhen", "labelHistory"})
        c.erase(key);
      c["confirmed"] = yes;
      kept.push_back(c);
    }
    // A pair stays in the list even when all its changes were dropped; its list is then empty.
    // That matters where these pairs are compared with the map's and the other pairs' together.
    pair["changes"] = kept;
  }
  return pairs;
}

// Values of runs [value, count, …].
Json from_runs(const Json& runs) {
  Json out = Json::array();
  // The step of 2 takes a value with its count: [1, 3, 5, 1] gives 1, 1, 1, 5.
  for (std::size_t i = 0; i + 1 < runs.size(); i += 2)
    for (std::int64_t n = 0; n < runs[i + 1].get<std::int64_t>(); ++n) out.push_back(runs[i]);
  return out;
}

// The numbers of a packed column.
Json unpacked(const Json& column) {
  // The check does not stop the test, so a column of the wrong type comes back as an empty array;
  // the size checks in with_changes then tell which column is short.
  EXPECT_TRUE(column.is_string()) << column.dump();
  if (!column.is_string()) return Json::array();
  auto numbers = json::unpack_numbers(column.get<std::string>());
  EXPECT_TRUE(numbers) << column.dump();
  Json out = Json::array();
  if (numbers)
    for (const auto n : *numbers) out.push_back(n);
  return out;
}

// The numbers of a bounded column, each checked below its bound.
Json unbounded(const Json& column) {
  EXPECT_TRUE(column.is_string()) << column.dump();
  if (!column.is_string()) return Json::array();
  auto numbers = json::unpack_bounded(column.get<std::string>());
  EXPECT_TRUE(numbers) << column.dump();
  Json out = Json::array();
  if (numbers)
    for (const auto n : numbers->values) {
      // The cast to unsigned makes a negative value huge, so this one comparison refuses both ends
      // of the range.
      EXPECT_LT(static_cast<std::uint64_t>(n), numbers->bound);
      out.push_back(n);
    }
  return out;
}

// The names of one text by their UTF-16 lengths.
Json split_names(const std::string& names, const Json& lengths) {
  Json out = Json::array();
  std::size_t at = 0;
  for (const auto& n : lengths) {
    std::size_t end = at;
    // Lengths count UTF-16 units while the text is UTF-8. Only lead bytes count, one unit each, or
    // two from 0xF0 up. For "𠀀远" with length 3, the first lead byte gives 2 and the second 1; the
    // loop then stands one byte into 远, and the loop after it steps over that character's
    // remaining bytes.
    for (std::int64_t units = 0; units < n.get<std::int64_t>(); ++end) {
      const auto byte = static_cast<unsigned char>(names.at(end));
      if ((byte & 0xC0) != 0x80) units += byte >= 0xF0 ? 2 : 1;
    }
    while (end < names.size() && (static_cast<unsigned char>(names[end]) & 0xC0) == 0x80) ++end;
    out.push_back(names.substr(at, end - at));
    at = end;
  }
  // Catches lengths that add up to less than the text. Lengths that add up to more make names.at()
  // throw.
  EXPECT_EQ(at, names.size()) << names;
  return out;
}

// The map read with its people, pairs, changes and review counts out of their
// columns: "people", "pairs" (their people by index, as the columns read has
// them) each with the changes it draws in the map's form, and "pendingCounts".
Json with_changes(Json map) {
  // The packed answer must not also carry the plain members; otherwise this function would
  // overwrite them and hide the duplication.
  EXPECT_FALSE(map.contains("people") || map.contains("pairs")) << map.dump();
  const auto people = map["peopleColumns"];
  map.erase("peopleColumns");
  map["people"] = Json::array();
  const auto names =
      split_names(people["names"].get<std::string>(), unpacked(people["nameLengths"]));
  // The column holds plain numbers and cannot say "no card". Such people have 0 there and their
  // index in "unlinked", which turns the 0 into null.
  auto ids = unpacked(people["entityIds"]);
  EXPECT_EQ(ids.size(), names.size()) << people.dump();
  for (const auto& at : people["unlinked"]) {
    EXPECT_EQ(ids.at(at.get<std::size_t>()), 0) << people.dump();
    ids.at(at.get<std::size_t>()) = nullptr;
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto& id = ids.at(i);
    // The key is not sent for people with a card, since it follows from the id: 12 gives
    // "person:12". Those without one start with a null key and get theirs from "keys" just below.
    Json p{
        {"key", id.is_null() ? Json() : Json("person:" + std::to_string(id.get<std::int64_t>()))},
        {"entityId", id},
        {"name", names[i]}};
    map["people"].push_back(p);
  }
  // Both lists are sparse: [index, value] entries only for the people concerned. Keys must be in
  // place before the pairs are unpacked, because the sides of a pair are decided by comparing
  // keys.
  for (const auto& k : people["keys"]) map["people"].at(k[0].get<std::size_t>())["key"] = k[1];
  for (const auto& r : people["roles"])
    map["people"].at(r[0].get<std::size_t>())["storyRole"] = r[1];
  auto pairs = map["pairColumns"];
  map.erase("pairColumns");
  auto cols = map["changeColumns"];
  map.erase("changeColumns");
  pairs["keys"] = unpacked(pairs["keys"]);
  // Each pair's two people as one number of the two indexes written one past
  // them (0 where the entry stands instead); "a" the one the keys put first
  // but at the places "swapped" lists.
  {
    // A pair with positions lo ≤ hi, counted from 1, is the number hi (hi + 1) / 2 + lo. People 0
    // and 2 have lo 1 and hi 3, so 6 + 1 = 7. Position 0 means that the side is no index into the
    // people.
    const auto ends = unbounded(pairs["ends"]);
    EXPECT_EQ(ends.size(), pairs["keys"].size()) << pairs.dump();
    std::set<std::size_t> swapped;
    std::size_t place = 0;
    for (const auto& step :
         pairs.contains("swapped") ? unpacked(pairs["swapped"]) : Json::array()) {
      // Each step is the gap since the place after the last one listed, so neighbours cost 0:
      // steps 2, 0, 1 mean places 2, 3 and 5. The post-increment moves the base past the place
      // just added.
      place += step.get<std::size_t>();
      swapped.insert(place++);
    }
    EXPECT_LE(place, ends.size()) << pairs.dump();
    Json a = Json::array(), b = Json::array();
    for (std::size_t i = 0; i < ends.size(); ++i) {
      const auto v = ends[i].get<std::int64_t>();
      // Finds the largest hi whose triangular number does not exceed v. For 7 it passes 1, 3 and 6
      // and stops before 10, giving hi 3 and lo 7 - 6 = 1.
      std::int64_t hi = 0;
      while ((hi + 1) * (hi + 2) / 2 <= v) ++hi;
      const std::int64_t lo = v - hi * (hi + 1) / 2;
      const auto key = [&](std::int64_t at) {
        return map["people"].at(static_cast<std::size_t>(at - 1))["key"].get<std::string>();
      };
      // Keys compare as text, so "person:10" stands before "person:9" although its id is greater.
      // The test on lo comes first because position 0 has no person, and looking up its key would
      // ask for index -1.
      const bool hi_first = lo > 0 && lo != hi && key(hi) < key(lo);
      // With equal positions there is nothing to swap, so listing such a place would be a
      // meaningless entry.
      EXPECT_FALSE(swapped.contains(i) && lo == hi) << pairs.dump();
      // A listed place reverses whatever the keys decided; the inequality of the two booleans is
      // that exclusive or.
      const bool a_hi = hi_first != swapped.contains(i);
      // Going back to indexes from 0 turns position 0 into -1, the mark of a side still waiting
      // for its entry.
      a.push_back((a_hi ? hi : lo) - 1);
      b.push_back((a_hi ? lo : hi) - 1);
    }
    pairs["a"] = a;
    pairs["b"] = b;
  }
  // A person not listed as the same entry stands in its place as the entry.
  for (const auto& [side, entries] : {std::pair{"a", "aEntries"}, {"b", "bEntries"}}) {
    for (const auto& e : pairs[entries]) {
      auto& at = pairs[side].at(e[0].get<std::size_t>());
      // An entry may fill only a side left open as -1. The loop after it checks the converse, that
      // no side stays open once the entries are in.
      EXPECT_EQ(at, -1) << pairs.dump();
      at = e[1];
    }
    for (const auto& at : pairs[side]) EXPECT_NE(at, -1) << pairs.dump();
  }
  for (const char* key :
       {"firstChapterIds", "farAt", "farChapterIds", "laterChapterIds", "variantAt"})
    cols[key] = unpacked(cols[key]);
  // Packed twice: the numbers unpack to runs, and the runs expand to one id step for each change.
  cols["ids"] = from_runs(unpacked(cols["idRuns"]));
  map["pendingChapters"] = unpacked(map["pendingChapters"]);
  // One change a pair but where "countAt" places another count.
  Json counts(pairs["keys"].size(), 1);
  {
    // Only counts other than 1 are sent, placed by their gaps. With four pairs, "countAt" [1, 0]
    // and "counts" [3, 2] give 1, 3, 2, 1. A count of 1 in the list would be redundant, so it
    // fails below.
    const auto at = unpacked(cols["countAt"]), other = unpacked(cols["counts"]);
    EXPECT_EQ(at.size(), other.size()) << cols.dump();
    std::size_t from = 0;
    for (std::size_t i = 0; i < at.size() && i < other.size(); ++i) {
      from += at[i].get<std::size_t>();
      EXPECT_NE(other[i], 1) << cols.dump();
      counts.at(from++) = other[i];
    }
  }
  EXPECT_EQ(counts.size(), pairs["keys"].size()) << cols.dump();
  // Labels, directions, sources and affinities share one table of words and are sent as indexes
  // into it.
  const auto word = [&](const Json& at) { return cols["words"].at(at.get<std::size_t>()); };
  // A read of states leaves the chapters of the pairs without author edits to "datedAt".
  const auto state_at = map.value("stateAt", Json::array());
  // In a read of states, pairs start out as dated and those with author edits are then taken out,
  // so these keep their chapters in the ordinary columns. Without "stateAt" no pair is dated.
  std::vector<bool> dated(pairs["keys"].size(), !state_at.empty());
  for (const auto& edits : pairs["authorEdits"]) dated.at(edits[0].get<std::size_t>()) = false;
  // These values are indexes into "stateAt", not chapter ids, and the column is read only when
  // there are states to point to.
  const auto dated_at = state_at.empty() ? Json::array() : unbounded(cols["datedAt"]);
  // The columns have one value per change or per pair of some kind, with nothing to say which.
  // Each needs its own cursor, moved exactly when a value is taken; one missed step would shift
  // everything after it.
  std::size_t next = 0, first = 0, later = 0, far = 0, dated_next = 0;
  std::int64_t places_with_changes = 0, far_from = 0;
  std::int64_t token = 0, id = 0, first_chapter = 0;
  map["pairs"] = Json::array();
  for (std::size_t i = 0; i < pairs["keys"].size(); ++i) {
    // Tokens rise strictly, so the gap is stored less one: keys 4, 0, 2 give pair:5, pair:6 and
    // pair:9.
    token += pairs["keys"][i].get<std::int64_t>() + 1;
    Json pair{{"key", "pair:" + std::to_string(token)},
              {"a", pairs["a"].at(i)},
              {"b", pairs["b"].at(i)},
              {"changes", Json::array()},
              {"authorEdits", Json::array()}};
    // Starts from the last near first chapter, not from the last change of the pair before; later
    // changes of a pair then step on from their own pair's previous one.
    std::int64_t chapter_id = first_chapter;
    for (std::int64_t n = 0; n < counts.at(i).get<std::int64_t>(); ++n, ++next) {
      id += cols["ids"].at(next).get<std::int64_t>();
      // A first change far from the pair before's leaves the next pair's base as it was.
      const bool far_one = !dated[i] && n == 0 && far < cols["farAt"].size() &&
                           places_with_changes - far_from == cols["farAt"][far].get<std::int64_t>();
      if (dated[i]) {
        // Each held change names one of the state's chapters, so nothing is added up and the
        // running bases of the other pairs stay untouched.
        chapter_id = state_at.at(dated_at.at(dated_next++).get<std::size_t>()).get<std::int64_t>();
      } else if (far_one) {
        // The step is taken from the last near chapter and added to this pair's chapter only.
        // Writing it to first_chapter as well would move every pair that follows.
        chapter_id += cols["farChapterIds"].at(far++).get<std::int64_t>();
        far_from = places_with_changes + 1;
      } else if (n == 0) {
        // The chained assignment stores the sum in both variables: this change's chapter and the
        // base for the next near pair.
        first_chapter = chapter_id += cols["firstChapterIds"].at(first++).get<std::int64_t>();
      } else {
        chapter_id += cols["laterChapterIds"].at(later++).get<std::int64_t>();
      }
      if (n == 0 && !dated[i]) ++places_with_changes;
      // Changes that differ only in id and chapter share one variant: label, direction, source,
      // affinity, confirmed. An affinity of -1 leaves the member out, which is not the same as
      // null when the changes are compared.
      const auto& v = cols["variants"].at(cols["variantAt"].at(next).get<std::size_t>());
      Json c{{"id", id},
             {"chapterId", chapter_id},
             {"label", word(v.at(0))},
             {"kind", "identity"},
             {"direction", word(v.at(1))},
             {"source", word(v.at(2))},
             {"confirmed", v.at(4) == 1}};
      if (v.at(3) != -1) c["affinity"] = word(v.at(3));
      pair["changes"].push_back(c);
    }
    map["pairs"].push_back(pair);
  }
  for (const auto& edits : pairs["authorEdits"])
    map["pairs"].at(edits[0].get<std::size_t>())["authorEdits"] = edits[1];
  // The lookups above throw when a column is too short; these checks find one that is too long,
  // whose extra values would otherwise go unnoticed.
  for (const char* key : {"ids", "variantAt"})
    EXPECT_EQ(cols[key].size(), next) << key << " " << cols.dump();
  EXPECT_EQ(cols["firstChapterIds"].size(), first) << cols.dump();
  EXPECT_EQ(cols["laterChapterIds"].size(), later) << cols.dump();
  EXPECT_EQ(cols["farAt"].size(), far) << cols.dump();
  EXPECT_EQ(cols["farChapterIds"].size(), far) << cols.dump();
  EXPECT_EQ(dated_at.size(), dated_next) << cols.dump();
  const auto pending_counts = from_runs(map["pendingCountRuns"]);
  EXPECT_EQ(pending_counts.size(), map["pendingChapters"].size()) << map.dump();
  map["pendingCounts"] = Json::array();
  // Chapters are again steps from the one before: steps 3 and 2 with one item each give [3, 1] and
  // [5, 1].
  std::int64_t chapter = 0;
  for (std::size_t i = 0; i < pending_counts.size(); ++i)
    map["pendingCounts"].push_back(
        Json::array({chapter += map["pendingChapters"][i].get<std::int64_t>(), pending_counts[i]}));
  map.erase("pendingChapters");
  map.erase("pendingCountRuns");
  return map;
}

// A book whose pair has an identity change and an interaction change, with
// evidence waiting for the author: one to adopt, one in doubt, one set aside.
class RelationsMapRead : public RelationsReadCommand {
 protected:
  void SetUp() override {
    RelationsReadCommand::SetUp();
    write(0, "林远拜苏晚为师，从此随行。");
    write(1, "林远与苏晚争执不休。");
    write(2, "林远与苏晚又见面了。");
    // Turns the shared payload into an identity change by replacing the first "interaction", 11
    // characters long. A label with that word in it would be changed in place of the kind, because
    // the label comes first.
    const auto identity = [&](const std::string& label, const std::string& members = "") {
      auto p = offered(label, members);
      p.replace(p.find("interaction"), 11, "identity");
      return p;
    };
    evidence(0, "林远拜苏晚为师", identity("师父"));
    evidence(1, "林远与苏晚争执不休", offered("争执"));
    evidence(2, "林远与苏晚又见面了",
             offered("旧识", ",\"uncertain_reason\":\"两人身份还需核对\""));
    // The quote lies inside the previous one but starts later, so it gets its own offset. The
    // decision is passed as an SQL literal with its quotes, as evidence() puts it into the
    // statement unchanged.
    evidence(2, "又见面了", offered("重逢"), "'{\"ignored\":true}'");
  }
  Json answer(const std::string& cmd, Json args = Json::object()) {
    auto a = call(cmd, std::move(args));
    EXPECT_TRUE(a.ok) << cmd << " " << a.value.dump();
    return a.value;
  }
  // The map read with the history read's changes in place of its states, as
  // the page puts them together; the two answer the same stamp.
  Json whole_map(const Json& args) {
    auto map = answer("relations_read_map", args);
    const auto history = answer("relations_read_map_changes", args);
    // Equal stamps say that both answers describe the same history; only then may the columns of
    // one replace those of the other.
    EXPECT_EQ(history["historyStamp"], map["historyStamp"]) << history.dump();
    map["changeColumns"] = history["changeColumns"];
    // "stateAt" has to go before the unpacking: with_changes takes its presence as the sign that
    // changes are dated to states, which the history's are not.
    for (const char* key : {"stateAt", "historyStamp"}) map.erase(key);
    return with_changes(map);
  }
};

TEST_F(RelationsMapRead, TheMapReadIsTheColumnsReadLessWhatTheMapDoesNotDraw) {
  for (const auto& args : {Json{{"wholeBook", true}}, Json{{"cutoffChapterId", ch[1]}}}) {
    auto columns = answer("relations_read_columns", args);
    auto map = whole_map(args);
    // Without pending rows the counting below would compare two empty maps and show nothing.
    ASSERT_FALSE(columns["pending"].empty()) << columns.dump();
    // The counts the page's review button makes of the rows.
    std::map<std::int64_t, std::int64_t> counted;
    std::int64_t aside = 0;
    for (const auto& p : columns["pending"]) {
      // An item counts as set aside when the author ignored it or when it is optional; it adds to
      // the aside count but to no chapter.
      const bool set_aside = p["ignored"] == true || p.contains("optional");
      aside += set_aside;
      // Items ready for adoption are left out of the chapter counts too: adoptable, without a
      // conflict and with the reason given here. What remains is what still needs a decision.
      if (set_aside || (p.contains("adoptable") && !p["evidence"].contains("conflict") &&
                        p["reason"] == "已找到依据，待采用"))
        continue;
      ++counted[p["evidence"]["chapterId"].get<std::int64_t>()];
    }
    std::map<std::int64_t, std::int64_t> answered;
    for (const auto& c : map["pendingCounts"]) answered[c[0]] = c[1].get<std::int64_t>();
    // The whole book holds an item in doubt and one set aside; chapter 2 only finds.
    const bool whole = args.contains("wholeBook");
    // Up to chapter 2 there are only finds ready to adopt, so no chapter is counted; the item in
    // doubt in chapter 3 appears only in the read of the whole book.
    EXPECT_EQ(counted.empty(), !whole) << columns.dump();
    EXPECT_EQ(answered, counted) << map.dump();
    // The total includes the rows skipped above, so it is compared with the row count and not with
    // the sum of the chapter counts.
    EXPECT_EQ(map["pendingTotal"], columns["pending"].size());
    EXPECT_EQ(map["pendingSetAside"], aside);
    EXPECT_EQ(aside > 0, whole) << columns.dump();
    std::size_t dropped = 0, confirmed = 0;
    columns["pairs"] = map_form(columns["pairs"], read(args), dropped, confirmed);
    // Makes sure the comparison at the end tests something: at least one change was dropped and at
    // least one came out confirmed.
    EXPECT_GT(dropped, 0u) << columns.dump();
    EXPECT_GT(confirmed, 0u) << columns.dump();
    columns.erase("pending");
    // The only pair has an identity change, so the map draws it and leaves none to the other
    // pairs' read.
    EXPECT_EQ(map["otherPairs"], 0);
    for (const char* key : {"pendingCounts", "pendingTotal", "pendingSetAside", "otherPairs"})
      map.erase(key);
    // Titles are read by range when the page names a chapter.
    EXPECT_FALSE(map["chapterColumns"].contains("titles")) << map.dump();
    columns["chapterColumns"].erase("titles");
    // Ids and ordinals in runs of their differences, unpacked to the same columns.
    auto& chapter_cols = map["chapterColumns"];
    chapter_cols["volumeRuns"] = unpacked(chapter_cols["volumeRuns"]);
    for (const auto& [runs, name] : {std::pair{"idRuns", "ids"}, {"ordinalRuns", "ordinals"}}) {
      EXPECT_FALSE(chapter_cols.contains(name)) << chapter_cols.dump();
      // Runs must really save space here: four steps of 1 become [1, 4], two numbers for four.
      ASSERT_LT(chapter_cols[runs].size(), columns["chapterColumns"][name].size())
          << chapter_cols.dump();
      Json column = Json::array();
      const auto& r = chapter_cols[runs];
      for (std::size_t i = 0; i + 1 < r.size(); i += 2)
        for (std::int64_t n = 0; n < r[i + 1].get<std::int64_t>(); ++n) column.push_back(r[i]);
      chapter_cols[name] = column;
      chapter_cols.erase(runs);
    }
    // Compares the whole answers, so a member added to just one of the two reads fails here until
    // it is accounted for above.
    EXPECT_EQ(map, columns);
  }
}

// The names' lengths count the text as written: a character past the first
// plane two units, as the page counts it, and a stray byte as its replacement.
TEST_F(RelationsMapRead, NamesReadBackWhateverTheirCharacters) {
  side("UPDATE entities SET name = '𠀀远' WHERE id = " + std::to_string(lin));
  side("UPDATE entities SET name = CAST(X'E88B8FFF' AS TEXT) WHERE id = " + std::to_string(su));
  const Json args{{"wholeBook", true}};
  auto columns = answer("relations_read_columns", args);
  auto map = with_changes(answer("relations_read_map", args));
  ASSERT_EQ(columns["people"].size(), 2u) << columns.dump();
  EXPECT_EQ(map["people"], columns["people"]);
  // 𠀀 counts two and 远 one, which makes 3; 苏 counts one and the replacement one, which makes 2. A
  // count of bytes or of characters would give other numbers.
  EXPECT_EQ(unpacked(answer("relations_read_map", args)["peopleColumns"]["nameLengths"]),
            Json::array({3, 2}));
}

TEST_F(RelationsMapRead, AFirstChangeFarFromThePairBeforesReadsBackToItsChapter) {
  const auto chen = create("person", "陈七");
  // Seventy more chapters after the first four put the last one far from the others, which the
  // step between first changes needs in order to count as far.
  for (int i = 0; i < 70; ++i) {
    auto a = call("create_chapter");
    ASSERT_TRUE(a.ok) << a.value.dump();
    ch.push_back(a.value["id"].get<std::int64_t>());
  }
  const auto identity = [&](const std::string& from, std::int64_t from_id, const std::string& to,
                            std::int64_t to_id, const std::string& label) {
    return "{\"change\":{\"from\":" + person(from, from_id).dump() +
           ",\"to\":" + person(to, to_id).dump() + ",\"label\":\"" + label +
           "\",\"kind\":\"identity\",\"direction\":\"mutual\"},\"overview\":\"state\"}";
  };
  // The first identity changes now stand in chapters 1, 74 and 4, so whatever the order of the
  // pairs, the way through them contains a long jump.
  write(ch.size() - 1, "林远收陈七为徒。");
  evidence(ch.size() - 1, "林远收陈七为徒", identity("林远", lin, "陈七", chen, "师徒"));
  write(3, "苏晚与陈七结为盟友。");
  evidence(3, "苏晚与陈七结为盟友", identity("苏晚", su, "陈七", chen, "盟友"));
  const Json args{{"wholeBook", true}};
  auto columns = answer("relations_read_columns", args);
  const auto raw = answer("relations_read_map_changes", args);
  // Shows that the far columns were used at all; the comparison below would also pass if every
  // step had been stored as a near one.
  EXPECT_FALSE(unpacked(raw["changeColumns"]["farAt"]).empty()) << raw.dump();
  auto map = whole_map(args);
  std::size_t dropped = 0, confirmed = 0;
  EXPECT_EQ(map["pairs"], map_form(columns["pairs"], read(args), dropped, confirmed));
}

// Ten more people, their card ids far apart (so that their keys' order is not
// their ids'), met in an order that names either one first: 林远 in many
// pairs, 无伴 in none. Each pair reads back with its sides as the columns read
// has them, and no place needs its sides told apart.
TEST_F(RelationsMapRead, PairsOfPeopleFarApartReadBackEitherWayRound) {
  std::vector<std::pair<std::string, std::int64_t>> cast{{"林远", lin}, {"苏晚", su}};
  for (int i = 0; i < 10; ++i) {
    // Creates 3 × i place cards before each person, 0, 3, 6 and so on, only to use up ids. The
    // people's ids then spread over different numbers of digits, where the order of the keys as
    // text parts from that of the numbers.
    for (int filler = 0; filler < 3 * i; ++filler)
      create("place", "地" + std::to_string(10 * i + filler));
    const std::string name = "人" + std::string(1, static_cast<char>('A' + i));
    cast.emplace_back(name, create("person", name));
  }
  create("person", "无伴");
  const auto identity = [&](std::size_t from, std::size_t to) {
    return "{\"change\":{\"from\":" + person(cast[from].first, cast[from].second).dump() +
           ",\"to\":" + person(cast[to].first, cast[to].second).dump() +
           ",\"label\":\"同门\",\"kind\":\"identity\",\"direction\":\"mutual\"},"
           "\"overview\":\"state\"}";
  };
  // Indexes into cast: 0 is 林远, 1 is 苏晚, 2 to 11 are the ten new people. Each of the twelve occurs
  // at least once, and the pairs name now the greater, now the smaller index first.
  const std::vector<std::pair<std::size_t, std::size_t>> met{
      {11, 0}, {0, 3}, {7, 2}, {0, 9}, {5, 0}, {10, 4}, {0, 6}, {8, 0}, {3, 11}, {0, 1}, {2, 9}};
  std::string text;
  // The text is built from the same names and in the same form as the quotes below, since
  // evidence() looks each quote up in the chapter and fails when it is not there.
  for (const auto& [from, to] : met) text += cast[from].first + "见" + cast[to].first + "。";
  write(3, text);
  for (const auto& [from, to] : met)
    evidence(3, cast[from].first + "见" + cast[to].first, identity(from, to));
  const Json args{{"wholeBook", true}};
  const auto raw = answer("relations_read_map", args);
  auto columns = answer("relations_read_columns", args);
  const auto n = columns["people"].size();
  ASSERT_GE(n, 12u) << columns.dump();
  // One number a pair, below (n + 1) (n + 2) / 2; the keys put every side.
  const auto ends = json::unpack_bounded(raw["pairColumns"]["ends"].get<std::string>());
  ASSERT_TRUE(ends) << raw.dump();
  // Positions run from 0 to n. For n = 12 the greatest number is 78 + 12 = 90, just below the
  // bound of 13 × 14 / 2 = 91.
  EXPECT_EQ(ends->bound, (n + 1) * (n + 2) / 2);
  EXPECT_FALSE(raw["pairColumns"].contains("swapped")) << raw.dump();
  auto map = whole_map(args);
  std::size_t dropped = 0, confirmed = 0;
  const auto pairs = map_form(columns["pairs"], read(args), dropped, confirmed);
  EXPECT_GE(pairs.size(), met.size()) << columns.dump();
  EXPECT_EQ(map["pairs"], pairs);
  EXPECT_EQ(map["people"], columns["people"]);
  // Sides the other way round from what their indexes alone would say.
  const auto at = [&](const Json& side) { return side.is_number() ? side.get<int>() : -1; };
  // At least one pair must have its greater index on side "a"; otherwise a reader that ignored the
  // keys and put the smaller index first would pass as well.
  EXPECT_TRUE(std::ranges::any_of(pairs, [&](const Json& p) { return at(p["a"]) > at(p["b"]); }))
      << pairs.dump();
}

TEST_F(RelationsMapRead, TheEvidenceReadAnswersThePairAndThePendingRowsOfTheWholeRead) {
  answer("relations_read_map", {{"wholeBook", true}});
  auto whole = read({{"wholeBook", true}});
  ASSERT_EQ(whole["pairs"].size(), 1u) << whole.dump();
  const auto& pair = whole["pairs"][0];
  auto one = answer("relations_read_evidence", {{"wholeBook", true}, {"pairKey", pair["key"]}});
  // The single pair must come back in the whole read's full form, evidence included, and not in
  // the shortened form of the map.
  EXPECT_EQ(one["pair"], pair);
  EXPECT_EQ(one["pending"], whole["pending"]);
  EXPECT_EQ(one["pendingTotal"], whole["pending"].size());
  // The book's pending rows a page at a time, in the whole read's order.
  const auto n = whole["pending"].size();
  ASSERT_GE(n, 2u);
  Json paged = Json::array();
  // Goes one page past the end on purpose: an offset equal to the total answers an empty page with
  // the same total, not a refusal.
  for (std::size_t at = 0; at < n + 1; ++at) {
    auto page =
        answer("relations_read_evidence", {{"wholeBook", true}, {"offset", at}, {"limit", 1}});
    EXPECT_FALSE(page.contains("pair"));
    EXPECT_EQ(page["pendingTotal"], n);
    EXPECT_EQ(page["pending"].size(), at < n ? 1u : 0u);
    for (const auto& p : page["pending"]) paged.push_back(p);
  }
  EXPECT_EQ(paged, whole["pending"]);
  // Without an offset and a limit this small book's rows come in one answer.
  EXPECT_EQ(answer("relations_read_evidence", {{"wholeBook", true}})["pending"], whole["pending"]);
}

TEST_F(RelationsMapRead, TheEvidenceReadRefusesWhatItCannotAnswer) {
  const std::string limit_text = "每次读取的待核对依据须在 1 到 500 条之间";
  const std::string cmd = "relations_read_evidence";
  // Two kinds of refusal: 0 and 501 are valid numbers outside 1 to 500 and get the command's own
  // text, while -1, "x" and 7 already fail as arguments. An unknown pair key is answered as a
  // changed book, not as a missing pair.
  for (const auto& [args, text] : std::vector<std::pair<Json, std::string>>{
           {{{"limit", 0}}, limit_text},
           {{{"limit", 501}}, limit_text},
           {{{"limit", -1}},
            "invalid args `limit` for command `relations_read_evidence`: invalid value: integer "
            "`-1`, expected u64"},
           {{{"offset", "x"}},
            "invalid args `offset` for command `relations_read_evidence`: invalid type: string "
            "\"x\", expected u64"},
           {{{"pairKey", "pair:999999999"}}, kBookChanged},
           {{{"pairKey", 7}},
            "invalid args `pairKey` for command `relations_read_evidence`: invalid type: integer "
            "`7`, expected a string"},
           {{{"cutoffChapterId", 999999}}, "找不到这一章，它可能已被删除"},
       })
    expect_refused(cmd, args, text);
  auto other = call(cmd, Json::object(), 2);
  EXPECT_FALSE(other.ok);
  EXPECT_EQ(other.value, kBookChanged);
  expect_refused("relations_read_map", {{"cutoffChapterId", 999999}},
                 "找不到这一章，它可能已被删除");
}

TEST_F(RelationsMapRead, TheTitleReadAnswersTheColumnsReadsTitlesByOrdinalRange) {
  for (const auto& args : {Json{{"wholeBook", true}}, Json{{"cutoffChapterId", ch[1]}}}) {
    const auto cols = answer("relations_read_columns", args)["chapterColumns"];
    std::vector<std::int64_t> ids, ordinals;
    for (std::size_t i = 0; i < cols["ids"].size(); ++i) {
      // Turns the steps back into full ids and ordinals, with 0 standing before the first. The
      // ranges below are compared with these ordinals.
      ids.push_back((i ? ids.back() : 0) + cols["ids"][i].get<std::int64_t>());
      ordinals.push_back((i ? ordinals.back() : 0) + cols["ordinals"][i].get<std::int64_t>());
    }
    // All four chapters are listed under either cutoff, so titles after the cutoff must be
    // readable too.
    ASSERT_EQ(ids.size(), 4u) << cols.dump();
    // 3 to 1002 is exactly 1000 chapters, the widest range allowed, and may run past the end of
    // the book. 5 to 9 lies wholly after it and answers two empty lists.
    for (const auto& [from, to] : std::vector<std::pair<std::int64_t, std::int64_t>>{
             {1, 4}, {2, 3}, {4, 4}, {3, 1002}, {5, 9}}) {
      Json want_ids = Json::array(), want_titles = Json::array();
      for (std::size_t i = 0; i < ids.size(); ++i)
        if (ordinals[i] >= from && ordinals[i] <= to) {
          want_ids.push_back(ids[i]);
          want_titles.push_back(cols["titles"][i]);
        }
      Json range = args;
      range["fromOrdinal"] = from;
      range["toOrdinal"] = to;
      const auto got = answer("relations_read_titles", range);
      EXPECT_EQ(got, (Json{{"ids", want_ids}, {"titles", want_titles}})) << from << "…" << to;
    }
  }
}

TEST_F(RelationsMapRead, TheTitleReadRefusesWhatItCannotAnswer) {
  const std::string span = "读取章节标题的范围须从第 1 章起、不倒置，且一次至多 1000 章";
  const std::string cmd = "relations_read_titles";
  // 1 to 1001 is one chapter too many, the neighbour of the widest range the test above accepts.
  // Unlike the cutoff, "toOrdinal" has no default, so leaving it out is refused as a missing key.
  for (const auto& [args, text] : std::vector<std::pair<Json, std::string>>{
           {{{"fromOrdinal", 0}, {"toOrdinal", 2}}, span},
           {{{"fromOrdinal", 3}, {"toOrdinal", 2}}, span},
           {{{"fromOrdinal", 1}, {"toOrdinal", 1001}}, span},
           {{{"fromOrdinal", 1}}, "command relations_read_titles missing required key toOrdinal"},
           {{{"fromOrdinal", 1}, {"toOrdinal", 2}, {"cutoffChapterId", 999999}},
            "找不到这一章，它可能已被删除"},
       })
    expect_refused(cmd, args, text);
  auto other = call(cmd, {{"fromOrdinal", 1}, {"toOrdinal", 2}}, 2);
  EXPECT_FALSE(other.ok);
  EXPECT_EQ(other.value, kBookChanged);
}

// A payload of an interaction between two people, not offered.
std::string between(const Json& from, const Json& to, const std::string& label) {
  return Json{{"change",
               {{"from", from},
                {"to", to},
                {"label", label},
                {"kind", "interaction"},
                {"direction", "mutual"}}},
              {"overview", "action"}}
      .dump();
}

// A pair met first in an interaction draws its first identity change late:
// the next pair's, a few chapters before it, is far, so that the near steps
// stay whole numbers of no sign.
TEST_F(RelationsMapRead, AFirstChangeBeforeThePairBeforesIsFar) {
  const auto chen = create("person", "陈七");
  for (int i = 0; i < 6; ++i) {
    auto a = call("create_chapter");
    ASSERT_TRUE(a.ok) << a.value.dump();
    ch.push_back(a.value["id"].get<std::int64_t>());
  }
  const auto identity = [&](const Json& from, const Json& to, const std::string& label) {
    return Json{{"change",
                 {{"from", from},
                  {"to", to},
                  {"label", label},
                  {"kind", "identity"},
                  {"direction", "mutual"}}},
                {"overview", "state"}}
        .dump();
  };
  // Overwrites the text SetUp gave this chapter, so the evidence of 师父 no longer matches it.
  // Without that, 林远 and 苏晚 would have an identity change in chapter 1 and the next pair's step
  // would go forward.
  write(0, "林远与苏晚同路。");
  evidence(0, "林远与苏晚同路", between(person("林远", lin), person("苏晚", su), "同路"));
  write(2, "苏晚与陈七结为盟友。");
  evidence(2, "苏晚与陈七结为盟友", identity(person("苏晚", su), person("陈七", chen), "盟友"));
  write(6, "林远与苏晚结为盟友。");
  evidence(6, "林远与苏晚结为盟友", identity(person("林远", lin), person("苏晚", su), "盟友"));
  const Json args{{"wholeBook", true}};
  const auto raw = answer("relations_read_map_changes", args);
  const auto& cols = raw["changeColumns"];
  // 林远 and 苏晚 come first, their change at chapter 6 near the opening; 苏晚 and 陈七's after it,
  // at 2.
  EXPECT_EQ(unpacked(cols["firstChapterIds"]), Json::array({ch[6]})) << raw.dump();
  // One pair with changes stands before the far one, hence 1. The distance is small here, so it is
  // the backward direction that makes the step far.
  EXPECT_EQ(unpacked(cols["farAt"]), Json::array({1})) << raw.dump();
  // The step is negative, taken from ch[6] back to ch[2]; this column may hold such values, while
  // the near ones are kept free of them.
  EXPECT_EQ(unpacked(cols["farChapterIds"]), Json::array({ch[2] - ch[6]})) << raw.dump();
  auto columns = answer("relations_read_columns", args);
  auto map = whole_map(args);
  std::size_t dropped = 0, confirmed = 0;
  EXPECT_EQ(map["pairs"], map_form(columns["pairs"], read(args), dropped, confirmed));
}

TEST_F(RelationsMapRead, TheMapReadAndTheOtherPairsMakeTheWholeList) {
  // 陈七 has no card in this test, only a name, so his side of a pair is tested as a person without
  // an entity id.
  const auto chen = person("陈七", std::nullopt);
  const auto zhou = create("person", "周岚");
  // Each step changes the book further: how many pairs the map then leaves out.
  const std::vector<std::pair<std::function<void()>, std::size_t>> steps{
      {[] {}, 0},
      {[&] {
         // An interaction alone is not drawn, so this pair goes to the other pairs' read and the
         // count rises to 1. The text also holds the quotes that later steps use, so the steps
         // cannot change places.
         write(3, "林远与陈七同路。苏晚与陈七对饮。");
         evidence(3, "林远与陈七同路", between(person("林远", lin), chen, "同路"));
       },
       1},
      {[&] {
         // A card link gives a pair without any scanned change. The count stays at 1, so the map
         // draws this pair although it has no identity change.
         side("INSERT INTO entity_links(entity_id, field, target_id, label, sort) VALUES (" +
              std::to_string(zhou) + ", '关系', " + std::to_string(su) + ", '旧识', 0)");
       },
       1},
      {[&] { evidence(3, "苏晚与陈七对饮", between(person("苏晚", su), chen, "对饮")); }, 2},
      // A second pair the map draws: its changes follow the first's in the columns.
      {[&] {
         // Gives 林远 and 陈七 an identity change as well, which moves their pair from the other pairs
         // to the map: the count falls from 2 to 1. This pair also has an affinity and a direction
         // that the others lack.
         evidence(3, "陈七同路",
                  Json{{"change",
                        {{"from", person("林远", lin)},
                         {"to", chen},
                         {"label", "结拜"},
                         {"kind", "identity"},
                         {"direction", "convergent"}}},
                       {"overview", "state"},
                       {"affinity", "close"}}
                      .dump());
       },
       1},
  };
  // The book is not reset between steps; each one adds to what the steps before it left.
  for (const auto& [step, others] : steps) {
    step();
    for (const auto& args : {Json{{"wholeBook", true}}, Json{{"cutoffChapterId", ch[1]}}}) {
      const bool whole = args.contains("wholeBook");
      auto columns = answer("relations_read_columns", args);
      auto map = whole_map(args);
      // One empty slot for each pair of the full list. The other pairs go to their stated places
      // first, and the map's pairs then fill the gaps in order.
      Json merged(columns["pairs"].size(), Json());
      std::size_t total = 0;
      for (std::size_t at = 0;; ++at) {
        auto page_args = args;
        page_args["offset"] = at;
        page_args["limit"] = 1;
        auto page = answer("relations_read_pairs", page_args);
        total = page["total"].get<std::size_t>();
        if (page["pairs"].empty()) break;
        ASSERT_EQ(page["pairs"].size(), 1u) << page.dump();
        auto pair = page["pairs"][0];
        // "at" is the pair's place in the full list, not within the page. It is erased because the
        // columns read has no such member.
        const auto place = pair["at"].get<std::size_t>();
        pair.erase("at");
        ASSERT_LT(place, merged.size()) << page.dump();
        merged[place] = pair;
      }
      // The added evidence stands in chapter 4, so with the cutoff at chapter 2 there are no other
      // pairs at any step.
      EXPECT_EQ(total, whole ? others : 0u) << columns.dump();
      EXPECT_EQ(map["otherPairs"], total);
      EXPECT_EQ(answer("relations_read_pairs", args)["pairs"].size(), total);
      std::size_t next = 0;
      for (auto& slot : merged)
        if (slot.is_null() && next < map["pairs"].size()) slot = map["pairs"][next++];
      // If the map had more pairs than there were gaps, the rest would be dropped without a sign;
      // this check finds them.
      EXPECT_EQ(next, map["pairs"].size()) << map.dump();
      std::size_t dropped = 0, confirmed = 0;
      EXPECT_EQ(merged, map_form(columns["pairs"], read(args), dropped, confirmed));
    }
  }
}

// An identity change between two people, as the scan files it.
std::string identity_between(const Json& from, const Json& to, const std::string& label) {
  return Json{{"change",
               {{"from", from},
                {"to", to},
                {"label", label},
                {"kind", "identity"},
                {"direction", "mutual"}}},
              {"overview", "state"}}
      .dump();
}

// Each pair's changes by the names of its two people: [label, chapter id] each.
std::map<std::string, Json> changes_by_names(const Json& map) {
  std::map<std::string, Json> out;
  const auto name = [&](const Json& p) {
    // A side is either an index into "people" or, for someone not listed there, the entry itself;
    // both lead to an object with a name.
    return (p.is_number() ? map["people"].at(p.get<std::size_t>()) : p)["name"].get<std::string>();
  };
  for (const auto& pair : map["pairs"]) {
    Json list = Json::array();
    for (const auto& c : pair["changes"]) list.push_back(Json::array({c["label"], c["chapterId"]}));
    // The name of side "a" comes first, so the expected keys must use the same order. Two pairs
    // with the same names would overwrite each other.
    out[name(pair["a"]) + "与" + name(pair["b"])] = list;
  }
  return out;
}

// The state at a chapter holds each pair's last confirmed identity change at
// or before it, dated to it: one before it and one at it are held there, one
// after it only at the last written chapter, which every read holds.
TEST_F(RelationsMapRead, TheMapReadHoldsEachPairAtTheChaptersItIsFor) {
  const auto chen = create("person", "陈七");
  for (int i = 0; i < 2; ++i) {
    auto a = call("create_chapter");
    ASSERT_TRUE(a.ok) << a.value.dump();
    ch.push_back(a.value["id"].get<std::int64_t>());
  }
  write(3, "苏晚与陈七结为盟友。");
  evidence(3, "苏晚与陈七结为盟友",
           identity_between(person("苏晚", su), person("陈七", chen), "盟友"));
  write(5, "林远与苏晚结为盟友。林远收陈七为徒。");
  evidence(5, "林远与苏晚结为盟友",
           identity_between(person("林远", lin), person("苏晚", su), "盟友"));
  evidence(5, "林远收陈七为徒",
           identity_between(person("林远", lin), person("陈七", chen), "师徒"));
  const auto whole = whole_map({{"wholeBook", true}});
  // Change ids are the same in both reads, so each held change can be looked up in the full
  // history later.
  std::map<std::int64_t, Json> by_id;
  for (const auto& pair : whole["pairs"])
    for (const auto& c : pair["changes"]) by_id[c["id"].get<std::int64_t>()] = c;
  using Held = std::map<std::string, std::vector<std::pair<std::string, std::int64_t>>>;
  // Each entry carries the chapter the state is for, not the one where the change happened: 师父
  // from chapter 1 is shown at ch[3]. A change that holds at both chapters is listed once, at the
  // earlier: 盟友 of 苏晚 and 陈七 appears at ch[3] and is not repeated at ch[5].
  const std::vector<std::pair<Json, Held>> cases{
      // Chapter 4: 林远 and 苏晚's change of chapter 1 before it, 苏晚 and 陈七's at it.
      {{{"wholeBook", true}, {"stateAtChapterId", ch[3]}},
       {{"林远与苏晚", {{"师父", ch[3]}, {"盟友", ch[5]}}},
        {"苏晚与陈七", {{"盟友", ch[3]}}},
        {"林远与陈七", {{"师徒", ch[5]}}}}},
      // Chapter 1, where the first change stands: the others come after it.
      {{{"wholeBook", true}, {"stateAtChapterId", ch[0]}},
       {{"林远与苏晚", {{"师父", ch[0]}, {"盟友", ch[5]}}},
        {"苏晚与陈七", {{"盟友", ch[5]}}},
        {"林远与陈七", {{"师徒", ch[5]}}}}},
      {{{"wholeBook", true}},
       {{"林远与苏晚", {{"盟友", ch[5]}}},
        {"苏晚与陈七", {{"盟友", ch[5]}}},
        {"林远与陈七", {{"师徒", ch[5]}}}}},
  };
  for (const auto& [args, expected] : cases) {
    const auto raw = answer("relations_read_map", args);
    Json state_at = Json::array();
    if (args.contains("stateAtChapterId")) state_at.push_back(args["stateAtChapterId"]);
    // The last written chapter, ch[5], is part of every read; the chapter asked for stands before
    // it, so index 0 of "datedAt" means a different chapter when one is asked for.
    state_at.push_back(ch[5]);
    EXPECT_EQ(raw["stateAt"], state_at) << args.dump();
    // The dated changes take no chapter columns.
    for (const char* key : {"firstChapterIds", "farChapterIds", "laterChapterIds"})
      EXPECT_EQ(unpacked(raw["changeColumns"][key]), Json::array()) << key << raw.dump();
    const auto map = with_changes(raw);
    std::map<std::string, Json> want;
    for (const auto& [names, list] : expected) {
      want[names] = Json::array();
      for (const auto& [label, chapter] : list)
        want[names].push_back(Json::array({label, chapter}));
    }
    EXPECT_EQ(changes_by_names(map), want) << args.dump() << raw.dump();
    // All else of each change as the history has it.
    for (const auto& pair : map["pairs"])
      for (auto c : pair["changes"]) {
        // Only the chapter may differ from the history, as the state puts its own there. Label,
        // direction, source, affinity and confirmation must be unchanged.
        auto in_history = by_id.at(c["id"].get<std::int64_t>());
        c.erase("chapterId");
        in_history.erase("chapterId");
        EXPECT_EQ(c, in_history);
      }
    // The history read gets the same arguments, "stateAtChapterId" included, and must still answer
    // the same stamp.
    EXPECT_EQ(raw["historyStamp"], answer("relations_read_map_changes", args)["historyStamp"]);
  }
}

// The stamp the two reads share moves with the pairs' history, not with the
// chapter the state is for.
TEST_F(RelationsMapRead, TheHistoryStampMovesWithTheChanges) {
  const Json args{{"wholeBook", true}};
  const auto before = answer("relations_read_map_changes", args)["historyStamp"];
  ASSERT_TRUE(before.is_string());
  EXPECT_EQ(answer("relations_read_map",
                   {{"wholeBook", true}, {"stateAtChapterId", ch[1]}})["historyStamp"],
            before);
  write(3, "林远与苏晚结为盟友。");
  evidence(3, "林远与苏晚结为盟友",
           identity_between(person("林远", lin), person("苏晚", su), "盟友"));
  // The second evidence adds a change to the one pair. Both reads must move to the same new stamp,
  // or a page could not tell that the two answers belong together.
  const auto after = answer("relations_read_map", args)["historyStamp"];
  EXPECT_NE(after, before);
  EXPECT_EQ(answer("relations_read_map_changes", args)["historyStamp"], after);
}

TEST_F(RelationsMapRead, TheMapReadRefusesAStateAtChapterThatIsNoNumber) {
  // The chapter is read as a signed number, so the text names i64, where the offsets and limits of
  // the other reads name u64.
  expect_refused("relations_read_map", {{"wholeBook", true}, {"stateAtChapterId", "x"}},
                 "invalid args `stateAtChapterId` for command `relations_read_map`: invalid "
                 "type: string \"x\", expected i64");
}

TEST_F(RelationsMapRead, TheOtherPairsReadRefusesWhatItCannotAnswer) {
  const std::string limit_text = "每次读取的关系须在 1 到 2000 对之间";
  const std::string cmd = "relations_read_pairs";
  // The limits of this read are its own, 1 to 2000, and both neighbours outside them are tried. As
  // above, values of the wrong type fail as arguments before that rule applies.
  for (const auto& [args, text] : std::vector<std::pair<Json, std::string>>{
           {{{"limit", 0}}, limit_text},
           {{{"limit", 2001}}, limit_text},
           {{{"limit", -1}},
            "invalid args `limit` for command `relations_read_pairs`: invalid value: integer "
            "`-1`, expected u64"},
           {{{"offset", "x"}},
            "invalid args `offset` for command `relations_read_pairs`: invalid type: string "
            "\"x\", expected u64"},
           {{{"wholeBook", 1}},
            "invalid args `wholeBook` for command `relations_read_pairs`: invalid type: integer "
            "`1`, expected a boolean"},
           {{{"cutoffChapterId", 999999}}, "找不到这一章，它可能已被删除"},
       })
    expect_refused(cmd, args, text);
  auto other = call(cmd, Json::object(), 2);
  EXPECT_FALSE(other.ok);
  EXPECT_EQ(other.value, kBookChanged);
}
}  // namespace
}  // namespace quillstead::commands
