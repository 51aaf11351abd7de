// The episode list read of the stored line records' headings alone against
// the scenes of the records read whole, on a file of episodes in the written
// form, in older or hand-made forms, unreadable, and out of step with their
// text.
#include <gtest/gtest.h>

#include "chapters/catalogue.h"
#include "chapters/script_scenes.h"
#include "db/sqlite.h"
#include "json/parse.h"
#include "work/steps_fixture.h"

namespace quillstead::chapters {
namespace episode_list_testing {
namespace {

using work::steps_testing::StepBook;

struct Episode {
  const char* content;
  const char* lines;  // nullptr: NULL
  bool lean;          // read of its headings alone
};

const Episode kEpisodes[] = {
    // Written forms: scenes with slugs, blank lines, every member.
    {"山门外\n他走来\n\n殿内\n她回头",
     R"([{"k":"h","sid":"s1","e":-3,"src":[0,12],"ph":"p","m":2,"hf":1,"tm":"夜","ie":"外","cs":[1,"无名",-2]},"s",{"k":"h","sid":"s2","hf":1,"tm":"黄昏"},{"k":"h","sid":"s3","hf":1,"tm":"晨","ie":"内外","cs":[]},{"k":"a","sid":"n","e":5,"hf":null,"tm":null}])",
     true},
    // Bare headings, an empty or repeated id, one that takes a made id.
    {"甲\n乙\n丙\n丁\n戊",
     R"(["h",{"k":"h","sid":""},{"k":"h","sid":"line-1"},{"k":"h","sid":"x"},{"k":"h","sid":"x"}])",
     true},
    // More records than lines, and fewer.
    {"一\n二", R"([{"k":"h","sid":"a"},"a",{"k":"h","sid":"b"}])", true},
    {"一\n二\n三\n", R"([{"k":"h","sid":"a","hf":1}])", true},
    {"", nullptr, true},
    {"空", "[]", true},
    // Older or hand-made forms, read whole.
    {"城\n门", R"([ "a", {"k": "h", "sid": "w"} ])", false},
    {"城\n门", R"(["a",{"k":"h","sid":"s\u4e00\"","hf":1,"tm":"\u591c"}])", false},
    {"城\n门", R"([{"k":"h","sid":"o","old":1},"h"])", false},
    {"城\n门", R"([{"sid":"late","k":"h","hf":1.0}])", false},
    // Unreadable, so listed as plain lines: a wrong letter, a mark out of
    // range, a repeated member, a fraction.
    {"城", R"([{"k":"z"}])", false},
    {"城", R"([{"k":"h","sid":"a","m":300}])", false},
    {"城", R"([{"k":"h","sid":"a","sid":"b"}])", false},
    {"城", R"([{"k":"h","sid":"a","e":1.5}])", false},
};

std::vector<ScriptSceneRef> answer_scenes(const json::Json& chapter) {
  std::vector<ScriptSceneRef> out;
  for (const auto& s : chapter.at("scriptScenes"))
    out.push_back({s.at("id").get<std::string>(), s.at("title").get<std::string>()});
  return out;
}

TEST(EpisodeList, HeadingsAloneGiveTheScenesOfTheRecordsReadWhole) {
  StepBook book{51};
  book.exec("INSERT INTO drafts (id, kind, title, sort) VALUES (2, 'script', '剧本', 1);");
  std::int64_t sort = 0;
  for (const Episode& e : kEpisodes) {
    ASSERT_TRUE(db::execute(book.conn,
                            "INSERT INTO chapters (title, sort, content, draft_id, script_lines) "
                            "VALUES ('集', ?1, ?2, 2, ?3)",
                            ++sort, std::string(e.content),
                            e.lines ? std::optional<std::string>(e.lines) : std::nullopt));
    // The fixture holds what it means to: which episodes fall back.
    EXPECT_EQ(!e.lines || script::read_stored_headings(e.lines).has_value(), e.lean) << e.lines;
  }
  // An invalid byte in a slug: refused by both readings.
  book.exec(R"sql(INSERT INTO chapters (title, sort, content, draft_id, script_lines)
      VALUES ('集', 99, '城', 2, CAST('[{"k":"h","sid":"a","tm":"' || X'FF' || '"}]' AS TEXT));)sql");

  json::TextWriter out;
  auto written = write_draft_catalogue(book.conn, 2, nullptr, out);
  ASSERT_TRUE(written.has_value()) << written.error().debug();
  auto answer = json::parse_strict(std::move(out).finish().text());
  ASSERT_TRUE(answer.has_value()) << answer.error();
  std::size_t seen = 0, scenes = 0;
  for (const auto& volume : *answer)
    for (const auto& chapter : volume.at("chapters")) {
      const auto id = chapter.at("id").get<std::int64_t>();
      SCOPED_TRACE(id);
      std::string content;
      std::optional<std::string> stored;
      ASSERT_TRUE(db::for_each_row(
          book.conn, "SELECT content, script_lines FROM chapters WHERE id = ?1",
          [&](const db::Statement& row) {
            content = row.text_view(0);
            if (!row.is_null(1)) stored = std::string(row.text_view(1));
          },
          id));
      const auto whole = list_script_scenes(content, script_lines_in_step(content, stored));
      EXPECT_EQ(answer_scenes(chapter), whole) << (stored ? *stored : "NULL");
      ++seen;
      scenes += whole.size();
    }
  EXPECT_EQ(seen, std::size(kEpisodes) + 1);
  EXPECT_GE(scenes, 12u);
}

}  // namespace
}  // namespace episode_list_testing
}  // namespace quillstead::chapters
