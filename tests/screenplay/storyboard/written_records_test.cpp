// The stored scene results of a real book read two ways: straight from the
// bytes the writer writes, and through the full JSON reader. Wherever the
// short way answers, both answers are the same; where it declines, the
// reader's own answer (or refusal) stands.
#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>

#include "json/parse.h"
#include "screenplay/storyboard/records.h"
#include "screenplay/storyboard/store.h"
#include "support/fixture_book.h"

namespace quillstead::screenplay::storyboard {
namespace written_records_test {
namespace {

using Rng = std::mt19937;

// Texts that need every escape the writer writes, and every length of
// UTF-8 sequence.
std::string varied_text(Rng& r) {
  static const std::string_view kParts[] = {"烛火",   "\"引\"",   "反\\斜", "换\n行", "\t",
                                            "\r\b\f", "\x01\x1f", "😀",      "ä",      "A|B",
                                            "/",      "",         " ",      "ｘ"};
  std::string out;
  // Draws 0 to 4 pieces, so a text can be empty, and because pieces repeat and join freely an
  // escaped character can stand first, last or next to a multi-byte one.
  for (auto n = r() % 5; n > 0; --n) out += kParts[r() % std::size(kParts)];
  return out;
}

// Gives the smallest value of T in one draw of six, the largest in another and the usual value
// otherwise. For unsigned types the smallest is simply 0. The usual value is worked out before
// this function draws, so it uses up its own random number even when it is then dropped.
template <class T>
T extreme(Rng& r, T usual) {
  switch (r() % 6) {
    case 0:
      return std::numeric_limits<T>::min();
    case 1:
      return std::numeric_limits<T>::max();
    default:
      return usual;
  }
}

// Fills a clip from the shared generator. Adding, removing or reordering a draw shifts what each
// later field and clip receives, so the generated rows change even though the seed stays the same.
Clip varied_clip(Rng& r) {
  Clip c;
  for (std::string* s :
       {&c.shot, &c.start, &c.picture, &c.action, &c.camera, &c.end, &c.link, &c.sound})
    *s = varied_text(r);
  // The cast comes before the subtraction to keep it signed: a remainder of 0 to 8 becomes -2 to
  // 6, so negative seconds are covered besides the two limits.
  c.seconds = extreme<std::int32_t>(r, static_cast<std::int32_t>(r() % 9) - 2);
  for (auto n = r() % 3; n > 0; --n)
    c.shots.push_back(
        {extreme<std::int32_t>(r, 3), varied_text(r), varied_text(r), varied_text(r)});
  for (auto n = r() % 3; n > 0; --n) c.people.push_back(varied_text(r));
  for (auto n = r() % 3; n > 0; --n) c.blocks.push_back(extreme<std::uint64_t>(r, r() % 40));
  for (auto n = r() % 3; n > 0; --n) {
    // The braces make the draws run from left to right; the third text is empty at least half of
    // the time.
    Line l{varied_text(r), varied_text(r), r() % 2 ? varied_text(r) : "", std::nullopt};
    // Absent and present but empty are different states of the voice, and both can come up: half
    // of the lines have none, and one third of the rest take a varied text that may be empty.
    if (r() % 2) l.voice = r() % 3 ? "OS" : varied_text(r);
    c.lines.push_back(std::move(l));
  }
  for (auto n = r() % 3; n > 0; --n) c.caption_cues.push_back({r() % 9, varied_text(r)});
  // One clip in four is left without a hook. The others take the enum values 0, 1 or 2, so a hook
  // with a higher value is not drawn until the remainder is widened.
  if (r() % 4) c.hook = static_cast<ClipHook>(r() % 3);
  c.memory = r() % 2;
  for (auto n = r() % 2; n > 0; --n) c.warnings.push_back(varied_text(r));
  return c;
}

SceneResult varied_scene(Rng& r) {
  SceneResult s;
  s.heading = varied_text(r);
  for (auto n = r() % 3; n > 0; --n) {
    Person p{varied_text(r), std::nullopt, varied_text(r), varied_text(r), varied_text(r)};
    // The usual ids run from -5 to 3, so zero and negative ids are written and read back as well
    // as the 64-bit limits.
    if (r() % 2) p.entity_id = extreme<std::int64_t>(r, -5 + static_cast<std::int64_t>(r() % 9));
    s.people.push_back(std::move(p));
  }
  s.location_hint = varied_text(r);
  // Mostly 0 to 3 clips; one draw in five adds 21, which gives long lists of 21 to 24.
  for (auto n = r() % 4 + (r() % 5 == 0 ? 21 : 0); n > 0; --n) s.clips.push_back(varied_clip(r));
  s.omitted_lines = extreme<std::uint64_t>(r, r() % 3);
  s.omitted_actions = r() % 3;
  for (auto n = r() % 2; n > 0; --n) s.warnings.push_back(varied_text(r));
  return s;
}

// A stored text in the writer's form, with pieces of it replaced.
using Edits = std::initializer_list<std::pair<std::string_view, std::string_view>>;
// Builds one small scene through the real writer and then swaps text in its bytes, so each odd
// case differs from the written form only where its edits say. The edits are views that live for
// the length of the call and must not be kept.
std::string written(Edits edits = {}) {
  SceneResult s{"客栈", {{"林照", 4, "", "", ""}}, "", {}, 0, 0, {}};
  Clip c;
  c.lines = {{"林照", "走", "", std::nullopt}};
  s.clips = {c};
  std::string text = scene_result_json(s);
  for (const auto& [from, to] : edits) {
    // Only the first match is replaced, and later edits search the text already changed. A pattern
    // that is not found fails the test; otherwise a change in the writer's format would leave a
    // case quietly testing the unedited text.
    auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
  }
  return text;
}

class WrittenSceneResults : public testing::FixtureBook {
 protected:
  WrittenSceneResults() : FixtureBook("剧.dirad", "剧", true) {}
  void SetUp() override {
    // min() over an empty table still returns a row, holding NULL, so both the query and the value
    // inside it are checked.
    auto id = db::query_int64(conn, "SELECT min(id) FROM chapters");
    ASSERT_TRUE(id && *id);
    chapter = **id;
  }
  // Inserts the text as it is, past save_scene_result, because most of the odd cases are texts the
  // writer would not produce. A failed insert only leaves this helper; the row count checked after
  // loading stops the test.
  void store_text(const std::string& scene, const std::string& text) {
    ASSERT_TRUE(db::execute(conn,
                            "INSERT INTO script_storyboards "
                            "(chapter_id, scene_id, scene_hash, clips_json, created_at) "
                            "VALUES (?1, ?2, 'h', ?3, 'now')",
                            chapter, scene, text));
  }
  std::int64_t chapter = 0;
};

TEST_F(WrittenSceneResults, TheShortReadingAgreesWithTheFullReaderOnEveryStoredRow) {
  // A fixed seed lets a failing row be produced again by running the same build.
  Rng r(20270101);
  std::size_t stored = 0;
  // One transaction around the 150 saves spares a commit for each row.
  testing::exec_ok(conn, "BEGIN");
  for (int i = 0; i < 150; ++i) {
    SceneMaterial m;
    m.id = "w" + std::to_string(i);
    m.scene_hash = "h";
    ASSERT_TRUE(save_scene_result(conn, chapter, m, varied_scene(r)));
    ++stored;
  }
  testing::exec_ok(conn, "COMMIT");
  // short_reads speaks for the short way alone. False does not mean that the text is invalid:
  // white space around the object is legal JSON, and the loop over the rows only asks that the
  // general reader gives the full reader's result.
  const struct {
    std::string_view name;
    std::string text;
    bool short_reads;  // the short way answers it
  } odd[] = {
      {"as written", written(), true},
      {"white space around", " " + written() + "\n", false},
      {"another key order",
       written({{R"("heading":"客栈",)", ""},
                {R"(,"warnings":[]})", R"(,"warnings":[],"heading":"")"}}),
       false},
      {"an unknown key", written({{R"({"heading")", R"({"x":1,"heading")"}}), false},
      {"a repeated key", written({{R"({"heading":"客栈")", R"({"heading":"a","heading":"b")"}}),
       false},
      {"the positional form", R"(["客栈",[],"",[],0,0,[]])", false},
      {"an escaped ASCII letter", written({{"客栈", R"(\u0041\/)"}}), true},
      {"an escaped Chinese character", written({{"客栈", R"(\u5ba2)"}}), false},
      {"an escaped surrogate pair", written({{"客栈", R"(\ud83d\ude00)"}}), false},
      {"a lone surrogate", written({{"客栈", R"(\ud83d)"}}), false},
      {"an unknown escape", written({{"客栈", R"(\q)"}}), false},
      {"a raw line feed", written({{"客栈", "\n"}}), false},
      {"an overlong sequence", written({{"客栈", "\xC0\xAF"}}), false},
      {"an encoded surrogate", written({{"客栈", "\xED\xA0\x80"}}), false},
      {"past U+10FFFF", written({{"客栈", "\xF4\x90\x80\x80"}}), false},
      {"a cut sequence", written({{"客栈", "\xE5\xAE"}}), false},
      {"a fraction", written({{R"("seconds":0)", R"("seconds":0.0)"}}), false},
      {"an exponent", written({{R"("entityId":4)", R"("entityId":4e0)"}}), false},
      {"a leading zero", written({{R"("seconds":0)", R"("seconds":00)"}}), false},
      {"minus zero", written({{R"("seconds":0)", R"("seconds":-0)"}}), true},
      {"past 32 bits", written({{R"("seconds":0)", R"("seconds":2147483648)"}}), false},
      {"below 32 bits", written({{R"("seconds":0)", R"("seconds":-2147483649)"}}), false},
      {"a negative count", written({{R"("omittedLines":0)", R"("omittedLines":-1)"}}), false},
      {"past 64 bits", written({{R"("omittedLines":0)", R"("omittedLines":18446744073709551616)"}}),
       false},
      {"an unknown hook", written({{R"("hook":null)", R"("hook":"x")"}}), false},
      {"an empty cue", written({{R"("text":"走")", R"("text":"走","cue":"")"}}), true},
      {"a null voice", written({{R"("text":"走")", R"("text":"走","voice":null)"}}), false},
      {"a string for a flag", written({{R"("memory":false)", R"("memory":"no")"}}), false},
      {"text behind", written() + "x", false},
      {"cut short", written().substr(0, 40), false},
  };
  for (std::size_t i = 0; i < std::size(odd); ++i)
    store_text("odd" + std::to_string(i), odd[i].text);

  auto rows = load_scene_rows(conn, chapter);
  ASSERT_TRUE(rows);
  // Guards the loop below, which would pass without complaint over rows that were lost on loading.
  ASSERT_EQ(rows->size(), stored + std::size(odd));
  for (const auto& [scene, row] : *rows) {
    const auto& text = row.clips_json;
    auto value = json::parse_strict(text);
    // A parse error is carried into the same result type as a reading error, so that one
    // comparison further down covers both kinds of refusal.
    auto full = value ? read_scene_result_value(*value)
                      : std::expected<SceneResult, std::string>(std::unexpect, value.error());
    auto short_way = read_written_scene_result(text);
    // The check runs one way: an answer from the short way must be matched by the full reader,
    // while declining is allowed here and judged later.
    if (short_way) {
      ASSERT_TRUE(full) << scene << ": " << full.error();
      EXPECT_EQ(*short_way, *full) << scene;
    }
    auto either = read_scene_result(text);
    // read_scene_result has to agree with the full reader in outcome, in value and in the error
    // text, so a caller cannot tell which way was taken.
    ASSERT_EQ(either.has_value(), full.has_value()) << scene;
    if (full)
      EXPECT_EQ(*either, *full) << scene;
    else
      EXPECT_EQ(either.error(), full.error()) << scene;
    // Rows saved by the writer have ids starting with "w" and the edited ones with "odd". For the
    // writer's rows declining is a failure too, and writing the value again must give the stored
    // bytes.
    if (scene.starts_with("w")) {
      EXPECT_TRUE(short_way) << scene << " is in the writer's form";
      EXPECT_EQ(scene_result_json(*either), text) << scene;
    }
  }
  // Each odd row is fetched by the id built from its index, which ties the stored text back to its
  // case and its expected answer.
  for (std::size_t i = 0; i < std::size(odd); ++i)
    EXPECT_EQ(read_written_scene_result(rows->at("odd" + std::to_string(i)).clips_json).has_value(),
              odd[i].short_reads)
        << odd[i].name;
}

}  // namespace
}  // namespace written_records_test
}  // namespace quillstead::screenplay::storyboard
