/*
 * Checks where the program's folders are looked up and with which permissions folders and files
 * are made. The first tests feed user-dirs text and environment variables to the lookup. The later
 * ones fix the umask and compare exact mode bits, first for the helpers create_folders,
 * create_exclusive and create_unique_file, then for the preferences, inspiration, materials and
 * backup code that makes folders of its own. The umask is set before anything is created, since it
 * would otherwise depend on who runs the tests.
 */
#include "platform/folders.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <set>

#include "inspiration/store.h"
#include "materials/materials_db.h"
#include "platform/files.h"
#include "prefs/prefs.h"
#include "support/file_limits.h"
#include "support/temp_dir.h"
#include "work/book_fixtures.h"
#include "work/safety_copy.h"

namespace quillstead::platform {
namespace {

TEST(Folders, ReadsTheDocumentsEntryOfUserDirs) {
  const std::filesystem::path home = "/home/writer";
  struct Case {
    const char* text;
    std::optional<std::filesystem::path> documents;
  };
  // $HOME is expanded, and leading blanks or a missing last newline do no harm. Nothing comes back
  // when the entry is the home folder itself, when $HOME runs on into a longer name, or when the
  // value is relative or its quote is not closed.
  const Case cases[] = {
      {"XDG_DOCUMENTS_DIR=\"$HOME/文档\"\n", home / "文档"},
      {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"/srv/docs\"\n",
       std::filesystem::path("/srv/docs")},
      {"  XDG_DOCUMENTS_DIR=\"$HOME/Documents\"", home / "Documents"},
      {"XDG_DOCUMENTS_DIR=\"$HOME/\"\n", std::nullopt},
      {"XDG_DOCUMENTS_DIR=\"$HOMEx/d\"\n", std::nullopt},
      {"XDG_DOCUMENTS_DIR=relative\n", std::nullopt},
      {"XDG_DOCUMENTS_DIR=\"unterminated\n", std::nullopt},
      {"", std::nullopt},
  };
  for (auto& c : cases) EXPECT_EQ(parse_user_dirs_documents(c.text, home), c.documents) << c.text;
}

TEST(Folders, FollowTheEnvironment) {
  testing::TempDir dir;
  ::setenv("HOME", dir.path().c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (dir.path() / "cfg").c_str(), 1);
  ::unsetenv("XDG_DATA_HOME");
  ::setenv("XDG_RUNTIME_DIR", "relative/ignored", 1);
  ::unsetenv("XDG_DOCUMENTS_DIR");
  std::filesystem::create_directories(dir.path() / "cfg");
  {
    std::FILE* f = std::fopen((dir.path() / "cfg/user-dirs.dirs").c_str(), "w");
    std::fputs("XDG_DOCUMENTS_DIR=\"$HOME/写作\"\n", f);
    std::fclose(f);
  }
  // The environment and user-dirs.dirs have to be complete before this call, as the expected
  // folders below come from them.
  Folders f = resolve_folders("com.quillstead.desktop");
  EXPECT_EQ(f.config, dir.path() / "cfg/com.quillstead.desktop");
  // With XDG_DATA_HOME unset, the data folder falls back to .local/share under HOME.
  EXPECT_EQ(f.data, dir.path() / ".local/share/com.quillstead.desktop");
  EXPECT_EQ(f.documents, dir.path() / "写作");
  // The relative XDG_RUNTIME_DIR set above must be ignored, which leaves a fallback that is
  // absolute and has "quillstead-" in its path.
  EXPECT_TRUE(f.runtime.is_absolute());
  EXPECT_NE(f.runtime.string().find("quillstead-"), std::string::npos);
}

namespace fs = std::filesystem;
using testing::mode_of;

TEST(PrivateFolders, NewFoldersGetExactlyTheModeAndOldOnesKeepTheirs) {
  testing::TempDir dir;
  testing::ScopedUmask umask(022);
  fs::path made = dir.path() / "mine";
  ASSERT_EQ(::mkdir(made.c_str(), 0755), 0);
  // Two levels are missing here, and both must come out private, not just the last.
  ASSERT_TRUE(create_folders(made / "a" / "b").has_value());
  EXPECT_EQ(mode_of(made), 0755u);  // the user's folder is left as it was
  EXPECT_EQ(mode_of(made / "a"), 0700u);
  EXPECT_EQ(mode_of(made / "a" / "b"), 0700u);
  ASSERT_TRUE(create_folders(made / "a" / "b").has_value());  // nothing to do

  // A mode the umask would cut is still given whole.
  testing::ScopedUmask strict(077);
  // Under umask 077 a plain mkdir with 0750 would give 0700, so the mode has to be set apart from
  // the creation.
  ASSERT_TRUE(create_folders(made / "shared", 0750).has_value());
  EXPECT_EQ(mode_of(made / "shared"), 0750u);

  // A group's shared folder passes its set-group-id bit on, as mkdir does.
  ASSERT_EQ(::chmod((made / "shared").c_str(), 02770), 0);
  ASSERT_TRUE(create_folders(made / "shared" / "inner").has_value());
  // The default 0700 plus the inherited 02000 gives 02700. Setting a bare 0700 after mkdir would
  // clear the inherited bit.
  EXPECT_EQ(mode_of(made / "shared" / "inner"), 02700u);

  testing::write_bytes(made / "file", "x");
  auto blocked = create_folders(made / "file" / "c");
  ASSERT_FALSE(blocked.has_value());
  EXPECT_EQ(blocked.error(), std::errc::not_a_directory);
}

TEST(ExclusiveFiles, NeverFollowOrReplaceWhatStandsAtTheName) {
  testing::TempDir dir;
  testing::ScopedUmask umask(077);
  fs::path victim = dir.path() / "victim";
  testing::write_bytes(victim, "keep");
  fs::path link = dir.path() / "planted";
  fs::create_symlink(victim, link);
  fs::path dangling = dir.path() / "dangling";
  fs::create_symlink(dir.path() / "nowhere", dangling);
  // A regular file, a link to a file and a link to nothing must all count as taken. Testing with
  // exists() would miss the last, because it follows the link and finds no file.
  for (const fs::path& p : {victim, link, dangling}) {
    auto made = create_exclusive(p, 0600);
    ASSERT_FALSE(made.has_value()) << p;
    EXPECT_EQ(made.error(), std::errc::file_exists);
  }
  EXPECT_EQ(testing::file_bytes(victim), "keep");
  // Opening through the dangling link would have created this file.
  EXPECT_FALSE(fs::exists(dir.path() / "nowhere"));

  auto fresh = create_exclusive(dir.path() / "fresh", 0640);
  ASSERT_TRUE(fresh.has_value());
  // The umask of 077 would cut 0640 down to 0600, so the exact mode shows it was set after
  // creation.
  EXPECT_EQ(mode_of(dir.path() / "fresh"), 0640u);  // not cut by the umask
  EXPECT_EQ(::write(fresh->get(), "ok", 2), 2);
  EXPECT_TRUE(fresh->close().has_value());
  EXPECT_EQ(testing::file_bytes(dir.path() / "fresh"), "ok");
}

TEST(ExclusiveFiles, UniqueNamesKeepPrefixAndSuffix) {
  testing::TempDir dir;
  std::set<fs::path> names;
  for (int i = 0; i < 3; ++i) {
    // The first argument is folder and name prefix in one path; the unique part is appended
    // straight to it.
    auto made = create_unique_file(dir.path() / "prefs.json.tmp-", ".x", 0600);
    ASSERT_TRUE(made.has_value());
    std::string name = made->path.filename().string();
    EXPECT_TRUE(name.starts_with("prefs.json.tmp-") && name.ends_with(".x")) << name;
    // 15 characters of prefix, 16 of unique part and 2 of suffix make 33.
    EXPECT_EQ(name.size(), std::string("prefs.json.tmp-").size() + 16 + 2);
    EXPECT_EQ(made->path.parent_path(), dir.path());
    names.insert(made->path);
  }
  // The set drops repeats, so three entries mean three different names.
  EXPECT_EQ(names.size(), 3u);
  // A missing folder is an error here; it is not made on the way.
  EXPECT_FALSE(create_unique_file(dir.path() / "missing" / "t-", "", 0600).has_value());
}

// Every folder the program makes for itself, made fresh under umask 022.
TEST(PrivateFolders, TheProgramsOwnFoldersAreMadeOwnerOnly) {
  testing::TempDir dir;
  // With this umask, folders made with the usual 0777 would end up 0755 and files made with 0666
  // would be 0644, so the owner-only modes below must come from the program.
  testing::ScopedUmask umask(022);
  const fs::path base = dir.path() / "home";
  ASSERT_TRUE(prefs::save_prefs(base / "config", prefs::default_prefs()).has_value());
  EXPECT_EQ(mode_of(base / "config"), 0700u);
  EXPECT_EQ(mode_of(base / "config" / "prefs.json"), 0600u);

  ASSERT_TRUE(inspiration::open_inspiration_store(base / "data" / "灵感").has_value());
  EXPECT_EQ(mode_of(base / "data"), 0700u);
  EXPECT_EQ(mode_of(base / "data" / "灵感"), 0700u);
  EXPECT_EQ(mode_of(base / "data" / "灵感" / "inspiration.db"), 0600u);

  // "config" already exists from save_prefs, so this step adds just the inner folder and its
  // database.
  ASSERT_TRUE(materials::open_materials_db(base / "config" / "现实素材").has_value());
  EXPECT_EQ(mode_of(base / "config" / "现实素材"), 0700u);
  EXPECT_EQ(mode_of(base / "config" / "现实素材" / "materials.db"), 0600u);

  fs::path book = dir.path() / "甲.dirad";
  // The backup takes both the open connection and the book's path, so the book is made first and
  // its connection kept open through the call.
  auto conn = testing::make_book(book);
  const fs::path root = base / "docs" / "小说备份";
  auto copy = work::safety_backup(conn, book, root, "转换前");
  ASSERT_TRUE(copy.has_value()) << copy.error().debug();
  EXPECT_EQ(mode_of(base / "docs"), 0700u);
  EXPECT_EQ(mode_of(root), 0700u);
  // Asking again with the same root and book must name the folder the backup went into, one level
  // below the root.
  EXPECT_EQ(mode_of(work::work_backup_dir(root, book)), 0700u);
  EXPECT_EQ(mode_of(*copy), 0600u);
}

}  // namespace
}  // namespace quillstead::platform
