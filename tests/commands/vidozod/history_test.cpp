// The saved companion conversations through the command bridge: one file
// beside the settings keyed by the book file's real path, its limits, the
// file set aside when it cannot be read, and a conversation kept across a
// restart.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/book_commands.h"
#include "support/fixture_book.h"

namespace quillstead::commands::history_test {
namespace {

namespace fs = std::filesystem;
using json::Json;

class VidozodHistory : public quillstead::testing::BookCommandsTest {
 protected:
  fs::path file() { return app.shell().folders().config / "vidozod-history.json"; }
  std::string stored() {
    return fs::exists(file()) ? quillstead::testing::file_bytes(file()) : "<none>";
  }
  // The settings folder may not exist before the first save, so it is made here.
  void write_file(const std::string& bytes) {
    fs::create_directories(file().parent_path());
    std::ofstream(file(), std::ios::binary) << bytes;
  }
  quillstead::testing::Answer save(const Json& history, const std::string& path = "") {
    return app.call("main", "vidozod_history_save",
                    {{"bookPath", path.empty() ? book.string() : path}, {"history", history}});
  }
  quillstead::testing::Answer read(const std::string& path = "") {
    return app.call("main", "vidozod_history_read",
                    {{"bookPath", path.empty() ? book.string() : path}});
  }
  // canonical() resolves links, so a path through a linked folder gives the same key.
  std::string key() { return fs::canonical(book).string(); }
};

TEST_F(VidozodHistory, ASavedConversationReadsBackAsItWasSent) {
  EXPECT_EQ(read().value, Json::array());
  // Number, string, object, null and array in one list: entries come back whatever their type.
  const Json entries = {1, "二", {{"role", "user"}, {"text", "查"}}, nullptr, {1.5, true}};
  ASSERT_TRUE(save(entries).ok);
  EXPECT_EQ(read().value, entries);
  EXPECT_EQ(stored(), "{" + Json(key()).dump() + ":" + entries.dump() + "}");

  // The same file opened through a link to its folder shares the conversation.
  fs::create_symlink(books, app.root() / "link");
  const std::string linked = (app.root() / "link" / "长夜.dirad").string();
  auto reopened = app.call("main", "open_book", {{"path", linked}});
  ASSERT_TRUE(reopened.ok) << reopened.value.dump();
  EXPECT_EQ(read(linked).value, entries);
  // An empty list removes the book's key instead of storing [], which is why the file ends as {}.
  ASSERT_TRUE(save(Json::array(), linked).ok);  // cleared
  EXPECT_EQ(stored(), "{}");
  EXPECT_EQ(read(linked).value, Json::array());
}

TEST_F(VidozodHistory, TheLimitsAreEntriesAndCompactBytes) {
  Json full = Json::array();
  for (int i = 0; i < 160; ++i) full.push_back(i);
  ASSERT_TRUE(save(full).ok);
  const std::string before = stored();
  Json more = full;
  // 160 entries are the most that fit; this makes 161.
  more.push_back(160);
  EXPECT_EQ(save(more).value, "vu的本机记录太长");
  // ["…"]: the string takes the whole size but 4 bytes.
  const Json exact = Json::array({std::string(524'288 - 4, 'a')});
  // 524,285 letters plus two brackets and two quotes make 524,289 bytes, one over the limit; exact
  // comes to 524,288 and is accepted.
  const Json over = Json::array({std::string(524'288 - 3, 'a')});
  EXPECT_EQ(save(over).value, "vu的本机记录太长");
  EXPECT_EQ(stored(), before);
  ASSERT_TRUE(save(exact).ok);
  EXPECT_EQ(read().value, exact);
  EXPECT_EQ(save("not a list").value,
            "invalid args `history` for command `vidozod_history_save`: invalid type: string "
            "\"not a list\", expected a sequence");
}

TEST_F(VidozodHistory, AnUnreadableFileFailsReadsAndIsSetAsideBySaving) {
  // In turn: a root that is no object, a value that is no list, text after the object, and an
  // object cut short. Reading fails on each and leaves the bytes alone.
  for (const std::string bytes : {"[]", R"({"a":{}})", "{\"a\":[]} x", "{"}) {
    write_file(bytes);
    EXPECT_EQ(read().value, "vu的本机记录读不出来") << bytes;
    EXPECT_EQ(stored(), bytes);
  }
  // The file still holds {, the last one written by the loop. Saving moves that content to the
  // .broken file and starts a new one, so reading works again.
  ASSERT_TRUE(save(Json::array()).ok);
  EXPECT_EQ(stored(), "{}");
  EXPECT_EQ(quillstead::testing::file_bytes(fs::path(file()) += ".broken"), "{");
  EXPECT_EQ(read().value, Json::array());
}

TEST_F(VidozodHistory, ARepeatedNameKeepsItsLastValue) {
  // Leading space and a trailing newline are accepted; of the two lists under the same key, [2]
  // wins.
  write_file(" {" + Json(key()).dump() + ":[1]," + Json(key()).dump() + ":[2]}\n");
  EXPECT_EQ(read().value, Json::array({2}));
}

TEST_F(VidozodHistory, OnlyTheOpenBookIsRead) {
  // With a file in place that cannot be parsed, the answers show that the book is checked first:
  // no read error appears, and the saves do not set the file aside.
  write_file("{");
  const std::string other = (books / "别的.dirad").string();
  EXPECT_EQ(read(other).value, "当前打开的作品或稿件已经切换，这次操作已取消");
  EXPECT_EQ(save(Json::array({1}), other).value, "当前打开的作品或稿件已经切换，这次操作已取消");
  ASSERT_TRUE(app.call("main", "close_book").ok);
  EXPECT_EQ(read().value, "还没有打开任何书");
  EXPECT_EQ(save(Json::array({1})).value, "还没有打开任何书");
  EXPECT_EQ(stored(), "{");
}

}  // namespace
}  // namespace quillstead::commands::history_test
