/*
 * Checks the per-line records kept beside a script's text: reading and writing their JSON, fitting
 * them to the lines of the text, and comparing them. A record is either a bare kind letter or an
 * object with more members. Reading has a short way for the written form and a whole-document way
 * for the rest, and much of the code compares the two. The second half repeats that comparison on
 * rows stored in a database, then follows the records through sync_script_lines into the scenes of
 * a loaded episode.
 */
#include "script/script_line.h"

#include <gtest/gtest.h>

#include <string>

#include "json/parse.h"
#include "script/conversion_undo.h"
#include "script/scene_blocks.h"
#include "support/fixture_book.h"

namespace quillstead::script {
namespace {

TEST(ScriptLines, ReadAndWriteKeepTheFixedKeyOrder) {
  // The unknown member zz and the null e are dropped on reading, so they are not written back. The
  // second record stays an object even though the kind is all it has left.
  const auto lines = parse_script_lines(
      R"(["a",{"cs":[3,"路人"],"k":"h","sid":"s1","hf":1,"tm":"日","ie":"内","src":[1,9]},{"k":"a","e":null,"zz":5}])");
  ASSERT_TRUE(lines) << lines.error();
  EXPECT_EQ(
      write_script_lines(*lines),
      R"(["a",{"k":"h","sid":"s1","src":[1,9],"hf":1,"tm":"日","ie":"内","cs":[3,"路人"]},{"k":"a"}])");
}

TEST(ScriptLines, RefuseMalformedEntries) {
  // Among these, 256 does not fit m, whose largest accepted value is 255, and a repeated key is
  // refused instead of letting one value win. Text after the closing bracket spoils the whole
  // column.
  for (const char* bad :
       {R"([{"k":"a","src":[1]}])", R"([{"k":"a","src":[-1,2]}])", R"([{"k":"a","m":256}])",
        R"([{"k":"x"}])", R"(["z"])", R"([{"k":"a","k":"h"}])", R"([{"k":"h","cs":[true]}])",
        R"({"k":"a"})", "[\"a\"] x"}) {
    EXPECT_FALSE(parse_script_lines(bad)) << bad;
  }
}

// The column as written is read on a short way; a space after "[" takes the
// whole-document reading, and both must answer alike, refusals included.
TEST(ScriptLines, TheWrittenFormReadsAsTheWholeDocumentDoes) {
  for (std::string text :
       {R"([])", R"(["a"])", R"(["a","s","h","t"])",
        R"(["a",{"k":"h","sid":"s}\"],{","cs":[1,"甲"]},"s",{"k":"a","zz":{"x":[1,{"y":2}]}}])",
        R"(["a",])", R"(["a""s"])", R"(["a"]])", R"(["ab"])", R"(["\u0061"])",
        R"(["a",{"k":"a","k":"h"}])", R"(["a",{"k":"a"])", R"([{"k":"a"]])", R"(["a",{"k":"x"}])",
        R"(["a",{"k":"h","cs":[true]}])", R"(["a",{"k":"h","e":1.5}])", R"(["a",{)"}) {
    const auto fast = parse_script_lines(text);
    // Replaces the opening bracket with a bracket and a space, which leaves the JSON's meaning
    // alone but rules out the short way. The text must begin with "[" for this to hold.
    const auto whole = parse_script_lines("[ " + text.substr(1));
    ASSERT_EQ(fast.has_value(), whole.has_value()) << text;
    if (fast) {
      // For text that is not valid JSON the reference is the strict parser's message on the
      // unchanged text, since the other reading was given one byte more. When the JSON is valid
      // but a record is not, both readings must give the same message.
      EXPECT_EQ(*fast, *whole) << text;
    } else if (auto read = json::parse_strict(text); !read) {
      EXPECT_EQ(fast.error(), read.error()) << "the whole text's own refusal: " << text;
    } else {
      EXPECT_EQ(fast.error(), whole.error()) << text;
    }
  }
  // The outer array and the object take two levels, so 510 nested arrays reach 512 and pass, while
  // 511 reach 513 and fail. The nesting sits in an unknown member, so depth counts even where the
  // value is thrown away.
  for (std::size_t levels : {509u, 510u, 511u}) {
    const auto deep = std::string(R"(["a",{"k":"a","z":)") + std::string(levels, '[') +
                      std::string(levels, ']') + "}]";
    const auto fast = parse_script_lines(deep);
    EXPECT_EQ(fast.has_value(), parse_script_lines("[ " + deep.substr(1)).has_value()) << levels;
    EXPECT_EQ(fast.has_value(), levels < 511) << "at most 512 levels in all";
  }
}

TEST(SyncScriptLines, PadsCutsAndGivesHeadingsUniqueIds) {
  // Empty text still has one line, and so does the part after a final line break. A missing record
  // is filled with a bare action, and records beyond the last line are cut.
  EXPECT_EQ(write_script_lines(sync_script_lines("", {})), R"(["a"])");
  EXPECT_EQ(sync_script_lines("x\n", {ScriptLine::bare(LineKind::Speech)}).size(), 2u);
  EXPECT_EQ(sync_script_lines("1\n2\n3", std::vector(5, ScriptLine::bare(LineKind::Plain))).size(),
            3u);

  ScriptLine first = ScriptLine::object(LineKind::Heading);
  first.sid = "line-2";
  std::vector<ScriptLine> lines = {first, ScriptLine::bare(LineKind::Heading),
                                   ScriptLine::bare(LineKind::Heading)};
  lines = sync_script_lines("a\nb\nc", lines);
  EXPECT_EQ(lines[0].sid, "line-2");
  EXPECT_EQ(lines[1].sid, "line-2-");
  EXPECT_EQ(lines[2].sid, "line-3");

  ScriptLine dup = ScriptLine::object(LineKind::Heading);
  dup.sid = "s";
  // When two headings share an id the first keeps it, and the second is renamed from its line.
  // Otherwise the two scenes could not be told apart by id.
  auto twice = sync_script_lines("a\nb", {dup, dup});
  EXPECT_EQ(twice[0].sid, "s");
  EXPECT_EQ(twice[1].sid, "line-2");
}

TEST(ScriptLinesEqual, AbsentAndEmptyDiffer) {
  ScriptLine with_empty = ScriptLine::object(LineKind::Heading);
  // An empty cast list is a value of its own, distinct from no list. The checks below treat
  // differing lengths as unequal too, and a bare record as unequal to an object of the same kind.
  with_empty.cs.emplace();
  ScriptLine without = ScriptLine::object(LineKind::Heading);
  EXPECT_FALSE(script_lines_equal({with_empty}, {without}));
  EXPECT_FALSE(script_lines_equal({without}, {without, without}));
  EXPECT_FALSE(script_lines_equal({ScriptLine::bare(LineKind::Action)},
                                  {ScriptLine::object(LineKind::Action)}));
  EXPECT_TRUE(script_lines_equal({with_empty}, {with_empty}));
}

}  // namespace
}  // namespace quillstead::script

// The stored line records read on the short way against the whole-document
// reading, on a real file of episodes in the written form, in older or
// hand-made forms and unreadable; the episodes' scenes must agree too.
namespace quillstead::script {
namespace stored_lines_testing {
namespace {

class StoredLines : public testing::FixtureBook {
 protected:
  StoredLines() : FixtureBook("剧.dirad", "剧", true) {}
};

// Records with every member the writer writes, in varied values.
std::vector<ScriptLine> varied_records() {
  std::vector<ScriptLine> out;
  auto h = ScriptLine::object(LineKind::Heading);
  h.sid = "scene-1";
  h.e = -7;
  // Eighteen digits still go the short way. The nineteen-digit e among the episodes below has to
  // be read whole.
  h.src = std::pair<std::uint64_t, std::uint64_t>{0, 999999999999999999};
  h.ph = "哈希";
  h.m = 1;
  h.hf = 1;
  h.tm = "夜";
  h.ie = "内/外";
  h.cs = std::vector<CastRef>{std::int64_t{3}, std::string("无名氏"), std::int64_t{-2}};
  out.push_back(h);
  out.push_back(ScriptLine::bare(LineKind::Speech));
  auto acted = ScriptLine::object(LineKind::Action);
  acted.e = 12;
  acted.src = std::pair<std::uint64_t, std::uint64_t>{4, 9};
  out.push_back(acted);
  auto empty_cast = ScriptLine::object(LineKind::Heading);
  // The empty id and empty cast must come back as present but empty, not as absent. The m of 255
  // is the largest that reads back.
  empty_cast.sid = "";
  empty_cast.cs = std::vector<CastRef>{};
  empty_cast.m = 255;
  out.push_back(empty_cast);
  out.push_back(ScriptLine::object(LineKind::Flash));
  for (auto kind : {LineKind::Plain, LineKind::Cue, LineKind::Parenthetical, LineKind::Dialogue,
                    LineKind::Transition})
    out.push_back(ScriptLine::bare(kind));
  return out;
}

TEST_F(StoredLines, TheShortReadingGivesWhatTheWholeDocumentGives) {
  const auto written = write_script_lines(varied_records());
  struct Episode {
    std::string content;
    std::string lines;
    bool lean;  // read on the short way
  };
  // The first text has ten lines for the ten varied records, so fitting them neither pads nor
  // cuts. Most of the rows marked false hold valid JSON that the short way declines, for instance
  // for a space, an escape, an unknown member or a fraction; some of them the whole reading
  // refuses as well.
  const Episode episodes[] = {
      {"山门外\n甲：走\n他来\n\n闪回\n一\n二\n三\n四\n五", written, true},
      // Members in another order, written nulls, more records than lines.
      {"城\n门", R"([{"sid":"w","k":"h","e":null,"src":null,"cs":null,"hf":null},"a","s"])", true},
      {"", "[]", true},
      // Older or hand-made forms, read whole.
      {"城\n门", R"([ "a", {"k": "h", "sid": "w"} ])", false},
      {"城\n门", R"(["a",{"k":"h","sid":"s\u4e00","hf":1}])", false},
      {"城\n门", R"([{"k":"h","sid":"o","old":1},"h"])", false},
      {"城\n门", R"([{"k":"a","e":1234567890123456789}])", false},
      {"城\n门", R"([{"k":"h","sid":"x","cs":[1,"甲",true]}])", false},
      {"城\n门", R"([{"k":"h","sid":"a","sid":"b"}])", false},
      {"城\n门", R"([{"k":"h","sid":"a","m":256}])", false},
      {"城\n门", R"([{"k":"h","hf":1.0}])", false},
      {"城\n门", R"([{"k":"h","src":[-1,2]}])", false},
  };
  // The chapters inserted below need a script draft to belong to, so the test stops here if the
  // book has none.
  auto draft = db::query_int64(conn, "SELECT id FROM drafts WHERE kind = 'script'");
  ASSERT_TRUE(draft && *draft);
  std::vector<std::int64_t> ids;
  for (const auto& e : episodes) {
    ASSERT_TRUE(db::execute(conn,
                            "INSERT INTO chapters (title, sort, content, draft_id, script_lines) "
                            "VALUES ('集', ?1, ?2, ?3, ?4)",
                            static_cast<std::int64_t>(100 + ids.size()), e.content, **draft,
                            e.lines));
    // Ids are kept in the order of the table, so the same index finds both a row and the episode
    // it came from.
    ids.push_back(conn.last_insert_rowid());
  }
  EXPECT_EQ(read_stored_lines(written), varied_records());
  std::size_t lean = 0, scenes = 0;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    SCOPED_TRACE(episodes[i].lines);
    auto stored = db::query_text(conn, "SELECT script_lines FROM chapters WHERE id = ?1", ids[i]);
    ASSERT_TRUE(stored && *stored);
    const std::string& text = **stored;
    const auto whole = parse_script_lines("[ " + text.substr(1));
    const auto short_way = read_stored_lines(text);
    // An empty result from read_stored_lines means that the short way declined the text, not that
    // the column is bad; parse_script_lines then has to give the answer.
    ASSERT_EQ(short_way.has_value(), episodes[i].lean);
    if (short_way) {
      ASSERT_TRUE(whole) << whole.error();
      EXPECT_EQ(*short_way, *whole);
      ++lean;
    }
    const auto read = parse_script_lines(text);
    ASSERT_EQ(read.has_value(), whole.has_value());
    if (read) {
      EXPECT_EQ(*read, *whole);
    }
    auto episode = load_script_episode(conn, ids[i], false);
    ASSERT_TRUE(episode) << episode.error().debug();
    const std::string& content = episodes[i].content;
    // Records that cannot be read count as none at all, so an episode with a refused column still
    // loads, with every line a bare action.
    EXPECT_EQ(episode->scenes,
              script_scene_blocks(
                  content, sync_script_lines(content, whole ? *whole : std::vector<ScriptLine>{})));
    scenes += episode->scenes.size();
  }
  // These totals keep the loop from passing on nothing: three rows must really have used the short
  // way, and the compared scene lists must not all be empty.
  EXPECT_EQ(lean, 3u);
  EXPECT_GE(scenes, 10u);
}

}  // namespace
}  // namespace stored_lines_testing
}  // namespace quillstead::script
