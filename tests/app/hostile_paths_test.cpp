// Every command that takes a file path from the page, through the real host
// program, with paths no file dialog gives (a NUL before a new extension,
// other control characters, empty, relative): each is refused with the one
// text before anything is checked or written, and the open book keeps its
// bytes. A NUL matters most: the checks would see the whole text while the
// system opens the file named by the text cut at the NUL, the book itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/sqlite.h"
#include "json/path_refusal.h"
#include "support/fixture_book.h"
#include "support/host_process.h"
#include "support/storyboard_book.h"
#include "support/temp_dir.h"

namespace quillstead::app {
namespace hostile_paths_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::HostProcess;

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

class HostilePaths : public ::testing::Test {
 protected:
  testing::TempDir dir;
  fs::path books = dir.path() / "books";
  fs::path book = books / "剧.dirad";
  std::unique_ptr<HostProcess> host;
  testing::StoryboardEpisode episode;

  void SetUp() override {
    fs::create_directories(books);
    host = std::make_unique<HostProcess>(dir.path() / "user");
    ASSERT_TRUE(host->started());
    auto made =
        host->call("create_book", {{"path", book.string()}, {"title", "剧"}, {"kind", "script"}});
    ASSERT_TRUE(made.ok) << made.value.dump();
    auto c = db::Connection::open(book, db::Connection::Mode::ReadWrite);
    ASSERT_TRUE(c);
    episode = testing::seed_storyboard_episode(*c);
    auto folder =
        host->call("update_prefs", {{"patch", {{"backupDir", (dir.path() / "备份").string()}}}});
    ASSERT_TRUE(folder.ok) << folder.value.dump();
  }
  json on_book(json more) const {
    json args = {{"bookPath", book.string()}, {"activeDraftId", episode.draft}};
    args.update(more);
    return args;
  }
  std::string book_files() const {
    return testing::file_bytes(book) + '\n' + testing::file_bytes(fs::path(book.string() + "-wal"));
  }
};

TEST_F(HostilePaths, EveryCommandRefusesThemBeforeTouchingAFile) {
  const std::string whole = book.string();
  const struct {
    const char* what;
    std::string text;
    bool blank;  // a blank backup folder changes nothing, as before
  } paths[] = {
      {"the book, a NUL, then .md", whole + std::string("\0.md", 4), false},
      {"the book, a NUL, then .dirad", whole + std::string("\0.dirad", 7), false},
      {"a line feed", whole + "\n.md", false},
      {"a tab", (books / "a\t.md").string(), false},
      {"U+0001", (books / "\x01.dirad").string(), false},
      {"DEL", (books / "a\x7f.md").string(), false},
      {"U+0085", (books / "a\xc2\x85.md").string(), false},
      {"empty", "", true},
      {"relative", "剧.md", false},
      {"the current folder", ".", false},
  };
  const json volumes = {{{"title", "卷一"}, {"chapters", {{{"title", "一"}, {"content", "字"}}}}}};
  const struct {
    const char* command;
    std::function<json(const std::string&)> args;
  } commands[] = {
      {"open_book",
       [](const std::string& p) {
         return json{{"path", p}};
       }},
      {"book_main_path",
       [](const std::string& p) {
         return json{{"path", p}};
       }},
      {"create_book",
       [](const std::string& p) {
         return json{{"path", p}, {"title", "新"}};
       }},
      {"import_book",
       [&](const std::string& p) {
         return json{{"path", p}, {"title", "新"}, {"volumes", volumes}};
       }},
      {"draft_relink",
       [&](const std::string& p) {
         return on_book({{"draftId", episode.draft}, {"path", p}});
       }},
      {"draft_save_as",
       [&](const std::string& p) {
         return on_book({{"request",
                          {{"draftId", episode.draft},
                           {"path", p},
                           {"title", "另"},
                           {"moveOut", false},
                           {"keepSource", true}}}});
       }},
      {"storyboard_export",
       [&](const std::string& p) {
         return on_book({{"episodeId", episode.chapter}, {"path", p}});
       }},
      {"script_export",
       [&](const std::string& p) {
         return on_book({{"episodeId", episode.chapter}, {"path", p}, {"format", "markdown"}});
       }},
      {"materials_import_text",
       [](const std::string& p) {
         return json{{"path", p}};
       }},
      {"update_prefs",
       [](const std::string& p) {
         return json{{"patch", {{"backupDir", p}}}};
       }},
  };

  const std::string bytes = book_files();
  const auto listing = names_in(books);
  const auto settings = host->call("get_prefs");
  ASSERT_TRUE(settings.ok);
  for (const auto& c : commands) {
    for (const auto& p : paths) {
      if (p.blank && std::string_view(c.command) == "update_prefs") continue;
      SCOPED_TRACE(std::string(c.command) + ": " + p.what);
      auto a = host->call(c.command, c.args(p.text));
      ASSERT_TRUE(a.reached);
      EXPECT_FALSE(a.ok);
      EXPECT_EQ(a.value, kBadPathText);
      EXPECT_EQ(book_files(), bytes);
      EXPECT_EQ(names_in(books), listing);
    }
  }
  // The companion's tools and the backups carry only `bookPath`, which names
  // the open book: a hostile one names none, and nothing is written.
  for (const char* command : {"backup_now", "vidozod_history_save"}) {
    for (const auto& p : paths) {
      if (p.blank) continue;
      SCOPED_TRACE(std::string(command) + ": " + p.what);
      auto a = host->call(command, {{"bookPath", p.text}, {"history", json::array()}});
      EXPECT_FALSE(a.ok);
      EXPECT_EQ(a.value, "当前打开的作品或稿件已经切换，这次操作已取消");
      EXPECT_EQ(book_files(), bytes);
    }
  }
  EXPECT_FALSE(fs::exists(dir.path() / "备份"));
  // The book stays open as it was, the backup folder as it was set.
  auto open = host->call("current_book");
  ASSERT_TRUE(open.ok) << open.value.dump();
  EXPECT_EQ(open.value["path"], whole);
  EXPECT_EQ(host->call("get_prefs").value, settings.value);
  // The same commands still take a path a dialog gives.
  auto exported = host->call("script_export", on_book({{"episodeId", episode.chapter},
                                                       {"path", (books / "剧本.md").string()},
                                                       {"format", "markdown"}}));
  EXPECT_TRUE(exported.ok) << exported.value.dump();
  EXPECT_EQ(book_files(), bytes);
}

}  // namespace
}  // namespace hostile_paths_test
}  // namespace quillstead::app
