// The whole-draft export renders each episode straight from its stored text
// and line records, handed on in pieces; it must write exactly what the
// episodes read whole (load_script_episode) and rendered scene by scene give.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "chapters/script_scenes.h"
#include "db/sqlite.h"
#include "lore/catalogue.h"
#include "platform/export_target.h"
#include "screenplay/render.h"
#include "screenplay/screenplay_export.h"
#include "script/conversion_undo.h"
#include "script/script_line.h"
#include "script/speech.h"
#include "support/temp_dir.h"
#include "work/new_book.h"

namespace quillstead::screenplay {
namespace draft_export_test {
namespace {

struct Episode {
  std::string title, content;
  std::optional<std::string> lines;  // the stored records, none for NULL
};

std::string long_episode() {
  std::string text = "长街";
  std::string lines = R"([{"k":"h","sid":"scene-1","hf":1,"tm":"夜","ie":"外","cs":[1]})";
  for (int i = 1; i < 60000; ++i) {
    if (i % 997 == 0) {
      text += "\n山门" + std::string(i % 3 ? "" : "\n");
      lines += ",{\"k\":\"h\",\"sid\":\"scene-" + std::to_string(i) + "\",\"hf\":1}";
      if (i % 3 == 0) lines += ",\"a\"";
      continue;
    }
    // Lines of every length, empty ones among them.
    text += i % 2 ? "\n张三：（低声）这一句" + std::string(i % 7 * 3, '.') + "不长。"
                  : "\n▲" + std::string(i % 5 * 9, '-');
    lines += i % 2 ? ",\"s\"" : ",\"a\"";
  }
  return text + "\n" + lines + "]";
}

// Episodes of every shape the grouping meets: lines before the first
// heading, slugs and casts by card and by name, every block kind with older
// layouts among them, a line break left as CR, a heading "unheaded…" without
// text (and one whose id a heading before took), repeated and missing scene
// ids, fewer records than lines, none at all, records not in the written
// form (escapes, an unknown letter), an empty episode, and one long enough
// to be handed on in several pieces.
std::vector<Episode> episodes() {
  const auto big = long_episode();
  const auto cut = big.rfind("\n[");
  return {
      {"第1集 · 开端",
       "片头字\n院子\n张三：（低声）你来了\n[闪回]：旧日\n 快切\n特写：手。\n\n  "
       "\n客厅\r尾\n黑屏切一下",
       R"(["n",{"k":"h","sid":"scene-1","hf":1,"tm":"夜","ie":"内","cs":[1,"王五",2]},"s","f","t","a","n","a",{"k":"h","sid":"scene-2","cs":["李四"]},"t"])"},
      {"开端", "\n后门\n李四：走\n旧式\n后门\n张三\n序场\n",
       R"([{"k":"h","sid":"unheaded"},{"k":"h","sid":"scene-1"},"c","p",{"k":"h","sid":"scene-1","hf":1,"tm":"晨","ie":"内/外"},"d",{"k":"h","sid":"unheaded-2"},{"k":"h","sid":"unheaded-3"}])"},
      {"第三集", "无记录的行\n第二行", std::nullopt},
      {"", "", R"(["a"])"},
      {"少", "山门\n甲\n乙\n丙", R"([{"k":"h"},"s"])"},
      {"宽", "河边\n张三：好", R"([ {"k" : "h", "sid" : "scene-9", "hf" : 1}, "s" ])"},
      {"长", big.substr(0, cut), big.substr(cut + 1)},
      {"多", "甲\n乙\n", R"(["a",{"k":"h","sid":"s"},{"k":"h","sid":"t"},{"k":"h","sid":"u"}])"},
      {"再", "\n\n张（低声）三vo：（笑）好(停)\n",
       R"([{"k":"h","sid":"unheaded"},{"k":"h","sid":"unheaded"},"s",{"k":"h","sid":"unheaded-9","cs":[2,"无名"]}])"},
      {"义", "门\n李四（画外音）：话", R"([{"k":"h","sid":"a\"b","cs":["张\u4e09"]},"s"])"},
      {"错", "甲\n乙", R"(["h","x"])"},
  };
}

class DraftExport : public ::testing::Test {
 protected:
  testing::TempDir dir;
  db::Connection conn;
  std::int64_t draft = 0;
  std::vector<std::int64_t> ids;

  void SetUp() override {
    auto made = work::create_new_book_file(dir.path() / "剧.dirad", "剧", [](db::Connection& c) {
      return work::seed_first_draft(c, true);
    });
    ASSERT_TRUE(made) << made.error().debug();
    conn = std::move(made->conn);
    auto id = db::query_int64(conn, "SELECT id FROM drafts WHERE kind='script'");
    ASSERT_TRUE(id && *id);
    draft = **id;
    ASSERT_TRUE(conn.exec("DELETE FROM chapters"));
    ASSERT_TRUE(
        conn.exec("INSERT INTO entities(id, type, name) VALUES(1,'person','张三'),"
                  "(2,'person','李四'),(3,'place','客栈')"));
    int sort = 0;
    for (const auto& e : episodes()) {
      ASSERT_TRUE(db::execute(conn,
                              "INSERT INTO chapters (title, sort, content, draft_id, script_lines) "
                              "VALUES (?1, ?2, ?3, ?4, ?5)",
                              e.title, ++sort, e.content, draft, e.lines));
      ids.push_back(conn.last_insert_rowid());
    }
  }

  // The draft read episode by episode into scenes and rendered from them.
  std::string rendered_from_scenes(ScreenplayFormat format) {
    auto title = db::query_text(conn, "SELECT title FROM drafts WHERE id=?1", draft);
    EXPECT_TRUE(title && *title);
    NamesById names;
    auto cards = lore::load_entity_catalogue(conn);
    EXPECT_TRUE(cards);
    for (auto& card : *cards)
      if (card.type == "person") names.emplace(card.id, card.name);
    std::string out = draft_screenplay_head(format, **title, nullptr);
    std::uint64_t number = 0;
    for (auto id : ids) {
      auto episode = script::load_script_episode(conn, id, false);
      EXPECT_TRUE(episode) << episode.error().debug();
      append_draft_episode(out, format, ++number, episode->title, episode->scenes, names);
    }
    return out;
  }
};

TEST_F(DraftExport, WritesWhatTheScenesRenderInEveryFormat) {
  for (auto format :
       {ScreenplayFormat::Fountain, ScreenplayFormat::Txt, ScreenplayFormat::Markdown}) {
    std::vector<std::string> pieces;
    auto written =
        write_screenplay_export(conn, {std::nullopt, draft, format},
                                [&](std::string_view piece) -> std::expected<void, AppError> {
                                  pieces.emplace_back(piece);
                                  return {};
                                });
    ASSERT_TRUE(written) << written.error().debug();
    std::string joined;
    for (const auto& p : pieces) joined += p;
    const std::string want = rendered_from_scenes(format);
    EXPECT_GT(pieces.size(), 1u);
    ASSERT_EQ(joined.size(), want.size()) << static_cast<int>(format);
    EXPECT_TRUE(joined == want) << static_cast<int>(format);
    auto whole = build_screenplay_export(conn, {std::nullopt, draft, format});
    ASSERT_TRUE(whole);
    EXPECT_TRUE(*whole == want);
  }
}

TEST_F(DraftExport, FailsAsTheEpisodeReadFailsAndStopsAtASinkFailure) {
  ASSERT_TRUE(db::execute(conn,
                          "INSERT INTO script_adaptations(chapter_id, outline_json) "
                          "VALUES(?1, '{不是')",
                          ids[2]));
  const auto read = script::load_script_episode(conn, ids[2], false);
  ASSERT_FALSE(read);
  int handed = 0;
  auto written = write_screenplay_export(conn, {std::nullopt, draft, ScreenplayFormat::Txt},
                                         [&](std::string_view) -> std::expected<void, AppError> {
                                           ++handed;
                                           return {};
                                         });
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().text(), read.error().text());
  EXPECT_EQ(handed, 0);

  ASSERT_TRUE(db::execute(conn, "DELETE FROM script_adaptations"));
  written = write_screenplay_export(conn, {std::nullopt, draft, ScreenplayFormat::Txt},
                                    [&](std::string_view) -> std::expected<void, AppError> {
                                      return std::unexpected(AppError::script("满了"));
                                    });
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().text(), "满了");
}

std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Through the writer thread the file holds the pieces in order; a write that
// fails part way (the reader of a pipe gone after one byte) fails the export
// with the write's own error, leaves the target as it was and removes the
// temporary file.
TEST_F(DraftExport, QueuedWritesKeepTheOrderAndAFailedWriteLeavesTheTarget) {
  struct sigaction ignore {
  }, saved{};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &saved), 0);
  const auto want =
      build_screenplay_export(conn, {std::nullopt, draft, ScreenplayFormat::Fountain});
  ASSERT_TRUE(want);
  for (const bool fails : {false, true}) {
    const auto target = dir.path() / (fails ? "坏.fountain" : "好.fountain");
    { std::ofstream(target) << "旧"; }
    std::optional<platform::ReplacingFile> opened;
    std::thread reader;
    if (fails) {
      int ends[2];
      ASSERT_EQ(::pipe(ends), 0);
      const auto temp = dir.path() / "管.tmp";
      ASSERT_TRUE(platform::create_exclusive(temp, 0600));
      opened.emplace(platform::CreatedFile{platform::FileHandle(ends[1]), temp}, target);
      reader = std::thread([fd = ends[0]] {
        char one = 0;
        (void)::read(fd, &one, 1);
        ::close(fd);
      });
    } else {
      auto made = platform::open_export_target(target, platform::ExportFormat::Fountain);
      ASSERT_TRUE(made);
      opened.emplace(std::move(*made));
    }
    int handed = 0;
    std::expected<void, AppError> done;
    {
      platform::QueuedFile file(std::move(*opened));
      done = write_screenplay_export(conn, {std::nullopt, draft, ScreenplayFormat::Fountain},
                                     [&](std::string& piece) -> std::expected<void, AppError> {
                                       ++handed;
                                       if (auto w = file.take(piece); !w)
                                         return std::unexpected(AppError::io(w.error()));
                                       return {};
                                     });
      if (done)
        if (auto c = std::move(file).commit(); !c) done = std::unexpected(AppError::io(c.error()));
    }
    if (reader.joinable()) reader.join();
    EXPECT_GT(handed, 1);
    if (fails) {
      ASSERT_FALSE(done);
      EXPECT_EQ(done.error().text(),
                AppError::io(std::make_error_code(std::errc::broken_pipe)).text());
      EXPECT_EQ(file_text(target), "旧");
    } else {
      ASSERT_TRUE(done) << done.error().debug();
      EXPECT_TRUE(file_text(target) == *want);
    }
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      EXPECT_NE(e.path().extension(), ".tmp") << e.path();
  }
  ::sigaction(SIGPIPE, &saved, nullptr);
}

// A speech line as the scenes' reading of it (parse_speech_line) gives it
// in Fountain: the name with its voice, the notes, then the words.
std::string fountain_speech_from_parse(std::string_view line) {
  const auto speech = script::parse_speech_line(line);
  if (speech.name.empty()) return "!" + std::string(line) + "\n\n";
  std::string out = "@" + speech.name;
  if (speech.voice) out += *speech.voice == "VO" ? " (V.O.)" : " (O.S.)";
  out += '\n';
  for (const auto& note : speech.notes) out += "(" + note + ")\n";
  for (const auto& part : speech.parts)
    if (part.bracketed || !part.text.empty())
      out += part.bracketed ? "(" + part.text + ")\n" : part.text + "\n";
  return out + "\n";
}

// Fountain writes speech from views of the line: what it writes is what
// parse_speech_line reads, for voice marks in the name and in remarks (in
// any case, alone or ending a note), names a remark splits, no name, no
// colon, an ASCII colon, brackets left open and empty ones.
TEST(DraftExportSpeech, FountainWritesWhatTheSpeechReadingGives) {
  const char* lines[] = {"张三：你好",
                         "张三VO：你好",
                         "张三 os：（笑）好（停）吧",
                         "（画外音）张三：话",
                         "张（低声）三：话",
                         "张三（低声内心）：话",
                         "张三（内心独白）（Off）：话(轻)",
                         "李四(OS)：话",
                         "李四(Ov)vo ：话",
                         "（低声）：只有话",
                         "无冒号的一行",
                         "王:ascii 冒号",
                         "赵（未闭：话（也未闭",
                         "钱（  vo）：话",
                         "孙（Inner）：（）",
                         "周ＶＯ：全角",
                         "Ov：",
                         "吴（说 画外音 ）（ ）：甲（乙）丙(丁"};
  for (const char* line : lines) {
    script::Scene scene;
    scene.id = "unheaded";
    scene.blocks.push_back({script::BlockType::Speech, line, std::nullopt, std::nullopt});
    EXPECT_EQ(render_episode_screenplay(ScreenplayFormat::Fountain, "题", {scene}, 1, {}),
              "Title: 题\n\n" + fountain_speech_from_parse(line))
        << line;
  }
}

// The lean reader takes runs of bare letters several at a time: each
// record's kind and each heading's place are still what the full reader
// gives, wherever in a run a heading or an unknown letter stands.
TEST(DraftExportStoredKinds, AreTheKindsTheRecordsRead) {
  const std::string letters = "asndcpft";
  for (std::size_t length = 1; length <= 19; ++length)
    for (std::size_t odd = 0; odd <= length; ++odd)
      for (const char* oddity : {"\"h\"", "\"x\"", R"({"k":"h","sid":"s"})", "\"a\""}) {
        std::string column = "[";
        for (std::size_t i = 0; i < length; ++i) {
          if (i) column += ',';
          column += i == odd ? std::string(oddity) : "\"" + letters.substr(i % 8, 1) + "\"";
        }
        column += ']';
        std::vector<script::LineKind> kinds;
        const auto lean = script::read_stored_headings(column, &kinds);
        const auto whole = script::parse_script_lines(column);
        ASSERT_EQ(lean.has_value(), whole.has_value()) << column;
        if (!whole) continue;
        ASSERT_EQ(lean->count, whole->size()) << column;
        std::vector<script::LineKind> want;
        std::vector<std::size_t> heads, got_heads;
        for (std::size_t i = 0; i < whole->size(); ++i) {
          want.push_back((*whole)[i].k);
          if ((*whole)[i].k == script::LineKind::Heading) heads.push_back(i);
        }
        for (const auto& h : lean->headings) got_heads.push_back(h.line);
        EXPECT_EQ(kinds, want) << column;
        EXPECT_EQ(got_heads, heads) << column;
      }
}

// The episode list's lean reading of the same rows names the same scenes.
TEST_F(DraftExport, TheStoredHeadingsListTheScenesTheRecordsDo) {
  for (const auto& e : episodes()) {
    const std::optional<std::string_view> stored =
        e.lines ? std::optional<std::string_view>(*e.lines) : std::nullopt;
    const auto lean = chapters::list_stored_script_scenes(e.content, stored);
    const auto whole =
        chapters::list_script_scenes(e.content, chapters::script_lines_in_step(e.content, stored));
    ASSERT_EQ(lean.size(), whole.size()) << e.title;
    for (std::size_t i = 0; i < lean.size(); ++i) {
      EXPECT_EQ(lean[i].id, whole[i].id) << e.title << " " << i;
      EXPECT_EQ(lean[i].title, whole[i].title) << e.title << " " << i;
    }
  }
}

}  // namespace
}  // namespace draft_export_test
}  // namespace quillstead::screenplay
