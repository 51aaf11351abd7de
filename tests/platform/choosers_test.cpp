#include "platform/choosers.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace quillstead::platform {
namespace {

namespace fs = std::filesystem;

using Strings = std::vector<std::string>;

// The import page's file field accepts these; the chooser must offer them
// and every file, and its patterns must match whatever the letter case.
TEST(Choosers, AFileFieldGetsItsKindsThenEveryFile) {
  auto filters = accept_filters({".txt", ".md", ".markdown", ".docx"});
  ASSERT_EQ(filters.size(), 2u);
  EXPECT_EQ(filters[0].name, "支持的文件（*.txt *.md *.markdown *.docx）");
  EXPECT_EQ(filter_patterns(filters[0]),
            (Strings{"*.[tT][xX][tT]", "*.[mM][dD]", "*.[mM][aA][rR][kK][dD][oO][wW][nN]",
                     "*.[dD][oO][cC][xX]"}));
  EXPECT_TRUE(filters[0].mime_types.empty());
  EXPECT_EQ(filters[1].name, "所有文件");
  EXPECT_EQ(filter_patterns(filters[1]), Strings{"*"});
}

TEST(Choosers, AcceptListsAreReadAsTheyCome) {
  struct Case {
    Strings accepted;
    Strings extensions;
    Strings mime_types;
  };
  const Case cases[] = {
      // WebKit may hand an extension over twice (as a type and as a pattern).
      {{".TXT", ".txt", "text/plain"}, {"txt"}, {"text/plain"}},
      {{"image/*", ".png"}, {"png"}, {"image/*"}},
      // Tokens that would widen the filter to everything are dropped.
      {{".*", ".t?t", "*/*", ".", "", ".md"}, {"md"}, {}},
  };
  for (const auto& c : cases) {
    auto filters = accept_filters(c.accepted);
    ASSERT_EQ(filters.size(), 2u);
    EXPECT_EQ(filters[0].extensions, c.extensions);
    EXPECT_EQ(filters[0].mime_types, c.mime_types);
    EXPECT_TRUE(filters[1].all_files);
  }
  // A field that names nothing gets no filters: the chooser shows all.
  EXPECT_TRUE(accept_filters({}).empty());
  EXPECT_TRUE(accept_filters({"*/*", ".*"}).empty());
}

TEST(Choosers, PatternsOfAPageFilterKeepDigitsAndDropGlobs) {
  FileFilter book{"小说", {"dirad", "mp3", "a*b"}, {}, false};
  EXPECT_EQ(filter_patterns(book), (Strings{"*.[dD][iI][rR][aA][dD]", "*.[mM][pP]3"}));
}

TEST(Choosers, ASaveChooserOpensInDocumentsThenHome) {
  testing::TempDir dir;
  const fs::path home = dir.path() / "home";
  const fs::path docs = home / "文档";
  fs::create_directories(home);
  Folders folders;
  folders.documents = docs;
  // Named in user-dirs.dirs but never made: home.
  EXPECT_EQ(save_start_folder(std::string("长河.dirad"), folders, home), home);
  fs::create_directories(docs);
  EXPECT_EQ(save_start_folder(std::string("长河.dirad"), folders, home), docs);
  EXPECT_EQ(save_start_folder(std::nullopt, folders, home), docs);
  // An absolute default path keeps its own folder.
  EXPECT_EQ(save_start_folder(std::string("/srv/books/长河.dirad"), folders, home),
            fs::path("/srv/books"));
  folders.documents.reset();
  EXPECT_EQ(save_start_folder(std::string("长河.dirad"), folders, home), home);
}

}  // namespace
}  // namespace quillstead::platform
