#include "script/conversion_undo.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace quillstead::script {
namespace {

ConversionUndo full_record() {
  ConversionUndo r;
  r.tidied = 3;
  r.path = "/b/剧 \"本\".dirad";
  r.signature = "sig";
  r.episodes = {{50, "00ff"}, {-2, "h"}};
  r.synced = true;
  r.setting_changes = 1;
  r.new_people = 2;
  r.events = 18446744073709551615ull;
  return r;
}

// The text books already hold: a save writes exactly these bytes.
constexpr std::string_view kFullRecord =
    R"({"tidied":3,"path":"/b/剧 \"本\".dirad","signature":"sig","episodes":[{"id":50,"hash":"00ff"},{"id":-2,"hash":"h"}],"synced":true,"setting_changes":1,"new_people":2,"events":18446744073709551615})";

struct UndoBook {
  testing::TempDir dir;
  db::Connection conn;
  UndoBook() {
    conn = std::move(
        *db::Connection::open(dir.path() / "书.dirad", db::Connection::Mode::ReadWriteCreate));
    EXPECT_TRUE(conn.exec("CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT)").has_value());
  }
  std::expected<std::optional<ConversionUndo>, AppError> load(std::string_view text) {
    auto st = conn.prepare(
        "INSERT OR REPLACE INTO meta (key, value) VALUES ('script_conversion_undo', ?1)");
    EXPECT_TRUE(st.has_value());
    st->bind(1, text);
    EXPECT_TRUE(st->step().has_value());
    return load_conversion_undo(conn);
  }
};

TEST(ConversionUndoRecord, WrittenByteForByteAndReadBack) {
  EXPECT_EQ(conversion_undo_json(full_record()), kFullRecord);
  UndoBook book;
  ASSERT_TRUE(save_conversion_undo(full_record(), book.conn).has_value());
  auto back = load_conversion_undo(book.conn);
  ASSERT_TRUE(back.has_value() && back->has_value());
  EXPECT_EQ(**back, full_record());
}

TEST(ConversionUndoRecord, StoredTextsReadStrictly) {
  const std::string rest =
      R"("path":"/p","episodes":[{"id":1,"hash":"h","x":0}],"synced":false,"setting_changes":0,"new_people":0,"events":0)";
  struct Case {
    const char* name;
    std::string text;
    bool read;
  } cases[] = {
      {"tidied and signature left out", "{" + rest + "}", true},
      {"signature null, other keys ignored", R"({"signature":null,"more":[],)" + rest + "}", true},
      {"tidied null", R"({"tidied":null,)" + rest + "}", false},
      {"negative count", R"({"tidied":-1,)" + rest + "}", false},
      {"count with a fraction", R"({"tidied":1.0,)" + rest + "}", false},
      {"repeated key", R"({"path":"/q",)" + rest + "}", false},
      {"missing member", R"({"path":"/p","episodes":[],"synced":false})", false},
      {"episode without hash",
       R"({"tidied":0,)" + rest.substr(0, rest.find("\"hash\"")) +
           R"("x":0}],"synced":false,"setting_changes":0,"new_people":0,"events":0})",
       false},
      {"not an object", "[]", false},
  };
  UndoBook book;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto loaded = book.load(c.text);
    ASSERT_EQ(loaded.has_value(), c.read) << c.text;
    if (loaded) {
      ASSERT_TRUE(loaded->has_value());
      EXPECT_EQ((*loaded)->path, "/p");
      EXPECT_EQ((*loaded)->tidied, 0u);
      EXPECT_EQ((*loaded)->episodes, (std::vector<GeneratedEpisode>{{1, "h"}}));
    } else {
      EXPECT_EQ(loaded.error().data(), "无法读取小说设定");
    }
  }
}

}  // namespace
}  // namespace quillstead::script
