// The conversion in the real host program against the fake model server: a
// host killed while the first episode is being written leaves it
// 'generating', and the next open of the book settles it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "db/sqlite.h"
#include "support/script_host.h"

namespace quillstead::convert {
namespace script_run_host_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

class ConversionOnHost : public testing::ScriptHostTest {
 protected:
  void SetUp() override {
    ScriptHostTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(call("open_book", {{"path", book.string()}}, 1).ok);
    make_script_draft(
        "UPDATE chapters SET content = '林照上山。\n陆衡收徒。', word_count = 10 "
        "WHERE draft_id = 1");
  }
  json input() {
    return {{"draftId", draft},  {"throughChapterId", chapter}, {"grouping", "story"},
            {"syncLore", false}, {"fidelity", "balanced"},      {"reviewOutline", false}};
  }
};

TEST_F(ConversionOnHost, AHostStoppedMidRunLeavesNoEpisodeGeneratingAfterTheNextOpen) {
  ASSERT_TRUE(
      server->script({{"route", "chat"}, {"chat", {{"content", one_episode_plan().dump()}}}}));
  auto proposal =
      call("script_architect",
           {{"input", input()}, {"ticket", ticket_for(input())}, {"permit", permit()}}, draft);
  ASSERT_TRUE(proposal.ok) << proposal.value.dump();
  json in = input();
  in["proposal"] = proposal.value;
  const auto priced = ticket_for(in);
  // The episode's answer takes far longer than the test waits.
  ASSERT_TRUE(
      server->script({{"route", "chat"}, {"delayMs", 30000}, {"chat", {{"content", "{}"}}}}));
  auto started = call("script_start",
                      {{"target", {{"kind", "conversion"}, {"input", in}}},
                       {"ticket", priced},
                       {"permit", permit()}},
                      draft);
  ASSERT_TRUE(started.ok) << started.value.dump();
  EXPECT_EQ(adaptations_in("generating"), 1);

  host->kill_now();
  start_host();
  ASSERT_TRUE(call("open_book", {{"path", book.string()}}, 1).ok);
  EXPECT_EQ(adaptations_in("generating"), 0);
}

}  // namespace
}  // namespace script_run_host_test
}  // namespace quillstead::convert
