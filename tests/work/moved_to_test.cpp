/*
 * Feeds parse_moved_to a table of JSON texts and checks which are read, either as an object with
 * path, title and at or as an array of three strings in that order.
 */
#include <gtest/gtest.h>

#include "work/book_state.h"

namespace quillstead::work {
namespace {

TEST(MovedTo, ReadsTheObjectOrTheTripleAndRefusesAnythingElse) {
  struct Case {
    const char* text;
    bool read;
  } cases[] = {
      {R"({"path":"/b/书.dirad","title":"书","at":"2026-01-02"})", true},
      {R"({"at":"2026-01-02","title":"书","path":"/b/书.dirad","other":1})", true},
      {R"(["/b/书.dirad","书","2026-01-02"])", true},
      {R"({"path":"/x","path":"/b/书.dirad","title":"书","at":"2026-01-02"})", false},
      {R"({"path":"/b/书.dirad","title":"书"})", false},
      {R"({"path":"/b/书.dirad","title":5,"at":"2026-01-02"})", false},
      {R"(["/b/书.dirad","书"])", false},
      {R"("/b/书.dirad")", false},
      {R"({"path":"/b/书.dirad","title":"书","at":"2026-01-02"} x)", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto moved = parse_moved_to(c.text);
    ASSERT_EQ(moved.has_value(), c.read);
    // The accepted texts all spell the same values, so one set of expectations covers both forms,
    // a changed key order and an extra key.
    if (moved) {
      EXPECT_EQ(moved->path, "/b/书.dirad");
      EXPECT_EQ(moved->title, "书");
      EXPECT_EQ(moved->at, "2026-01-02");
    }
  }
}

}  // namespace
}  // namespace quillstead::work
