// The architect in the real host program, against the fake model server:
// a proposal from a scripted reply spends its ticket, and a ticket issued
// before a restart is refused after it.
#include <gtest/gtest.h>

#include <string>

#include "json/value.h"
#include "support/script_host.h"

namespace quillstead::commands {
namespace architect_host_test {
namespace {

using json::Json;

constexpr std::string_view kStale = "原文或估价已变，请重新预估";

class ArchitectOnHost : public testing::ScriptHostTest {
 protected:
  void SetUp() override {
    ScriptHostTest::SetUp();
    if (HasFatalFailure()) return;
    open_script_draft(true);
  }
  // The book opened with its screenplay draft current: the first time the
  // novel's one chapter gets its text and the draft is made current, later
  // the book opens on the draft it was left on.
  void open_script_draft(bool first) {
    auto opened = call("open_book", {{"path", book.string()}}, 1);
    ASSERT_TRUE(opened.ok) << opened.value.dump();
    if (!first) return;
    make_script_draft("UPDATE chapters SET content = '林照上山。\n陆衡收徒。' WHERE draft_id = 1");
  }
  Json input() {
    return {{"draftId", draft},  {"throughChapterId", chapter}, {"grouping", "story"},
            {"syncLore", false}, {"fidelity", "faithful"},      {"reviewOutline", true}};
  }
  testing::HostAnswer architect(std::uint64_t ticket, std::uint64_t permit) {
    return call("script_architect", {{"input", input()}, {"ticket", ticket}, {"permit", permit}},
                draft);
  }
};

TEST_F(ArchitectOnHost, SpendsTheTicketAndForgetsTicketsOnRestart) {
  ASSERT_TRUE(
      server->script({{"route", "chat"}, {"chat", {{"content", one_episode_plan().dump()}}}}));
  const auto first = ticket_for(input());
  auto proposal = architect(first, permit());
  ASSERT_TRUE(proposal.ok) << proposal.value.dump();
  EXPECT_EQ(proposal.value["plan"]["episodes"][0]["hookKind"], "危机");
  EXPECT_EQ(proposal.value["chapters"][0]["id"], chapter);
  EXPECT_EQ(architect(first, permit()).value, kStale);

  const auto before_restart = ticket_for(input());
  start_host();
  open_script_draft(false);
  EXPECT_EQ(architect(before_restart, permit()).value, kStale);
}

}  // namespace
}  // namespace architect_host_test
}  // namespace quillstead::commands
