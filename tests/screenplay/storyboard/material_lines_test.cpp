// The material's speech lines and scene fingerprints over awkward texts:
// each line read as the speech parser reads it, each fingerprint that of
// the scene's compact JSON text, on a real screenplay book.
#include <gtest/gtest.h>

#include "json/writer.h"
#include "screenplay/storyboard/material.h"
#include "script/conversion_undo.h"
#include "script/heading.h"
#include "script/speech.h"
#include "script/text_helpers.h"
#include "support/fixture_book.h"
#include "support/script_text.h"
#include "text/hash.h"

namespace quillstead::screenplay::storyboard {
namespace material_lines_test {
namespace {

// What the material makes of a speech line, read through the full parser.
std::optional<Line> parsed_line(std::string_view raw, const NameResolver& names) {
  // Builds the expected line from the general parser, step by step, as a yardstick for the
  // material's own reading. No value means that the line must make no block.
  const std::string_view trimmed = text::trim_white(raw);
  if (trimmed.empty()) return std::nullopt;
  auto parsed = script::parse_speech_line(trimmed);
  if (text::is_blank(parsed.name)) return std::nullopt;
  Line line;
  const std::string_view name = text::trim_white(parsed.name);
  // The lookup uses the trimmed name: an alias such as 阿照 gives its card's name, and a name
  // without a card is kept as written.
  const auto known = names.canonical.find(name);
  line.speaker = known != names.canonical.end() ? known->second : std::string(name);
  // The notes beside the name come first, then the bracketed remarks in the order they are spoken:
  // "赵六(小声)：a(b)c（d）e" gives the text "ace" and the cue "小声，b，d".
  std::vector<std::string> cues = parsed.notes;
  std::string spoken;
  for (const auto& part : parsed.parts) {
    if (part.bracketed)
      cues.push_back(part.text);
    else
      spoken += part.text;
  }
  line.text = std::string(text::trim_white(spoken));
  // The separator depends on the position, not on whether a cue is empty, so the two empty remarks
  // of 孙八 give "，".
  for (std::size_t i = 0; i < cues.size(); ++i) line.cue += (i ? "，" : "") + cues[i];
  line.voice = parsed.voice;
  return line;
}

// These words go into the hashed text, so changing one changes every expected fingerprint with a
// block of that type. Action leaves the switch and shares the final return.
std::string_view type_word(script::BlockType t) {
  switch (t) {
    case script::BlockType::Plain:
      return "plain";
    case script::BlockType::Speech:
      return "speech";
    case script::BlockType::Flash:
      return "flash";
    case script::BlockType::Transition:
      return "transition";
    case script::BlockType::Action:
      break;
  }
  return "action";
}

// [heading, slug, cast, [[type, text, entityId], …]] written whole.
std::string whole_fingerprint(const script::Scene& scene) {
  // Writes the scene's JSON in one go and hashes it, to be held against the material's scene_hash.
  // The order of the items is part of the hash.
  json::TextWriter out;
  out.begin_array();
  out.string(scene.heading);
  // Stays empty for a scene without a slug, and the slug writer is then handed the empty value, so
  // the item is not simply skipped here.
  std::optional<std::pair<std::string, std::string>> slug;
  if (scene.slug) slug.emplace(scene.slug->time, scene.slug->place);
  script::write_scene_slug(out, slug);
  script::write_cast_refs(out, scene.cast);
  out.begin_array();
  for (const auto& b : scene.blocks) {
    out.begin_array();
    out.string(type_word(b.type));
    out.string(b.text);
    // A missing id is written as null, so each block keeps its three items.
    if (b.entity_id)
      out.integer(*b.entity_id);
    else
      out.null();
    out.end_array();
  }
  out.end_array();
  out.end_array();
  return text::text_fingerprint(out.text());
}

// Quote and backslash need escaping in JSON, and 700 repeats make the line long. It must be
// defined before kSpeech, which copies it while the file's globals are set up in order.
const std::string kLong = "张三：" + testing::repeat_text("很长很长的一段话（停顿）\"\\", 700);

// The order matters: TheLinesHoldWhatTheyAreMadeOf finds its lines by position. Add new ones at
// the end and raise the count there.
const std::vector<std::string> kSpeech = {
    "林照（低声）：走吧！",
    "林照：走吧！\r",
    "",
    "   ",
    "\t \r",
    "𠀀𠁀（😀）：𝄞音符（笑）继续😀",
    "王\"五\\（\x01备注）：他说\"走\"\\\t了\x1f",
    "李四（OS）：谁？",
    "李四 vo：想",
    "阿照（内心独白 低声）：嗯",
    "（画外音）：无名",
    "无冒号的一行",
    "赵六(小声)：a(b)c（d）e",
    "钱七（未闭：合",
    "孙八：（）空括号（）",
    "周九：  前后空白  ",
    "一二三四五六七八九十一二三四五六七:冒号太远",
    "吴十（VO）（轻）os：（叹）",
    kLong,
};

// Writes a chapter whose text lines and records are built side by side, then reads it back through
// both the material and the script loader.
class MaterialLinesBook : public testing::FixtureBook {
 protected:
  MaterialLinesBook() : FixtureBook("剧.dirad", "剧", true) {}

  // One headed scene of the speech lines; `crlf` ends each line with CR LF;
  // a second scene's heading ends the text, with no line break after it.
  void write_episode(const std::vector<std::string>& speech, bool crlf) {
    // The result holds an optional: the first check is that the query worked, the second that it
    // found a value. The same goes for min(id) below, which is NULL when no row matches.
    auto draft = db::query_int64(conn, "SELECT id FROM drafts WHERE kind='script'");
    ASSERT_TRUE(draft && *draft);
    draft_id = **draft;
    auto chapter =
        db::query_int64(conn, "SELECT min(id) FROM chapters WHERE draft_id=?1", draft_id);
    ASSERT_TRUE(chapter && *chapter);
    chapter_id = **chapter;
    const std::string end = crlf ? "\r\n" : "\n";
    // Each line of text needs its record. For the 19 speech lines there are 21 of both, counting
    // the two headings.
    std::string text = "客栈" + end;
    auto heading = script::ScriptLine::object(script::LineKind::Heading);
    heading.sid = "s1";
    heading.hf = 1;
    heading.tm = "夜";
    heading.ie = "内";
    // One cast member by card id and one by name, the name with a quote in it, so the fingerprint
    // covers both forms and the escaping.
    heading.cs = std::vector<script::CastRef>{std::int64_t{4}, std::string("无名\"氏")};
    std::vector<script::ScriptLine> records = {heading};
    for (const auto& line : speech) {
      text += line + end;
      records.push_back(script::ScriptLine::bare(script::LineKind::Speech));
    }
    text += "城门";
    auto last = script::ScriptLine::object(script::LineKind::Heading);
    last.sid = "s2";
    records.push_back(last);
    // Text and records are bound as parameters, so their quotes and control characters need no
    // escaping in the SQL.
    ASSERT_TRUE(
        db::execute(conn,
                    "UPDATE chapters SET title='第1集 \"雨\\夜\"', content=?1, script_lines=?2 "
                    "WHERE id=?3",
                    text, script::write_script_lines(records), chapter_id));
  }

  void check(const std::vector<std::string>& speech, bool crlf) {
    write_episode(speech, crlf);
    auto m = load_episode_material(conn, draft_id, chapter_id);
    ASSERT_TRUE(m) << m.error().debug();
    auto episode = script::load_script_episode(conn, chapter_id, false);
    ASSERT_TRUE(episode) << episode.error().debug();
    ASSERT_EQ(m->scenes.size(), 2u);
    ASSERT_EQ(episode->scenes.size(), 2u);
    EXPECT_EQ(m->source_hash, "card-fields-v1:" + text::text_fingerprint(serialize_episode_material(
                                                      m->label, m->scenes)));
    // The headings, slugs and cast differ between the two scenes, so both fingerprints are
    // checked.
    for (std::size_t s = 0; s < 2; ++s)
      EXPECT_EQ(m->scenes[s].scene_hash, whole_fingerprint(episode->scenes[s])) << s;
    EXPECT_TRUE(m->scenes[1].blocks.empty());
    const auto& blocks = m->scenes[0].blocks;
    const auto& lines = episode->scenes[0].blocks;
    // `i` walks all script lines and `at` only the material's blocks; `at` moves on when a line is
    // expected to have made a block.
    std::size_t at = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const auto want = parsed_line(lines[i].text, m->names);
      if (!want) {
        // Block numbers count from 1 and keep their gaps. The empty line at index 2 would be
        // number 3, but after the first two blocks the next one is number 6.
        EXPECT_TRUE(at == blocks.size() || blocks[at].number != i + 1) << i;
        continue;
      }
      ASSERT_LT(at, blocks.size()) << i;
      EXPECT_EQ(blocks[at].number, i + 1);
      EXPECT_EQ(blocks[at].kind, BlockKind::Speech) << i;
      EXPECT_EQ(blocks[at].line, want) << i << ": " << lines[i].text;
      ++at;
    }
    // Catches blocks left over after the last expected one.
    EXPECT_EQ(at, blocks.size());
  }

  std::int64_t draft_id = 0;
  std::int64_t chapter_id = 0;
};

// Card 4 is the one the heading's cast refers to, and its alias is used by one of the speech
// lines. The second check overwrites the same chapter with CR LF line ends.
TEST_F(MaterialLinesBook, SpeechLinesReadAsTheParserReadsThem) {
  ASSERT_TRUE(conn.exec("INSERT INTO entities(id,type,name) VALUES(4,'person','林照')"));
  ASSERT_TRUE(conn.exec("INSERT INTO entity_aliases(entity_id,alias) VALUES(4,'阿照')"));
  check(kSpeech, false);
  check(kSpeech, true);
}

// Spells the results out by hand. The comparison with the parser alone would still pass if both
// readings went wrong in the same way.
TEST_F(MaterialLinesBook, TheLinesHoldWhatTheyAreMadeOf) {
  ASSERT_TRUE(conn.exec("INSERT INTO entities(id,type,name) VALUES(4,'person','林照')"));
  ASSERT_TRUE(conn.exec("INSERT INTO entity_aliases(entity_id,alias) VALUES(4,'阿照')"));
  write_episode(kSpeech, true);
  auto m = load_episode_material(conn, draft_id, chapter_id);
  ASSERT_TRUE(m) << m.error().debug();
  std::vector<Line> got;
  for (const auto& b : m->scenes[0].blocks)
    if (b.line) got.push_back(*b.line);
  // Of the 19 lines, three are blank and one has no name. The positions in `got` shift
  // accordingly: got[2] is the sixth line of kSpeech.
  ASSERT_EQ(got.size(), 15u) << "the empty, blank and nameless lines make no block";
  EXPECT_EQ(got[0], (Line{"林照", "走吧！", "低声", std::nullopt}));
  EXPECT_EQ(got[1], (Line{"林照", "走吧！", "", std::nullopt})) << "the CR is white space";
  EXPECT_EQ(got[2], (Line{"𠀀𠁀", "𝄞音符继续😀", "😀，笑", std::nullopt}));
  EXPECT_EQ(got[3], (Line{"王\"五\\", "他说\"走\"\\\t了\x1f", "\x01备注", std::nullopt}))
      << "control characters are no white space";
  EXPECT_EQ(got[4], (Line{"李四", "谁？", "", std::string("OS")}));
  EXPECT_EQ(got[5], (Line{"李四", "想", "", std::string("VO")}));
  EXPECT_EQ(got[6], (Line{"林照", "嗯", "内心独白 低声", std::nullopt}))
      << "an alias is read as its card's name";
  EXPECT_EQ(got[7], (Line{"无冒号的一行", "", "", std::nullopt}));
  EXPECT_EQ(got[8], (Line{"赵六", "ace", "小声，b，d", std::nullopt}));
  EXPECT_EQ(got[10], (Line{"孙八", "空括号", "，", std::nullopt})) << "empty remarks still count";
  EXPECT_EQ(got[11], (Line{"周九", "前后空白", "", std::nullopt}));
  // The first voice mark, VO, is the one kept; neither it nor the later os turns up in the cue.
  EXPECT_EQ(got[13], (Line{"吴十", "", "轻，叹", std::string("VO")}));
  EXPECT_EQ(got[14].speaker, "张三");
  EXPECT_EQ(got[14].text, testing::repeat_text("很长很长的一段话\"\\", 700));
  // 700 remarks of 6 bytes and 699 separators of 3 bytes make 4200 + 2097 = 6297 bytes.
  EXPECT_EQ(got[14].cue.size(), 700 * std::string_view("停顿").size() + 699 * 3);
}

}  // namespace
}  // namespace material_lines_test
}  // namespace quillstead::screenplay::storyboard
