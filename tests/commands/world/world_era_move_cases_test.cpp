// The world page's table of era moves: every document the page would save
// after a move, and every document it starts from, must pass the save's
// checks, so that reordering eras can never produce a board the back end
// refuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "commands/world/world_checks.h"
#include "commands/world/world_fixture.h"
#include "support/fixture_book.h"
#include "world/world_state.h"

namespace quillstead::world {
namespace {

using ::quillstead::testing::exec_ok;

json::Json move_table() {
  const auto path =
      std::filesystem::path(QS_SOURCE_DIR) / "frontend/src/pages/world/model/eraMoveCases.json";
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return json::Json::parse(std::string{std::istreambuf_iterator<char>(in), {}});
}

class WorldEraMoveCases : public ::quillstead::testing::FixtureBook {
 protected:
  void SetUp() override { exec_ok(conn, world_testing::kWorldCards); }
  std::string check(const json::Json& value) {
    auto doc = read_world_document(value);
    if (!doc) return "unreadable: " + doc.error();
    auto ok = validate_world_document(*doc, conn, nullptr);
    return ok ? "" : ok.error().text();
  }
};

TEST_F(WorldEraMoveCases, EveryMovedDocumentPassesTheChecks) {
  const auto table = move_table();
  int moved = 0;
  for (const auto& c : table["cases"]) {
    const auto what = c["what"].get<std::string>();
    if (c["result"].is_null()) {
      EXPECT_FALSE(c["refusal"].is_null()) << what;
      continue;
    }
    EXPECT_EQ(check(c["document"]), "") << what << " (before)";
    EXPECT_EQ(check(c["result"]), "") << what << " (after)";
    ++moved;
  }
  EXPECT_GE(moved, 3);
}

}  // namespace
}  // namespace quillstead::world
