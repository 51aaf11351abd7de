/*
 * Drives the weave document reader and writer with literal JSON. Text goes through
 * parse_weave_document into records, and weave_document_text turns records back into compact JSON
 * with a fixed member order; read_weave_document must reach the same records from an already
 * parsed JSON value. The tests pin the exact written text, the inputs that are refused, and the
 * path and position a failure reports. A successful read does not mean the values make sense: a
 * second of 75 is accepted here.
 */
#include "weave/format.h"

#include <gtest/gtest.h>

#include "json/parse.h"

namespace quillstead::weave {
namespace {

// Every record and every optional key, members scrambled.
constexpr std::string_view kFull = R"( {
  "parts": [{"units": [{"title": "开端", "id": "u1"}], "chapters": 10, "title": "上篇",
             "id": "p1", "summary": "起",
             "occurrences": [{"span": 2, "from": 0, "factId": "e1", "id": "o1", "unitId": "u1",
                              "note": "", "beats": [{"text": "t", "id": "ob"}]}]},
            {"id": "p2", "title": "下篇", "units": [], "occurrences": [
              {"id": "o2", "factId": "s1", "from": 0, "span": 1, "note": "n", "beats": []}]}],
  "beatLinks": [{"to": {"beat": "pb", "event": "e2"}, "id": "l1",
                 "from": {"scene": "s1", "event": "e1", "beat": "b1"}}],
  "facts": [
    {"ending": "终", "opening": "始", "beats": [], "note": "", "endClock": false,
     "startClock": false, "end": 1440, "start": 0, "color": "#397d65", "track": "t1",
     "title": "雨夜", "id": "e1"},
    {"id": "s1", "parentId": "e1", "title": "第一幕", "track": "t1", "start": 60, "end": 120,
     "startSecond": 5, "endSecond": 0, "sceneOpening": "醒", "sceneEnding": "睡",
     "startClock": true, "endClock": true, "note": "第一行\n第二行\u0001/",
     "beats": [{"id": "b1", "text": "\"引\"\\"}],
     "plotSlots": [{"id": "ps1", "title": "起", "summary": "因"}, {"id": "ps2", "title": "承"}]},
    {"id": "e2", "title": "", "track": "t1", "start": -1035593280, "end": -1035591840,
     "startClock": false, "endClock": false, "note": "", "beats": []}],
  "tracks": [{"hidden": true, "color": 3, "title": "主线", "id": "t1"}],
  "timeFolds": [{"collapsed": true, "end": 100, "start": 10}],
  "axisRange": {"end": 2880, "start": 0},
  "version": 1
} )";

// Compared as an exact string, so a change in member order, spacing or escaping fails the test.
// Lists keep the order they have in kFull; only object members are rearranged. The endSecond of 0
// on s1 is dropped while its startSecond of 5 stays. Absent values are not all treated alike:
// chapters, unitId and the scene of a link's end are written as null, but a missing parentId,
// color or slot summary gets no key at all.
constexpr std::string_view kFullWritten =
    R"({"version":1,"axisRange":{"start":0,"end":2880},)"
    R"("timeFolds":[{"start":10,"end":100,"collapsed":true}],)"
    R"("tracks":[{"id":"t1","title":"主线","color":3,"hidden":true}],)"
    R"("facts":[{"id":"e1","title":"雨夜","track":"t1","color":"#397d65","start":0,"end":1440,)"
    R"("startClock":false,"endClock":false,"note":"","beats":[],"opening":"始","ending":"终"},)"
    R"({"id":"s1","parentId":"e1","title":"第一幕","track":"t1","start":60,"end":120,)"
    R"("startSecond":5,"sceneOpening":"醒","sceneEnding":"睡","startClock":true,"endClock":true,)"
    R"("note":"第一行\n第二行\u0001/","beats":[{"id":"b1","text":"\"引\"\\"}],)"
    R"("plotSlots":[{"id":"ps1","title":"起","summary":"因"},{"id":"ps2","title":"承"}]},)"
    R"({"id":"e2","title":"","track":"t1","start":-1035593280,"end":-1035591840,)"
    R"("startClock":false,"endClock":false,"note":"","beats":[]}],)"
    R"("beatLinks":[{"id":"l1","from":{"event":"e1","scene":"s1","beat":"b1"},)"
    R"("to":{"event":"e2","scene":null,"beat":"pb"}}],)"
    R"("parts":[{"id":"p1","title":"上篇","summary":"起","chapters":10,)"
    R"("units":[{"id":"u1","title":"开端"}],)"
    R"("occurrences":[{"id":"o1","factId":"e1","unitId":"u1","from":0,"span":2,"note":"",)"
    R"("beats":[{"id":"ob","text":"t"}]}]},)"
    R"({"id":"p2","title":"下篇","chapters":null,"units":[],)"
    R"("occurrences":[{"id":"o2","factId":"s1","unitId":null,"from":0,"span":1,"note":"n",)"
    R"("beats":[]}]}]})";

TEST(WeaveFormat, ReadsAnyMemberOrderAndWritesDeclaredOrderCompactly) {
  auto doc = parse_weave_document(kFull);
  // ASSERT_TRUE leaves the test on failure, so the dereferences further down run only on a
  // document that was read. The streamed doc.error() is evaluated only in the failing case.
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_EQ(weave_document_text(*doc), kFullWritten);
  // The written text reads back to the same records, and is a fixed point.
  auto again = parse_weave_document(kFullWritten);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, *doc);
  // Writing what was just read from written text must change nothing, so repeated load and save
  // cycles cannot make this document drift.
  EXPECT_EQ(weave_document_text(*again), kFullWritten);
  // The value read from a parsed argument gives the same records.
  auto value = json::parse_strict(kFull);
  ASSERT_TRUE(value);
  auto from_value = read_weave_document(*value);
  ASSERT_TRUE(from_value) << from_value.error();
  EXPECT_EQ(*from_value, *doc);

  // Index 1 is s1, since facts keep their order in the text. Its second slot, the link's target
  // end and the second part lack summary, scene and chapters in kFull, and each must read as no
  // value instead of failing or taking a default.
  const Fact& scene = doc->facts[1];
  EXPECT_EQ(scene.start_second, 5);
  ASSERT_TRUE(scene.plot_slots);
  EXPECT_FALSE((*scene.plot_slots)[1].summary);
  EXPECT_FALSE(doc->beat_links[0].to.scene);
  EXPECT_FALSE(doc->parts[1].chapters);
}

TEST(WeaveFormat, LeavesOutWhatIsUnsetOrEmptyAndKeepsAnEmptySlotList) {
  struct Case {
    std::string_view text;
    std::string_view written;
  };
  // Null and an empty list are different inputs. A null plotSlots on fact a disappears, while the
  // empty one on fact b is written back, so the record has to tell unset from empty. Empty
  // timeFolds and beatLinks do disappear, whereas tracks, facts and parts are written even when
  // empty. Seconds of 0 vanish like unset ones, and a part without chapters gains an explicit
  // null.
  const Case cases[] = {
      {R"({"version":1,"tracks":[],"facts":[],"parts":[]})",
       R"({"version":1,"tracks":[],"facts":[],"parts":[]})"},
      {R"({"version":1,"axisRange":null,"timeFolds":[],"beatLinks":[],"tracks":[],"facts":[],)"
       R"("parts":[{"id":"p","title":"","summary":null,"units":[],"occurrences":[]}]})",
       R"({"version":1,"tracks":[],"facts":[],"parts":[{"id":"p","title":"","chapters":null,)"
       R"("units":[],"occurrences":[]}]})"},
      {R"({"version":1,"tracks":[],"parts":[],"facts":[{"id":"a","parentId":null,"title":"",)"
       R"("track":"t","color":null,"start":0,"end":0,"startSecond":0,"endSecond":0,)"
       R"("sceneOpening":null,"sceneEnding":null,"startClock":true,"endClock":true,"note":"",)"
       R"("beats":[],"plotSlots":null,"opening":null,"ending":null},)"
       R"({"id":"b","parentId":"a","title":"","track":"t","start":0,"end":0,"startClock":true,)"
       R"("endClock":true,"note":"","beats":[],"plotSlots":[]}]})",
       R"({"version":1,"tracks":[],"facts":[{"id":"a","title":"","track":"t","start":0,"end":0,)"
       R"("startClock":true,"endClock":true,"note":"","beats":[]},{"id":"b","parentId":"a",)"
       R"("title":"","track":"t","start":0,"end":0,"startClock":true,"endClock":true,"note":"",)"
       R"("beats":[],"plotSlots":[]}],"parts":[]})"},
  };
  for (const auto& c : cases) {
    auto doc = parse_weave_document(c.text);
    ASSERT_TRUE(doc) << c.text << ": " << doc.error();
    EXPECT_EQ(weave_document_text(*doc), c.written) << c.text;
  }
}

// A fact with every required key; `extra` is spliced in after them.
std::string with_fact(std::string_view extra,
                      std::string_view required_keys = R"("startClock":false,"endClock":false,)") {
  // The spliced text must bring its own commas: extra starts with one, because it follows the
  // beats list, and required_keys ends with one, because note comes next. Passing a shorter
  // required_keys makes a fact with a key missing, and an extra that names a key already present
  // makes a duplicate.
  return std::string(R"({"version":1,"tracks":[],"parts":[],"facts":[{"id":"f","title":"",)") +
         R"("track":"t","start":0,"end":1440,)" + std::string(required_keys) +
         R"("note":"","beats":[])" + std::string(extra) + "}]}";
}

TEST(WeaveFormat, RefusesWholeWhatBreaksAReadingRuleAndSaysWhere) {
  struct Case {
    std::string text;
    std::string_view said;  // part of the failure's description
  };
  // Null is refused for timeFolds and beatLinks, though axisRange may be null. Integers must be
  // spelled as integers, so 1.0 and 1e0 fail for version, and 4294967296 is one more than a 32-bit
  // unsigned color can hold. Key names match by exact case, and a repeated key is refused even
  // when both values are equal, as with the doubled version. Records must be objects; an array
  // with the values in order is not taken instead.
  const Case cases[] = {
      {R"({"version":1,"tracks":[],"facts":[],"parts":[],"timeFolds":null})", "timeFolds"},
      {R"({"version":1,"tracks":[],"facts":[],"parts":[],"beatLinks":null})", "beatLinks"},
      {R"({"version":1.0,"tracks":[],"facts":[],"parts":[]})", "version"},
      {R"({"version":1e0,"tracks":[],"facts":[],"parts":[]})", "version"},
      {R"({"version":1,"tracks":[],"facts":[]})", "missing key `parts`"},
      {R"({"version":1,"Tracks":[],"tracks":[],"facts":[],"parts":[]})", "unknown key `Tracks`"},
      {R"({"version":1,"tracks":[],"facts":[],"parts":[],"extra":0})", "unknown key `extra`"},
      {R"({"version":1,"version":1,"tracks":[],"facts":[],"parts":[]})", "version"},
      {R"({"version":1,"tracks":[],"facts":[],"parts":[]} x)", "line 1"},
      {R"({"version":1,"tracks":[],"facts":[],"parts":[]}{})", ""},
      {R"({"version":1,"tracks":[{"id":"t","title":"","color":4294967296,"hidden":false}],)"
       R"("facts":[],"parts":[]})",
       "document.tracks[0].color"},
      {R"({"version":1,"tracks":[["t","",0,false]],"facts":[],"parts":[]})",
       "expected an object at document.tracks[0]"},
      {R"([1,null,[],[],[],[],[]])", "expected an object at document"},
      {R"({"version":1,"tracks":[],"facts":[],"parts":[{"id":"p","title":"","chapters":2,)"
       R"("units":[],"occurrences":[{"id":"o","factId":"f","from":-1,"span":1,"note":"",)"
       R"("beats":[]}]}]})",
       "document.parts[0].occurrences[0].from"},
      {with_fact(R"(,"startSecond":300)"), "startSecond"},
      {with_fact(R"(,"endSecond":-1)"), "endSecond"},
      {with_fact("", R"("endClock":false,)"), "missing key `startClock`"},
      {with_fact(R"(,"note":"again")"), "note"},
      {with_fact(R"(,"title":null)"), "title"},
      {with_fact(R"(,"beats":null)"), "beats"},
      {with_fact(R"(,"startClock":0)"), "startClock"},
      {with_fact(R"(,"plotSlots":[{"id":"s","title":"","Summary":""}])"), "Summary"},
      {"", ""},
      {"\xEF\xBB\xBF{}", ""},
  };
  for (const auto& c : cases) {
    auto doc = parse_weave_document(c.text);
    ASSERT_FALSE(doc) << c.text;
    // The assertion above guarantees there is an error to read. Matching a substring leaves the
    // rest of the message free to change.
    EXPECT_NE(doc.error().find(c.said), std::string::npos) << c.text << " -> " << doc.error();
  }
}

TEST(WeaveFormat, AFailureNamesTheLineAndColumnOfTheText) {
  struct Case {
    std::string_view text;
    std::string_view said;
  };
  // Lines and columns count from 1. For an unknown key or a bad value the column is that of the
  // key's closing quote: in the first case the third line has two spaces, a brace and nine more
  // characters before "bogus", which fills columns 13 to 19. A missing key has no place of its
  // own, so the position is the opening brace of the object that lacks it, column 24 in the last
  // case.
  const Case cases[] = {
      {"{\"version\":1,\"tracks\":[],\"parts\":[],\n\"facts\":[\n  {\"id\":\"f\",\"bogus\":1}]}",
       "unknown key `bogus` at document.facts[0].bogus (line 3, column 19)"},
      {"{\"version\":1,\"tracks\":[],\"parts\":[],\"facts\":[],\n \"timeFolds\": "
       "[{\"start\":0,\"end\":1,"
       "\"collapsed\":true}, {\"start\":0,\"end\":1,\"collapsed\":1}]}",
       "at document.timeFolds[1].collapsed (line 2, column 83)"},
      {"{\"version\":1,\"tracks\":[{}],\"facts\":[],\"parts\":[]}",
       "missing key `id` at document.tracks[0] (line 1, column 24)"},
  };
  for (const auto& c : cases) {
    auto doc = parse_weave_document(c.text);
    ASSERT_FALSE(doc) << c.text;
    EXPECT_NE(doc.error().find(c.said), std::string::npos) << doc.error();
  }
}

TEST(WeaveFormat, ReadsTheEdgesOfEachKindThatTheChecksJudgeLater) {
  // Seconds are held to 0 through 255 on reading, not to 59: 75 and 255 pass here, while 300 and
  // -1 are refused above.
  auto doc = parse_weave_document(with_fact(R"(,"startSecond":75,"endSecond":255)"));
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_EQ(doc->facts[0].start_second, 75);
  EXPECT_EQ(doc->facts[0].end_second, 255);
  // Version and color accept the largest 32-bit unsigned value, and the axis range accepts both
  // ends of the signed 64-bit range. Reading therefore does not reject an unfamiliar version
  // number.
  auto edges = parse_weave_document(
      R"({"version":4294967295,"tracks":[{"id":"","title":"","color":4294967295,)"
      R"("hidden":false}],"facts":[],"parts":[],)"
      R"("axisRange":{"start":-9223372036854775808,"end":9223372036854775807}})");
  ASSERT_TRUE(edges) << edges.error();
  EXPECT_EQ(edges->axis_range->start, INT64_MIN);
  EXPECT_EQ(edges->tracks[0].color, 4294967295u);
  // One past the largest signed 64-bit value must be refused, not wrapped or rounded.
  EXPECT_FALSE(parse_weave_document(
      R"({"version":1,"tracks":[],"facts":[],"parts":[],"axisRange":{"start":0,)"
      R"("end":9223372036854775808}})"));
}

}  // namespace
}  // namespace quillstead::weave
