// A screenplay episode for the storyboard tests: two headed scenes after a
// few lines before the first heading, a person card with a look and an
// alias, and a place card with traits, written into a real book.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "db/sqlite.h"
#include "support/running_app.h"
#include "support/script_text.h"

namespace quillstead::testing {

struct StoryboardEpisode {
  std::int64_t draft = 0;
  std::int64_t chapter = 0;
};

inline constexpr std::string_view kStoryboardText =
    "前情\n客栈\n林照推门进来。\n林照（低声）：走吧！\n字幕：三年后\n【闪回】少年阿照练剑\n"
    "李四（OS）：谁？\n【切回】\n城门\n林照：到了。";
inline constexpr std::string_view kStoryboardLines =
    R"(["a",{"k":"h","sid":"s1","hf":1,"tm":"夜","ie":"内","cs":["林照"]},"a","s","a","f","s","f",)"
    R"({"k":"h","sid":"s2"},"s"])";

// The script draft's first chapter becomes the episode "第1集 雨夜".
inline StoryboardEpisode seed_storyboard_episode(db::Connection& c) {
  StoryboardEpisode e;
  auto draft = db::query_int64(c, "SELECT id FROM drafts WHERE kind='script'");
  EXPECT_TRUE(draft && *draft);
  e.draft = draft && *draft ? **draft : 0;
  auto chapter = db::query_int64(c, "SELECT min(id) FROM chapters WHERE draft_id=?1", e.draft);
  EXPECT_TRUE(chapter && *chapter);
  e.chapter = chapter && *chapter ? **chapter : 0;
  const std::string id = std::to_string(e.chapter);
  for (const std::string& sql : {
           "UPDATE chapters SET title='第1集 雨夜', content=" + sql_text(kStoryboardText) +
               ", script_lines=" + sql_text(kStoryboardLines) + " WHERE id=" + id,
           std::string("INSERT INTO entities(id,type,name) VALUES(4,'person','林照'),"
                       "(5,'place','客栈'),(6,'person','李四')"),
           std::string("INSERT INTO entity_aliases(entity_id,alias) VALUES(4,'阿照')"),
           std::string("INSERT INTO entity_fields(entity_id,key,value,sort) VALUES"
                       "(4,'外貌',' 清瘦 ',0),(4,'年龄','十七',1),(5,'特点','木楼两层',0)"),
       }) {
    auto r = c.exec(sql);
    EXPECT_TRUE(r.has_value()) << sql << ": " << (r ? "" : r.error().data());
  }
  return e;
}

// The whole application with that episode in a screenplay book it opened.
class StoryboardApp : public ::testing::Test {
 protected:
  RunningApp app;
  std::filesystem::path book = app.root() / "剧.dirad";
  StoryboardEpisode episode;

  void SetUp() override {
    auto made = app.call("main", "create_book",
                         {{"path", book.string()}, {"title", "剧"}, {"kind", "script"}});
    ASSERT_TRUE(made.ok) << made.value.dump();
    auto c = db::Connection::open(book, db::Connection::Mode::ReadWrite);
    ASSERT_TRUE(c);
    episode = seed_storyboard_episode(*c);
  }
  nlohmann::json base() { return {{"bookPath", book.string()}, {"activeDraftId", episode.draft}}; }
  // A connection of the test's own; SQLite's locks let it share the file.
  void exec(const std::string& sql) {
    auto c = db::Connection::open(book, db::Connection::Mode::ReadWrite);
    ASSERT_TRUE(c);
    auto r = c->exec(sql);
    ASSERT_TRUE(r.has_value()) << sql << ": " << (r ? "" : r.error().data());
  }
};

}  // namespace quillstead::testing
