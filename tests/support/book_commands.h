// Command tests on one fresh novel book: the whole application running, the
// book made through the bridge, calls on the book's current draft, and the
// file's bytes to show that a refused command wrote nothing.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "db/sqlite.h"
#include "support/fixture_book.h"
#include "support/running_app.h"

namespace quillstead::testing {

class BookCommandsTest : public ::testing::Test {
 protected:
  RunningApp app;
  std::filesystem::path books = app.root() / "books";
  std::filesystem::path book = books / "长夜.dirad";

  void SetUp() override {
    std::filesystem::create_directories(books);
    auto made = app.call("main", "create_book", {{"path", book.string()}, {"title", "长夜"}});
    ASSERT_TRUE(made.ok) << made.value.dump();
  }
  nlohmann::json base(std::int64_t draft = 1) {
    return {{"bookPath", book.string()}, {"activeDraftId", draft}};
  }
  Answer call(const std::string& cmd, nlohmann::json extra = nlohmann::json::object(),
              std::int64_t draft = 1) {
    nlohmann::json args = base(draft);
    args.update(extra);
    return app.call("main", cmd, args);
  }
  std::int64_t create(const std::string& kind, const std::string& name) {
    auto a = call("create_entity", {{"kind", kind}, {"name", name}});
    EXPECT_TRUE(a.ok) << a.value.dump();
    return a.ok ? a.value["id"].get<std::int64_t>() : 0;
  }
  // A connection of the test's own; SQLite's locks let it share the file.
  void side(const std::string& sql) {
    auto c = db::Connection::open(book, db::Connection::Mode::ReadWrite);
    ASSERT_TRUE(c);
    ASSERT_TRUE(c->exec(sql)) << sql;
  }
  std::string bytes() { return file_bytes(book); }
  // A new draft made current and the novel current again: a new draft state,
  // which forgets the records handed to the page.
  void leave_draft_and_return() {
    auto made = call("draft_create", {{"title", "别稿"}, {"blank", true}, {"copyDirad", false}});
    ASSERT_TRUE(made.ok) << made.value.dump();
    const auto draft = made.value.get<std::int64_t>();
    ASSERT_TRUE(call("draft_set_current", {{"draftId", draft}}).ok);
    auto back = call("draft_set_current", {{"draftId", 1}}, draft);
    ASSERT_TRUE(back.ok) << back.value.dump();
  }
  // Makes `book` a new screenplay book whose draft holds `episodes` live
  // episodes; answers the draft id and the episode ids in book order.
  std::int64_t make_script_book(int episodes, std::vector<std::int64_t>& ids) {
    std::filesystem::create_directories(books);
    book = books / "剧.dirad";
    auto made = app.call("main", "create_book",
                         {{"path", book.string()}, {"title", "剧"}, {"kind", "script"}});
    EXPECT_TRUE(made.ok) << made.value.dump();
    auto c = db::Connection::open(book, db::Connection::Mode::ReadOnly);
    if (!c) return 0;
    const auto draft =
        db::query_value<std::int64_t>(*c, "SELECT id FROM drafts WHERE kind='script'");
    if (!draft || !*draft) return 0;
    // A new screenplay comes with its first episode.
    for (int i = 1; i < episodes; ++i)
      EXPECT_TRUE(call("create_chapter", {{"draftId", **draft}}, **draft).ok);
    ids.clear();
    (void)db::for_each_row(
        *c, "SELECT id FROM live_chapters WHERE draft_id=?1 ORDER BY sort,id",
        [&](const db::Statement& r) { ids.push_back(r.get<std::int64_t>(0)); }, **draft);
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(episodes));
    return **draft;
  }
  // `cmd` refused with exactly `text`, the file byte for byte as it was.
  void expect_refused(const std::string& what, const std::string& cmd, const nlohmann::json& extra,
                      const std::string& text) {
    const auto before = bytes();
    auto a = call(cmd, extra);
    EXPECT_FALSE(a.ok) << what;
    EXPECT_EQ(a.value, text) << what;
    EXPECT_TRUE(bytes() == before) << what;  // not printed: the whole file
  }
};

}  // namespace quillstead::testing
