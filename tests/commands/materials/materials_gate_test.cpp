/*
 * Pins down what the gated materials commands answer while the feature is not offered. One table
 * of well-formed calls is run twice, against an app inside the test and against the real host
 * program, and both runs expect the gate text. A second table of malformed calls shows that
 * argument errors win over the gate, so a command has to read its arguments before it refuses. The
 * last test compares kMaterialsAvailable with the front end's module table; the tests before it do
 * not look at that constant.
 */
#include "commands/materials/materials_gate.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include "json/value.h"
#include "support/host_process.h"
#include "support/running_app.h"
#include "support/temp_dir.h"

namespace quillstead::commands::materials_gate_test {
namespace {

namespace fs = std::filesystem;
using json::Json;

// Written out here and not taken from the program, so a change of wording there fails these tests
// until this copy is changed too.
constexpr const char* kGate = "当前版本不提供此功能";

// Every gated command with arguments that read; the front end's activeDraftId
// rides along wherever bookPath does.
const std::vector<std::pair<std::string, Json>>& well_formed() {
  // Built on first use and shared by the two tests that loop over it. The values only have to fit
  // their types: an id of -3, an empty url, a null change and an empty array as input all pass,
  // and so do stray members such as "anything". Calls without arguments use Json::object(), since
  // empty braces would make a null value instead.
  static const std::vector<std::pair<std::string, Json>> calls = {
      {"materials_link",
       {{"bookPath", "/b.dirad"},
        {"activeDraftId", 1},
        {"target", "entity:1"},
        {"id", 3},
        {"linked", true}}},
      {"materials_to_inspiration", {{"input", {{"kind", "clue"}, {"id", 12}}}}},
      {"materials_set_saved", {{"input", {{"kind", "toggle"}, {"id", 3}, {"saved", false}}}}},
      {"materials_list_saved", Json::object()},
      {"materials_parallels_cancel", {{"anything", 1}}},
      {"materials_parallels_status", Json::object()},
      {"materials_parallels_start",
       {{"bookPath", "/b.dirad"},
        {"start", {{"id", 1}, {"permit", 2}, {"acceptWeb", false}, {"note", "x"}}}}},
      {"materials_parallels_estimate",
       {{"bookPath", "/b.dirad"}, {"request", {{"action", {{"kind", "organize"}}}}}}},
      {"materials_restore", Json::object()},
      {"materials_browser_search", {{"input", Json::object()}}},
      {"materials_web_preview", {{"input", {{"text", "唐"}}}, {"queries", {"a"}}}},
      {"materials_web_history", Json::object()},
      {"materials_web_settings", {{"x", true}}},
      {"materials_open_source", {{"url", ""}}},
      {"materials_list_clues", Json::object()},
      {"materials_import_text", {{"path", "/素材/无.txt"}, {"bookPath", "/b.dirad"}}},
      {"materials_pack_remove", {{"id", "chronicle"}}},
      {"materials_pack_cancel", Json::object()},
      {"materials_pack_status", Json::object()},
      {"materials_pack_start", {{"id", ""}}},
      {"materials_pack_list", Json::object()},
      {"materials_motif_change", Json::object()},
      {"materials_motifs", Json::object()},
      {"materials_get_passage", {{"id", -3}}},
      {"materials_chronicle_candidates", {{"change", nullptr}}},
      {"materials_chronicle_lookup", {{"input", Json::array()}}},
      {"materials_search", {{"input", {{"motifs", {"m1"}}}}}},
      {"materials_stats", Json::object()},
      {"materials_framework_list", Json::object()},
      {"materials_framework_read", {{"id", 0}}},
      {"materials_framework_edit",
       {{"id", 1}, {"revision", 3}, {"edit", {{"kind", "undo"}, {"node", "n"}}}}},
      {"materials_framework_estimate",
       {{"bookPath", "/b.dirad"}, {"request", {{"kind", "compare"}, {"input", Json::object()}}}}},
      {"materials_framework_find", {{"input", {{"text", "x"}, {"own", 1}}}}},
      {"materials_framework_run", {{"bookPath", "/b.dirad"}, {"id", 7}, {"permit", 0}}},
      {"materials_framework_import",
       {{"bookPath", "/b.dirad"},
        {"activeDraftId", 1},
        {"selection", Json::array({1, 2, Json::array({"n1"})})},
        {"destination", {{"kind", "lore"}, {"extra", 1}}}}},
      {"materials_framework_undo_import",
       {{"bookPath", "/b.dirad"}, {"activeDraftId", 1}, {"token", 0}}},
  };
  return calls;
}

// No book is opened here although many calls carry a bookPath, so the gate has to answer before a
// book is looked for. EXPECT in the loop names a wrong command and still tries the rest.
TEST(MaterialsGate, EveryGatedCommandAnswersTheGateTextAndWritesNothing) {
  testing::RunningApp app;
  const fs::path config = app.shell().folders().config;
  for (const auto& [name, args] : well_formed()) {
    auto a = app.call("main", name, args);
    EXPECT_FALSE(a.ok) << name;
    EXPECT_EQ(a.value, kGate) << name;
  }
  // Switched off in the settings, or with settings that cannot be read, the
  // answer is the same; a broken file is still set aside as on every read.
  testing::write_prefs_file(config, R"({"modules":{"materials":false}})");
  // materials_links has a refusal of its own for this switch, 现实素材已在设置里关闭; a gated command must
  // give the gate text instead.
  EXPECT_EQ(app.call("main", "materials_list_saved").value, kGate);
  testing::write_prefs_file(config, "{不是 JSON");
  EXPECT_EQ(app.call("main", "materials_framework_list").value, kGate);
  EXPECT_TRUE(fs::exists(config / "prefs.json.broken"));
  // This is the folder in which materials_links makes materials.db on its first call. Checked
  // after all the main-window calls, its absence covers every one of them.
  EXPECT_FALSE(fs::exists(config / "现实素材"));
  // The orb window reaches none of them.
  EXPECT_EQ(app.call("orb", "materials_stats").value, "灵感球不能调用此命令。");
}

// Arguments are read before the gate: the first bad one, in reading order,
// is the answer, with the shell's texts.
TEST(MaterialsGate, ArgumentsAreReadFirst) {
  struct Case {
    const char* command;
    Json args;
    const char* text;  // the whole answer, or its start when it ends in "…"
  };
  const Json book = "/b.dirad";
  // Several rows carry two faults so that the reading order shows. For materials_link, id 1.5 and
  // linked "yes" are both wrong and the answer names id; for materials_framework_edit, edit is
  // null but the missing revision is named. The number rows mark the ranges: 9223372036854775808
  // is 2^63, one more than an i64 can hold, and -1 fails where a u64 is expected. 7.0 is refused
  // although it is whole, because it is held as floating point.
  const Case cases[] = {
      {"materials_link",
       {{"bookPath", book}, {"target", "t"}, {"id", 1}},
       "command materials_link missing required key linked"},
      {"materials_link",
       {{"bookPath", book}, {"target", "t"}, {"id", 1.5}, {"linked", "yes"}},
       "invalid args `id` for command `materials_link`: invalid type: floating point `1.5`, "
       "expected i64"},
      {"materials_link",
       {{"bookPath", book}, {"activeDraftId", "1"}, {"target", "t"}, {"id", 1}, {"linked", true}},
       "invalid args `activeDraftId` for command `materials_link`: …"},
      {"materials_get_passage",
       {{"id", "7"}},
       "invalid args `id` for command `materials_get_passage`: invalid type: string \"7\", "
       "expected i64"},
      {"materials_get_passage",
       {{"id", 9223372036854775808ull}},
       "invalid args `id` for command `materials_get_passage`: invalid value: integer "
       "`9223372036854775808`, expected i64"},
      {"materials_set_saved",
       {{"input", {{"kind", "toggle"}, {"id", 3}}}},
       "invalid args `input` for command `materials_set_saved`: missing field `saved`"},
      {"materials_set_saved",
       {{"input", {{"kind", "note"}, {"id", 3}}}},
       "invalid args `input` for command `materials_set_saved`: unknown variant `note`, expected "
       "one of `passage`, `clue`, `quote`, `case`, `toggle`"},
      {"materials_to_inspiration", Json::object(),
       "command materials_to_inspiration missing required key input"},
      {"materials_parallels_estimate",
       {{"bookPath", book}, {"previewOnly", "yes"}},
       "command materials_parallels_estimate missing required key request"},
      {"materials_parallels_estimate",
       {{"bookPath", book}, {"request", {{"action", {{"kind", "organize"}}}}}, {"previewOnly", 1}},
       "invalid args `previewOnly` for command `materials_parallels_estimate`: …"},
      {"materials_parallels_start", Json::object(),
       "command materials_parallels_start missing required key bookPath"},
      {"materials_browser_search",
       {{"input", Json::object()}, {"queries", {"a", 1}}, {"engine", 5}},
       "invalid args `queries` for command `materials_browser_search`: …"},
      {"materials_browser_search",
       {{"input", Json::object()}, {"engine", 5}},
       "invalid args `engine` for command `materials_browser_search`: …"},
      {"materials_web_history",
       {{"clear", "yes"}},
       "invalid args `clear` for command `materials_web_history`: …"},
      {"materials_open_source", Json::object(),
       "command materials_open_source missing required key url"},
      {"materials_import_text",
       {{"path", nullptr}},
       "invalid args `path` for command `materials_import_text`: invalid type: null, expected a "
       "string"},
      {"materials_pack_start",
       {{"id", 3}},
       "invalid args `id` for command `materials_pack_start`: …"},
      {"materials_motif_change",
       {{"id", 5}},
       "invalid args `id` for command `materials_motif_change`: …"},
      {"materials_chronicle_lookup",
       {{"input", nullptr}},
       "invalid args `input` for command `materials_chronicle_lookup`: invalid type: null, "
       "expected struct LookupInput"},
      {"materials_search",
       {{"input", "唐"}},
       "invalid args `input` for command `materials_search`: invalid type: string \"唐\", "
       "expected struct SearchInput"},
      {"materials_framework_edit",
       {{"id", 1}, {"edit", nullptr}},
       "command materials_framework_edit missing required key revision"},
      {"materials_framework_read",
       {{"id", 7.0}},
       "invalid args `id` for command `materials_framework_read`: …"},
      {"materials_framework_estimate", Json::object(),
       "command materials_framework_estimate missing required key bookPath"},
      {"materials_framework_find",
       {{"input", nullptr}},
       "invalid args `input` for command `materials_framework_find`: …"},
      {"materials_framework_run",
       {{"bookPath", book}, {"id", -1}, {"permit", 0}},
       "invalid args `id` for command `materials_framework_run`: invalid value: integer `-1`, "
       "expected u64"},
      {"materials_framework_undo_import",
       {{"bookPath", book}, {"token", 0}},
       "command materials_framework_undo_import missing required key activeDraftId"},
      {"materials_framework_import",
       {{"bookPath", book},
        {"activeDraftId", 1},
        {"selection", {1, 2}},
        {"destination", {{"kind", "lore"}}}},
       "invalid args `selection` for command `materials_framework_import`: invalid length 2, "
       "expected struct Selection with 3 elements"},
  };
  testing::RunningApp app;
  for (const Case& c : cases) {
    auto a = app.call("main", c.command, c.args);
    ASSERT_FALSE(a.ok) << c.command << " " << c.args;
    // Taking a string out of another kind of value would throw, so the kind is checked first.
    ASSERT_TRUE(a.value.is_string()) << a.value;
    std::string want = c.text, got = a.value.get<std::string>();
    if (want.ends_with("…")) {
      // The ellipsis is one character but three bytes in UTF-8, so its byte length is cut off. For
      // materials_pack_start the start left to match ends in a colon and a space.
      want.resize(want.size() - std::string_view("…").size());
      EXPECT_TRUE(got.starts_with(want)) << c.command << " " << c.args << ": " << got;
      EXPECT_NE(got, kGate);
    } else {
      EXPECT_EQ(got, want) << c.command << " " << c.args;
    }
  }
}

// The real host program: every command of the library is registered and
// answers through the bridge, none with the shell's not-found text.
TEST(MaterialsGate, EveryCommandAnswersThroughTheHost) {
  // Declared before the host so that it is destroyed after it, and the folder still exists while
  // the host object is torn down.
  testing::TempDir dir;
  testing::HostProcess host(dir.path());
  ASSERT_TRUE(host.started());
  for (const auto& [name, args] : well_formed()) {
    auto a = host.call(name, args);
    ASSERT_TRUE(a.reached) << name;
    EXPECT_EQ(a.value, kGate) << name;
  }
  // materials_links is not gated: it gets as far as its own check for an open book and answers
  // that none is open.
  auto links = host.call("materials_links", {{"bookPath", "/b.dirad"}});
  ASSERT_TRUE(links.reached);
  EXPECT_EQ(links.value, "还没有打开任何书");
  // A made-up name shows what an unregistered command answers through the bridge, so one left out
  // of registration would fail the loop above.
  EXPECT_EQ(host.call("materials_nonexistent").value, "Command materials_nonexistent not found");
}

// The front end keeps its own copy of the build switch in its module table;
// the two must say the same.
TEST(MaterialsGate, TheFrontEndOffersMaterialsExactlyWhenTheBuildDoes) {
  const fs::path table = fs::path(QS_SOURCE_DIR) / "frontend/src/modules.ts";
  std::ifstream in(table);
  ASSERT_TRUE(in) << table;
  // The whole file is kept in one named string because the row may span several lines, and because
  // the match results below point into this string and must not outlive it.
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  // Captures the word after offered: in the row whose key is "materials". [^}] also matches line
  // breaks but stops at the first closing brace, so the search cannot slip into the next module's
  // row. This relies on the layout: key comes first in the row, and no closing brace stands before
  // offered.
  static const std::regex row(R"re(\{\s*key:\s*"materials"[^}]*offered:\s*(true|false))re");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(text, m, row)) << "no materials row in " << table;
  EXPECT_EQ(m[1] == "true", kMaterialsAvailable);
}

}  // namespace
}  // namespace quillstead::commands::materials_gate_test
