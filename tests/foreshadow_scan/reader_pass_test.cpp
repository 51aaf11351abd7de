/*
 * Follows one window through the reader pass: its parts become a request, and the model's answer
 * becomes scenes tied to passages of the source. Two short chapters supply anchors 0 to 4, and the
 * answers refer to these numbers. A reply without a usable scenes list fails as a whole. A single
 * bad scene leaves the good ones in place, sets a fault and, where its part can be told, names
 * that part for another request.
 */
#include "foreshadow_scan/reader_pass.h"

#include <gtest/gtest.h>

#include "foreshadow_scan/protocol/prompts.h"
#include "golden_prompts.h"
#include "scan_fixture.h"
#include "text/utf8.h"

namespace quillstead::ai::foreshadow {
namespace {

// Members are initialised in the order of declaration, and each initialiser reads the one before
// it: run, then source, then parts. Reordering them would read a member before it is built.
class ReaderPass : public ::testing::Test {
 protected:
  std::vector<PickedChapter> run = scan_testing::two_chapters();
  ScanSource source = split_scan_source(run);
  std::vector<RequestPart> parts = window_parts(source, 0);

  ReaderReply read(const std::string& answer) {
    // The parts come from window 0 but 3 is passed, so a scene reporting window 3 shows that the
    // argument is what gets recorded.
    auto got = parse_reader_pass_reply(answer, parts, 3);
    EXPECT_TRUE(got.has_value()) << answer;
    return got.value_or(ReaderReply{});
  }
};

TEST_F(ReaderPass, RequestCarriesThePromptMemoryAndSource) {
  EXPECT_EQ(kReaderPassSystem, golden::kReader);
  EXPECT_EQ(kReaderPassSystem.size(), 1703u);
  const auto request = build_reader_pass_request(parts, "前情", true);
  EXPECT_EQ(request.system, golden::kReader);
  EXPECT_EQ(request.max_tokens, 4200u);
  // Anchor numbers run on across chapters, so the second chapter starts at 3. chapterOrder counts
  // from 1 and partId from 0.
  EXPECT_EQ(request.user,
            R"({"memory":"前情","needNotes":true,"source":[)"
            R"({"anchors":[[0,"他把钥匙放回窗台。"],[1,"她没有走那条路。"],[2,"雨停了。"]],)"
            R"("chapterOrder":1,"partId":0,"title":"起"},)"
            R"({"anchors":[[3,"门开了。"],[4,"原来钥匙一直在窗台上。"]],)"
            R"("chapterOrder":2,"partId":1,"title":"承"}]})");
  EXPECT_FALSE(reader_needs_notes(2));
  EXPECT_TRUE(reader_needs_notes(3));
}

TEST_F(ReaderPass, ScenesWithDefaultsKindsAndCuts) {
  std::string title60;
  for (int i = 0; i < 60; ++i) title60 += "题";
  std::string memory700;
  for (int i = 0; i < 700; ++i) memory700 += "忆";
  // Three scenes mix the accepted spellings: a numeric id, an id in a string, and anchor_id. The
  // memory of 700 characters is cut to 600, and blank notes count as absent.
  const auto reply = read(R"({"memory":")" + memory700 + R"(","notes":"  ","scenes":[
      {"anchorId":4,"kind":" Payoff ","title":")" +
                          title60 + R"("},
      {"anchorId":"3","kind":"反转","title":"  ","question":" 问？ ","suggestion":""},
      {"anchor_id":1,"kind":"兑现","quote":"那条路"}]})");
  EXPECT_FALSE(reply.fault.has_value());
  ASSERT_EQ(reply.scenes.size(), 3u);
  EXPECT_EQ(text::char_count(*reply.memory), 600u);
  EXPECT_FALSE(reply.notes.has_value());
  // " Payoff " is trimmed, its case ignored, and read as reveal. Without a quote, the passage is
  // the whole of anchor 4.
  const ReaderScene& a = reply.scenes[0];
  EXPECT_EQ(a.kind, "reveal");
  EXPECT_EQ(text::char_count(a.title), 48u);
  EXPECT_EQ(a.passage.quote, "原来钥匙一直在窗台上。");
  EXPECT_EQ(a.window, 3u);
  EXPECT_EQ(a.question, "这处情节之前，有没有可能相关的行动、物件、规则或没发生的事？");
  EXPECT_EQ(
      a.suggestion,
      "可让这处揭示用到的物件、线索或约定更早在一次具体行动中出现，并给它一个当时的日常解释。");
  // Blank title and empty suggestion take the defaults for a twist, which differ from those for a
  // reveal; a question that is present is only trimmed.
  const ReaderScene& b = reply.scenes[1];
  EXPECT_EQ(b.kind, "twist");
  EXPECT_EQ(b.title, "反转场景");
  EXPECT_EQ(b.question, "问？");
  EXPECT_EQ(b.suggestion,
            "可在反转前，让相关人物做一个当时也说得通的选择，读到这里后能看出他的另一层动机。");
  EXPECT_EQ(reply.scenes[2].title, "揭示情节");
  EXPECT_EQ(reply.scenes[2].passage.quote, "那条路");
}

TEST_F(ReaderPass, BareArraysAndWholeReplyFaults) {
  const auto bare = read(R"([{"anchorId":0}])");
  ASSERT_EQ(bare.scenes.size(), 1u);
  EXPECT_EQ(bare.scenes[0].kind, "reveal");
  EXPECT_FALSE(bare.memory.has_value());
  // A null or missing scenes list refuses the reply even when memory is present, so that memory is
  // not returned.
  for (const char* bad : {R"({"memory":"m"})", R"({"memory":"m","scenes":null})", "3", "不是"}) {
    const auto got = parse_reader_pass_reply(bad, parts, 0);
    ASSERT_FALSE(got.has_value()) << bad;
    EXPECT_EQ(got.error(), kFaultNotJson);
  }
}

TEST_F(ReaderPass, AtMostFiveScenesAreRead) {
  std::string scenes;
  for (int i = 0; i < 5; ++i) scenes += R"({"anchorId":)" + std::to_string(i) + "},";
  // Anchors 0 to 4 fill the five places. The sixth scene has a kind that would be a fault on its
  // own, as the next test shows, yet no fault appears because reading has stopped.
  const auto reply = read("[" + scenes + R"({"kind":"伏笔","anchorId":0},{"anchorId":0}])");
  EXPECT_EQ(reply.scenes.size(), 5u);
  EXPECT_FALSE(reply.fault.has_value());
  EXPECT_TRUE(reply.repeat_parts.empty());
}

TEST_F(ReaderPass, FailedScenesNameThePartsToRepeat) {
  struct Case {
    const char* answer;
    ReplyFault fault;
    std::vector<std::uint64_t> repeat;
    std::size_t kept;
  };
  // In the second case the failures point to parts 1, 0 and 1, and the list comes out sorted
  // without repeats as {0, 1}. Its empty kind is a fault, although a missing kind would mean
  // reveal. Part 9 does not exist and 7 names no part, so those cases have a fault with nothing to
  // repeat.
  const Case cases[] = {
      {R"([{"anchorId":0},{"partId":1,"anchorId":99}])", 3, {1}, 1},
      {R"([{"anchorId":3,"kind":"伏笔"},{"anchorId":1,"kind":""},{"part_id":1,"anchorId":1.5}])",
       2,
       {0, 1},
       0},
      {R"([{"anchorId":0},{"partId":9,"quote":"没有的句子"}])", 3, {}, 1},
      {R"([7])", 2, {}, 0},
  };
  for (const Case& c : cases) {
    const auto reply = read(c.answer);
    ASSERT_TRUE(reply.fault.has_value()) << c.answer;
    EXPECT_EQ(*reply.fault, c.fault) << c.answer;
    EXPECT_EQ(reply.repeat_parts, c.repeat) << c.answer;
    EXPECT_EQ(reply.scenes.size(), c.kept) << c.answer;
  }
}

}  // namespace
}  // namespace quillstead::ai::foreshadow
