// The story weave page and the save share one table of documents: every
// document the page's own check passes must be one the back end's check
// accepts too, or the page could publish a weave that is never saved. Where
// the two differ on purpose, the table names the back end's answer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "weave/format.h"
#include "weave/validate.h"

namespace quillstead::weave {
namespace {

json::Json page_check_cases() {
  const auto path =
      std::filesystem::path(QS_SOURCE_DIR) / "tests/fixtures/story_weave_check_cases.json";
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return json::Json::parse(std::string{std::istreambuf_iterator<char>(in), {}});
}

// "pass", or why the back end refused.
std::string back_end_answer(const json::Json& c) {
  auto doc = parse_weave_document(c["document"].dump());
  if (!doc) return "unreadable: " + doc.error();
  auto checked = check_weave_document(*doc, c["unit"].get<std::string>() == "集");
  return checked ? "pass" : "refused: " + checked.error().text();
}

TEST(WeavePageCheckCases, TheBackEndAcceptsWhatThePagePasses) {
  for (const auto& c : page_check_cases()) {
    const auto name = c["name"].get<std::string>();
    const auto page = c["page"].get<std::string>();
    const auto expected = c.contains("backEnd") ? c["backEnd"].get<std::string>() : page;
    const auto answer = back_end_answer(c);
    if (expected == "pass")
      EXPECT_EQ(answer, "pass") << name;
    else
      EXPECT_NE(answer, "pass") << name;
  }
}

}  // namespace
}  // namespace quillstead::weave
