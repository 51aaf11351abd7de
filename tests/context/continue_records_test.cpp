/*
 * Pins the JSON text that continue results, receipts and guards are written as, and checks that
 * stored guards and receipts read back to equal values. The first test builds values by hand,
 * writes them and compares exact strings. The second sends values through writer, parser and
 * reader, then feeds the readers hand-written records to settle which older or damaged shapes they
 * take. Both tests share one sample receipt, so a change to it also changes the expected strings.
 */
#include "context/continue_records.h"

#include <gtest/gtest.h>

#include "guard/guard_json.h"
#include "json/parse.h"

namespace quillstead::context {
namespace continue_records_test {

using guard::LengthLong;
using guard::LengthOk;
using guard::LengthShort;

// The world source is filled in only on request, because the writer drops the whole "world" member
// when it is absent and both shapes need a test.
Receipt sample_receipt(bool world) {
  Receipt r;
  if (world) r.world = Source{"e1", "初春", "三年前", -4, "雪"};
  r.used = {{"写作约束", 120}, {"前文", 800}};
  r.omitted = {{"关系", "为空"}};
  return r;
}

TEST(ContinueResultWriter, WritesEveryVariantInKeyOrder) {
  const Guard ok{std::nullopt, LengthOk{}, std::nullopt};
  // Two ranges and a set cut position make the writer emit nested number pairs and a numeric
  // "cutAt", where the plain guard above gives null for both "replay" and "cutAt".
  const Guard replayed{Replay{12, "甲乙", "prevChapter", 3, 5, 17, {{5, 17}, {20, 28}}},
                       LengthLong{30, 25}, 26};
  // The hint comes from the product's own helper, so its text and its "pickLine" action are pinned
  // by the expected string too.
  Overflow overflow{7000, 6000, {{"写作约束", 300}}, {pick_line_hint()}, sample_receipt(false)};
  struct Case {
    ContinueResult result;
    const char* json;
  };
  // Absent values are written in two ways: "usage", "replay" and "cutAt" appear as null, while a
  // receipt without a world has no such key at all.
  const Case cases[] = {
      {ContinueCancelled{}, R"({"status":"cancelled"})"},
      {ContinueExpired{}, R"({"status":"expired"})"},
      {ContinueKeyRefused{"钥匙不对"}, R"({"status":"key","error":"钥匙不对"})"},
      {ContinueFailed{"等待续写超时，可重新开始。"},
       R"({"status":"error","error":"等待续写超时，可重新开始。"})"},
      {ContinueInterrupted{"前文续", "cancelled", ok, sample_receipt(false)},
       R"({"status":"interrupted","text":"前文续","reason":"cancelled","usage":null,)"
       R"("guard":{"replay":null,"length":{"kind":"ok"},"cutAt":null},)"
       R"("receipt":{"used":[{"label":"写作约束","chars":120},{"label":"前文","chars":800}],)"
       R"("omitted":[{"label":"关系","reason":"为空"}]}})"},
      {ContinueDone{"文", {1, 2, 3}, 0.25, true, {"甲", "乙"}, replayed, sample_receipt(true)},
       R"({"status":"done","text":"文","usage":{"cacheHit":1,"cacheMiss":2,"output":3},)"
       R"("fen":0.25,"truncated":true,"boundaries":["甲","乙"],)"
       R"("guard":{"replay":{"chars":12,"sample":"甲乙","against":"prevChapter","skipTo":3,)"
       R"("removeFrom":5,"removeTo":17,"ranges":[[5,17],[20,28]]},)"
       R"("length":{"kind":"long","got":30,"max":25},"cutAt":26},)"
       R"("receipt":{"world":{"id":"e1","title":"初春","when":"三年前","worldRevision":-4,)"
       R"("sent":"雪"},"used":[{"label":"写作约束","chars":120},{"label":"前文","chars":800}],)"
       R"("omitted":[{"label":"关系","reason":"为空"}]}})"},
      {overflow,
       R"({"status":"overflow","needed":7000,"budget":6000,)"
       R"("required":[{"label":"写作约束","chars":300}],)"
       R"("hints":[{"text":"只选一条讲述","action":"pickLine"}],)"
       R"("receipt":{"used":[{"label":"写作约束","chars":120},{"label":"前文","chars":800}],)"
       R"("omitted":[{"label":"关系","reason":"为空"}]}})"},
  };
  // Comparing text rather than parsed values is what makes the order of keys part of the check.
  for (const auto& c : cases) EXPECT_EQ(json::compact_text(continue_result_json(c.result)), c.json);
  // An empty receipt still writes both lists, and the reader below refuses a receipt that lacks
  // one.
  EXPECT_EQ(json::compact_text(receipt_json({})), R"({"used":[],"omitted":[]})");
  // The short length is checked by itself, since the guards in the table only hold the ok and long
  // kinds.
  EXPECT_EQ(json::compact_text(guard::length_json(LengthShort{3, 9, false})),
            R"({"kind":"short","got":3,"min":9,"cutByLimit":false})");
}

TEST(StoredRecordReaders, ReadWhatTheWritersWriteAndTheOlderForms) {
  const Guard replayed{Replay{12, "甲乙", "beforeCursor", 3, 5, 17, {{5, 17}}},
                       LengthShort{2, 9, true}, std::nullopt};
  auto back =
      guard::read_guard(*json::parse_strict(json::compact_text(guard::guard_json(replayed))));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, replayed);
  for (bool world : {false, true}) {
    auto receipt =
        read_receipt(*json::parse_strict(json::compact_text(receipt_json(sample_receipt(world)))));
    ASSERT_TRUE(receipt) << receipt.error();
    EXPECT_EQ(*receipt, sample_receipt(world));
  }

  struct Case {
    const char* guard;
    std::optional<Guard> expected;  // none: refused
  };
  // Unknown keys are ignored, and a missing "replay", "cutAt" or "ranges" reads as none or empty.
  // The older array form goes by position: replay, length, cut position. Refused are a missing
  // length, an unknown kind, a short length without "cutByLimit", a negative cut position and a
  // bare string.
  const Case cases[] = {
      {R"({"length":{"kind":"ok"},"future":1})", Guard{std::nullopt, LengthOk{}, std::nullopt}},
      {R"({"replay":null,"length":{"kind":"long","got":5,"max":4},"cutAt":null})",
       Guard{std::nullopt, LengthLong{5, 4}, std::nullopt}},
      {R"([null,{"kind":"ok"},3])", Guard{std::nullopt, LengthOk{}, 3}},
      {R"({"replay":{"chars":1,"sample":"","against":"x","skipTo":0,"removeFrom":0,"removeTo":1},)"
       R"("length":{"kind":"ok"}})",
       Guard{Replay{1, "", "x", 0, 0, 1, {}}, LengthOk{}, std::nullopt}},
      {R"({"replay":null})", std::nullopt},
      {R"({"length":{"kind":"tiny"}})", std::nullopt},
      {R"({"length":{"kind":"short","got":1,"min":2}})", std::nullopt},
      {R"({"length":{"kind":"ok"},"cutAt":-1})", std::nullopt},
      {R"("ok")", std::nullopt},
  };
  for (const auto& c : cases) {
    auto g = guard::read_guard(*json::parse_strict(c.guard));
    if (c.expected) {
      ASSERT_TRUE(g) << c.guard << ": " << g.error();
      EXPECT_EQ(*g, *c.expected) << c.guard;
    } else {
      EXPECT_FALSE(g) << c.guard;
    }
  }
  // Unlike a guard, a receipt has no array form. The other rows lack "omitted", the world's
  // "worldRevision" and a used entry's "chars", none of which has a default.
  for (const char* bad :
       {R"({"used":[]})", R"([[],[]])",
        R"({"world":{"id":"a","title":"b","when":"c","sent":""},"used":[],"omitted":[]})",
        R"({"used":[{"label":"a"}],"omitted":[]})"})
    EXPECT_FALSE(read_receipt(*json::parse_strict(bad))) << bad;
}

}  // namespace continue_records_test
}  // namespace quillstead::context
