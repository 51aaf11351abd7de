// The saved companion conversations through the command bridge: one file
// beside the settings keyed by the book file's real path, its limits and the
// file's own bound, the file set aside when it cannot be read, and a
// conversation kept across a restart.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/book_commands.h"
#include "support/fixture_book.h"

namespace quillstead::companion::history_test {
namespace {

namespace fs = std::filesystem;
using json::Json;

class VidozodHistory : public quillstead::testing::BookCommandsTest {
 protected:
  fs::path file() { return app.shell().folders().config / "vidozod-history.json"; }
  std::string stored() {
    return fs::exists(file()) ? quillstead::testing::file_bytes(file()) : "<none>";
  }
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
  std::string key() { return fs::canonical(book).string(); }
};

TEST_F(VidozodHistory, ASavedConversationReadsBackAsItWasSent) {
  EXPECT_EQ(read().value, Json::array());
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
  more.push_back(160);
  EXPECT_EQ(save(more).value, "vu的本机记录太长");
  // ["…"]: the string takes the whole size but 4 bytes.
  const Json exact = Json::array({std::string(524'288 - 4, 'a')});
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
  for (const std::string bytes : {"[]", R"({"a":{}})", "{\"a\":[]} x", "{"}) {
    write_file(bytes);
    EXPECT_EQ(read().value, "vu的本机记录读不出来") << bytes;
    EXPECT_EQ(stored(), bytes);
  }
  ASSERT_TRUE(save(Json::array()).ok);
  EXPECT_EQ(stored(), "{}");
  EXPECT_EQ(quillstead::testing::file_bytes(fs::path(file()) += ".broken"), "{");
  EXPECT_EQ(read().value, Json::array());
}

// Other books' members as a file written by an earlier version holds them:
// `count` of them, each an array of one text of `bytes` bytes, each followed
// by a comma.
std::string other_books(int count, std::size_t bytes) {
  std::string out;
  for (int i = 0; i < count; ++i)
    out += Json("/old/" + std::to_string(i)).dump() + ":[" + Json(std::string(bytes, 'x')).dump() +
           "],";
  return out;
}

TEST_F(VidozodHistory, TheFileKeepsTheBooksSavedLastWithinItsBound) {
  // Twenty books of half a megabyte each: past the file's 8 MiB.
  write_file("{" + other_books(20, 500'000) + Json(key()).dump() + ":[1]}");
  const Json entries = {"新", {{"text", std::string(400'000, 'y')}}};
  ASSERT_TRUE(save(entries).ok);
  const std::string bytes = stored();
  EXPECT_LE(bytes.size(), std::size_t{8} << 20);
  auto file_map = Json::parse(bytes);
  // The oldest books gave way; the newest stay in their order, and the book
  // saved now is the last.
  std::vector<std::string> keys;
  for (auto it = file_map.begin(); it != file_map.end(); ++it) keys.push_back(it.key());
  const std::size_t kept = keys.size() - 1;
  EXPECT_EQ(kept, 15u);
  for (std::size_t i = 0; i < kept; ++i)
    EXPECT_NE(bytes.find("\"/old/" + std::to_string(20 - kept + i) + "\""), std::string::npos) << i;
  EXPECT_EQ(bytes.find("\"/old/4\""), std::string::npos);
  EXPECT_TRUE(bytes.ends_with(Json(key()).dump() + ":" + entries.dump() + "}"));
  EXPECT_EQ(read().value, entries);

  // A book saved again moves to the end; an emptied one leaves.
  const std::string two = other_books(2, 3);
  write_file("{" + Json(key()).dump() + ":[1]," + two.substr(0, two.size() - 1) + "}");
  ASSERT_TRUE(save(Json::array({2})).ok);
  EXPECT_EQ(stored(), "{" + two + Json(key()).dump() + ":[2]}");
  ASSERT_TRUE(save(Json::array()).ok);
  EXPECT_EQ(stored(), "{" + two.substr(0, two.size() - 1) + "}");
}

TEST_F(VidozodHistory, AReadSendsOnlyTheNewestEntriesOneConversationHolds) {
  Json many = Json::array();
  for (int i = 0; i < 200; ++i) many.push_back({{"id", i}});
  write_file("{" + other_books(3, 1000) + Json(key()).dump() + ":" + many.dump() + "}");
  Json newest = Json::array();
  for (int i = 40; i < 200; ++i) newest.push_back({{"id", i}});
  EXPECT_EQ(read().value, newest);

  // By bytes: three entries of 200,000 bytes fit 524,288 only two at a time,
  // and one past the whole limit leaves only those after it.
  const Json big = std::string(200'000, 'b');
  const Json huge = std::string(600'000, 'h');
  write_file("{" + Json(key()).dump() + ":[1," + big.dump() + "," + big.dump() + ",2," +
             big.dump() + "]}");
  EXPECT_EQ(read().value, Json::array({big, 2, big}));
  write_file("{" + Json(key()).dump() + ":[1," + huge.dump() + ",{\"a\":[3,{\"b\":null}]},4.5]}");
  EXPECT_EQ(read().value, Json::parse(R"([{"a":[3,{"b":null}]},4.5])"));
}

TEST_F(VidozodHistory, ARepeatedNameKeepsItsLastValue) {
  write_file(" {" + Json(key()).dump() + ":[1]," + Json(key()).dump() + ":[2]}\n");
  EXPECT_EQ(read().value, Json::array({2}));
}

TEST_F(VidozodHistory, OnlyTheOpenBookIsRead) {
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
}  // namespace quillstead::companion::history_test
