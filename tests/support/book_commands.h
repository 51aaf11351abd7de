// Command tests on one fresh novel book: the whole application running, the
// book made through the bridge, calls on the book's current draft, and the
// file's bytes to show that a refused command wrote nothing.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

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
};

}  // namespace quillstead::testing
