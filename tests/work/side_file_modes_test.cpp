// What the program makes beside a book takes the book's own access, so a
// private book never gets side files that others may read.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "chapters/insert_chapter.h"
#include "support/file_limits.h"
#include "support/temp_dir.h"
#include "work/book_fixtures.h"
#include "work/companion.h"
#include "work/draft_companion.h"
#include "work/draft_ops.h"
#include "work/draft_save_as.h"

namespace quillstead::work {
namespace {

namespace fs = std::filesystem;
using testing::mode_of;

// Sets up a folder with one book in it under a fixed umask of 022. With that umask a plainly
// created file ends at 0644 or less, so an expected 0640 or 0660 has to come from the book and not
// from the process defaults.
class SideFileModes : public ::testing::Test {
 protected:
  // Must stay the first member: folder and book_path are built from it in declaration order.
  testing::TempDir dir;
  testing::ScopedUmask umask{022};
  fs::path folder = dir.path() / "书房";
  fs::path book_path = folder / "长夜.dirad";

  // Uses chmod after the book exists, because chmod ignores the umask and gives exactly the bits
  // asked for, 01777 included.
  db::Connection book_with_modes(::mode_t folder_mode, ::mode_t book_mode) {
    fs::create_directories(folder);
    auto conn = testing::make_book(book_path);
    EXPECT_EQ(::chmod(book_path.c_str(), book_mode), 0);
    EXPECT_EQ(::chmod(folder.c_str(), folder_mode), 0);
    return conn;
  }
  // The drafts row holds a path relative to the book's folder. A failed lookup or a row without a
  // file is recorded as a failure and gives an empty path.
  fs::path companion(db::Connection& book, std::int64_t id) {
    auto entry = draft_file_path(book, id);
    EXPECT_TRUE(entry && *entry);
    return entry && *entry ? folder / **entry : fs::path();
  }
};

TEST_F(SideFileModes, NewScreenplayDraftTakesTheBooksModes) {
  // The drafts folder follows the book's folder, not the book: 0755 with a 0600 book stays 0755.
  // Only write access is held to what the book grants, so 01777 with a 0644 book becomes 0755,
  // without the sticky bit, while a 0666 book keeps 0777.
  struct Case {
    ::mode_t folder, book, drafts_folder;
  } cases[] = {
      {0750, 0640, 0750},
      {0755, 0600, 0755},
      {0700, 0660, 0700},
      // A shared, world-writable folder: others get no write access they lack on the book.
      {01777, 0644, 0755},
      {0777, 0666, 0777},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::oct << c.folder << " " << c.book);
    auto book = book_with_modes(c.folder, c.book);
    auto id = create_script_draft(book, book_path,
                                  {"甲", Fidelity::Balanced, &chapters::add_first_episode, {}});
    ASSERT_TRUE(id.has_value()) << id.error().debug();
    EXPECT_EQ(mode_of(drafts_folder_path(book_path)), c.drafts_folder);
    EXPECT_EQ(mode_of(companion(book, *id)), c.book);
    // Closed before the folder is removed, so that the next case makes its book and drafts folder
    // from nothing.
    book.close();
    ::chmod(folder.c_str(), 0755);
    fs::remove_all(folder);
  }
}

TEST_F(SideFileModes, RelinkedCopyTakesTheBooksMode) {
  auto book = book_with_modes(0700, 0600);
  // The row names a file that was never made, so the companion can only come from the relinked
  // copy.
  testing::exec_ok(book,
                   "INSERT INTO drafts (id, kind, title, sort, file) VALUES (7, 'script', '七', 1, "
                   "'旧.稿件/剧本稿-7.dirad')");
  fs::path picked = dir.path() / "picked.dirad";
  // The picked file carries this book's work id and draft number 7, matching the row it is linked
  // to.
  testing::make_companion(picked, testing::work_id_of(book), "7");
  auto state = relink_draft(book, book_path, 7, picked);
  ASSERT_TRUE(state.has_value()) << state.error().debug();
  EXPECT_EQ(mode_of(drafts_folder_path(book_path)), 0700u);
  EXPECT_EQ(mode_of(companion(book, 7)), 0600u);
}

TEST_F(SideFileModes, SavedAsBookTakesTheBooksMode) {
  auto book = book_with_modes(0750, 0640);
  auto id = create_script_draft(book, book_path,
                                {"甲", Fidelity::Balanced, &chapters::add_first_episode, {}});
  ASSERT_TRUE(id.has_value()) << id.error().debug();
  const fs::path target = folder / "新剧.dirad";
  auto picked = platform::PagePath::from_text(target.string());
  ASSERT_TRUE(picked);
  auto saved = save_draft_as_book(book, book_path, 1, {*id, *picked, "新剧", false, false},
                                  dir.path() / "备份");
  ASSERT_TRUE(saved.has_value()) << saved.error().debug();
  EXPECT_EQ(mode_of(target), 0640u);
  for (auto& e : fs::directory_iterator(folder))  // the temporary copy is gone
    EXPECT_FALSE(e.path().filename().string().ends_with(".tmp")) << e.path();
}

TEST_F(SideFileModes, ALeftoverAtTheTemporaryNameIsReplacedNotFollowed) {
  auto book = book_with_modes(0755, 0640);
  std::string work_id = testing::work_id_of(book);
  fs::create_directories(drafts_folder_path(book_path));
  fs::path victim = dir.path() / "victim";
  testing::write_bytes(victim, "keep");
  // Has to equal the name the code picks itself, or the link would lie unused and the test would
  // prove nothing; the check of guard->temporary() ensures that.
  fs::path temporary = drafts_folder_path(book_path) / ("剧本稿-3." + work_id + ".tmp");
  fs::create_symlink(victim, temporary);
  auto guard = companion_file_paths(book_path, 3, work_id);
  ASSERT_TRUE(guard.has_value()) << guard.error().debug();
  EXPECT_EQ(guard->temporary(), temporary);
  EXPECT_FALSE(fs::is_symlink(temporary));
  EXPECT_EQ(mode_of(temporary), 0640u);
  // Writing or changing the mode through the link would have reached this file outside the book's
  // folder.
  EXPECT_EQ(testing::file_bytes(victim), "keep");
}

}  // namespace
}  // namespace quillstead::work
