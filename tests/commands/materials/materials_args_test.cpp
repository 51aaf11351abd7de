// Every argument record of the materials commands as the real host answers
// it: the gate text for a call whose arguments read, the shell's argument
// text for the first one that does not.
#include <gtest/gtest.h>

#include <fstream>

#include "json/path_refusal.h"
#include "json/value.h"
#include "support/host_process.h"
#include "support/temp_dir.h"

namespace quillstead::commands::materials_args_test {
namespace {

using json::Json;

// Answered once all arguments of a call have been read. In these tables it therefore means that
// the arguments were accepted, not that the command did anything.
constexpr const char* kGate = "当前版本不提供此功能";

// One call and the answer it must get. A row with only a command and arguments leaves answer empty
// and so expects the gate text, which keeps the accepted shapes short in the tables.
struct Case {
  const char* command;
  Json args;
  // Empty: the gate text; a text ending in "…": the start of the answer;
  // else the whole answer.
  std::string answer = {};
};

// Runs the rows in order against one host process, so a row also shows that the host still answers
// after the refusals before it. EXPECT failures let the later rows run, while an ASSERT failure
// leaves this function and skips the rest of the table.
void expect_answers(testing::HostProcess& host, std::span<const Case> cases) {
  for (const Case& c : cases) {
    auto a = host.call(c.command, c.args);
    // A call that got no answer leaves nothing to compare, so the table ends here with the
    // command's name.
    ASSERT_TRUE(a.reached) << c.command;
    // The gate and an argument error both count as failures, so ok is false in every row and only
    // the text tells them apart.
    EXPECT_FALSE(a.ok) << c.command << " " << c.args;
    // Guards the conversion below, which needs a string.
    ASSERT_TRUE(a.value.is_string()) << c.command << " " << a.value;
    const std::string got = a.value.get<std::string>();
    // A copy, because the ending may be cut off below while the row itself is const.
    std::string want = c.answer.empty() ? kGate : c.answer;
    if (want.ends_with("…")) {
      // The ellipsis is one character but three bytes in UTF-8, so its length in bytes is taken
      // from the literal. A text ending in "`: …" is compared as a prefix ending in "`: ".
      want.resize(want.size() - std::string_view("…").size());
      EXPECT_TRUE(got.starts_with(want)) << c.command << " " << c.args << ": " << got;
    } else {
      // Without the ellipsis the answer must match to the last character, including the quoted
      // value and the expected type.
      EXPECT_EQ(got, want) << c.command << " " << c.args;
    }
  }
}

// Expected text for a refusal where only the command and the blamed argument matter.
// bad("materials_framework_read", "id") gives "invalid args `id` for command
// `materials_framework_read`: …", and the ending makes expect_answers leave the reason open.
std::string bad(const char* command, const char* key) {
  return "invalid args `" + std::string(key) + "` for command `" + command + "`: …";
}

// gtest builds the fixture anew for each test, so each table has its own directory and its own
// host process.
class MaterialsArgs : public ::testing::Test {
 protected:
  // Must stay above host: members are initialised in this order, and host takes the path. They are
  // destroyed in reverse, so the host goes before its directory.
  testing::TempDir dir;
  testing::HostProcess host{dir.path()};
};

// Checks ids, tagged edits and requests, and the array form of both. Ids of 0 and -5 reach the
// gate, so only the type is tested at this stage, not whether such a framework exists. A float is
// refused even when whole, as 7.0 shows.
TEST_F(MaterialsArgs, FrameworkCommands) {
  // A base to which the helper below adds a tension. The empty title and fiction are accepted, so
  // a refusal can only be about the tension.
  const Json update = {{"kind", "update"}, {"node", "n"}, {"title", ""}, {"fiction", ""}};
  // Works on a copy of the base, so rows don't affect each other. The tension is read as a u8: 255
  // reaches the gate, 256 is refused with its full text, and -1 and 1.5 are refused by prefix.
  auto tension = [&](Json t) {
    Json e = update;
    e["tension"] = std::move(t);
    return Json{{"id", 1}, {"revision", 3}, {"edit", e}};
  };
  // Supplies a valid id and revision, so that whatever is refused lies in the edit. The row that
  // leaves out the revision spells its arguments by hand.
  auto edit = [](Json e) { return Json{{"id", 1}, {"revision", 3}, {"edit", std::move(e)}}; };
  // The book path is arbitrary text, and rows using it still reach the gate, so the path need only
  // be a string here.
  auto estimate = [](Json request) {
    return Json{{"bookPath", "任意"}, {"request", std::move(request)}};
  };
  const std::string read_id = bad("materials_framework_read", "id");
  // An object may leave out what an array may not: {"kind": "move", "node": "n"} reads, while
  // ["move", "n"] is refused until a third entry is given, even a null one. An edit with no
  // fields, such as undo, refuses any extra entry in its array.
  const std::string bad_edit = bad("materials_framework_edit", "edit");
  // The kind decides which fields are needed: generate wants a candidate and transform a setting,
  // and each may be empty but, for the setting, not null. The revision 9223372036854775808 is one
  // past the largest i64 and is refused, while an id of -1 reads.
  const std::string bad_request = bad("materials_framework_estimate", "request");
  // Both an empty object and a two-entry array read as the input, so its fields can be left out.
  // Five entries are too many, and null or a plain string is no substitute for the struct.
  const std::string bad_input = bad("materials_framework_find", "input");
  // The array form needs exactly three entries, so two and four are both refused with their
  // length. In the object form a number among the nodes is refused.
  const std::string bad_selection = bad("materials_framework_import", "selection");
  // A story destination needs its expectedRevision, while lore takes nothing more. For ["story",
  // 4, 5] the reported length is 2, not 3, because the kind at the front is not counted.
  const std::string bad_destination = bad("materials_framework_import", "destination");
  // Fills in the book and draft so that each row varies only the selection or the destination, and
  // the refusal can be pinned on one of them.
  auto import = [](Json selection, Json destination) {
    return Json{{"bookPath", "/b.dirad"},
                {"activeDraftId", 1},
                {"selection", std::move(selection)},
                {"destination", std::move(destination)}};
  };
  // A selection that reads, in array form: id 1, revision 2 and one node. Rows about the
  // destination use it so that the selection is not what gets refused.
  const Json selection = Json::array({1, 2, Json::array({"n1"})});
  // Arguments are read in a fixed order and the first bad one answers. With {"id": 1, "edit": 5}
  // the missing revision is reported and the unusable edit is not mentioned. Signedness differs by
  // command: materials_framework_read accepts -5, materials_framework_run refuses -1 because its
  // id is a u64.
  const Case cases[] = {
      {"materials_framework_list", {{"id", "x"}, {"edit", nullptr}}},
      {"materials_framework_read", {{"id", 0}}},
      {"materials_framework_read", {{"id", -5}}},
      {"materials_framework_read", Json::object(),
       "command materials_framework_read missing required key id"},
      {"materials_framework_read", {{"id", "7"}}, read_id},
      {"materials_framework_read",
       {{"id", 7.0}},
       "invalid args `id` for command `materials_framework_read`: invalid type: floating point "
       "`7.0`, expected i64"},
      {"materials_framework_edit", edit({{"kind", "hide"}, {"node", "n"}, {"hidden", true}})},
      {"materials_framework_edit", edit({{"kind", "move"}, {"node", "n"}})},
      {"materials_framework_edit", edit({{"kind", "undo"}})},
      {"materials_framework_edit", edit({{"kind", "split"}, {"node", "n"}, {"own", 1}})},
      {"materials_framework_edit", edit(Json::array({"split", "n"}))},
      {"materials_framework_edit", edit(Json::array({"move", "n", nullptr}))},
      {"materials_framework_edit", tension(255)},
      {"materials_framework_edit", edit({{"kind", "Undo"}}),
       "invalid args `edit` for command `materials_framework_edit`: unknown variant `Undo`, "
       "expected one of `update`, `hide`, `move`, `split`, `merge`, `undo`"},
      {"materials_framework_edit", tension(256),
       "invalid args `edit` for command `materials_framework_edit`: invalid value: integer "
       "`256`, expected u8"},
      {"materials_framework_edit", tension(-1), bad_edit},
      {"materials_framework_edit", tension(1.5), bad_edit},
      {"materials_framework_edit", edit({{"kind", "merge"}, {"source", 1}}),
       "invalid args `edit` for command `materials_framework_edit`: missing field `nodes`"},
      {"materials_framework_edit", edit({{"kind", "hide"}, {"node", "n"}, {"hidden", 1}}),
       bad_edit},
      {"materials_framework_edit", edit(Json::array({"move", "n"})), bad_edit},
      {"materials_framework_edit", edit(Json::array({"undo", 1})), bad_edit},
      {"materials_framework_edit", edit(Json::array()),
       "invalid args `edit` for command `materials_framework_edit`: missing field `kind`"},
      {"materials_framework_edit", edit(nullptr), bad_edit},
      {"materials_framework_edit", edit({{"node", "n"}}),
       "invalid args `edit` for command `materials_framework_edit`: missing field `kind`"},
      {"materials_framework_edit",
       {{"id", 1}, {"edit", 5}},
       "command materials_framework_edit missing required key revision"},
      {"materials_framework_estimate", estimate({{"kind", "compare"}, {"input", Json::object()}})},
      {"materials_framework_estimate", estimate({{"kind", "Compare"}, {"input", Json::object()}}),
       bad_request},
      {"materials_framework_estimate", estimate({{"input", Json::object()}}),
       "invalid args `request` for command `materials_framework_estimate`: missing field `kind`"},
      {"materials_framework_estimate", estimate({{"kind", "generate"}, {"input", Json::object()}}),
       "invalid args `request` for command `materials_framework_estimate`: missing field "
       "`candidate`"},
      {"materials_framework_estimate",
       estimate({{"kind", "generate"}, {"input", Json::object()}, {"candidate", ""}, {"id", 1}})},
      {"materials_framework_estimate",
       estimate({{"kind", "transform"}, {"id", -1}, {"revision", 0}, {"setting", ""}})},
      {"materials_framework_estimate",
       estimate({{"kind", "transform"}, {"id", 1.5}, {"revision", 0}, {"setting", ""}}),
       bad_request},
      {"materials_framework_estimate",
       estimate({{"kind", "transform"},
                 {"id", 1},
                 {"revision", 9223372036854775808ull},
                 {"setting", ""}}),
       bad_request},
      {"materials_framework_estimate",
       estimate({{"kind", "transform"}, {"id", 1}, {"revision", 0}, {"setting", nullptr}}),
       bad_request},
      {"materials_framework_estimate",
       estimate({{"kind", "compare"}, {"input", {{"tone", nullptr}}}}), bad_request},
      {"materials_framework_estimate",
       estimate({{"kind", "compare"}, {"input", Json::array({"a", "b"})}})},
      {"materials_framework_estimate",
       estimate({{"kind", "compare"}, {"input", Json::array({"a", "b", "c", "d", "e"})}}),
       bad_request},
      {"materials_framework_estimate", estimate({{"kind", "unknown"}}),
       "invalid args `request` for command `materials_framework_estimate`: unknown variant "
       "`unknown`, expected one of `compare`, `generate`, `transform`"},
      {"materials_framework_estimate", Json::object(),
       "command materials_framework_estimate missing required key bookPath"},
      {"materials_framework_find", {{"input", Json::object()}}},
      {"materials_framework_find", {{"input", {{"text", "x"}, {"own", 1}}}}},
      {"materials_framework_find", {{"input", Json::array({"a", "b"})}}},
      {"materials_framework_find", Json::object(),
       "command materials_framework_find missing required key input"},
      {"materials_framework_find", {{"input", nullptr}}, bad_input},
      {"materials_framework_find",
       {{"input", "唐"}},
       "invalid args `input` for command `materials_framework_find`: invalid type: string \"唐\", "
       "expected struct Direction"},
      {"materials_framework_find", {{"input", Json::array({"a", "b", "c", "d", "e"})}}, bad_input},
      {"materials_framework_run", {{"bookPath", "/b.dirad"}, {"id", 7}, {"permit", 0}}},
      {"materials_framework_run",
       {{"bookPath", "/b.dirad"}, {"id", -1}, {"permit", 0}},
       "invalid args `id` for command `materials_framework_run`: invalid value: integer `-1`, "
       "expected u64"},
      {"materials_framework_undo_import",
       {{"bookPath", "/b.dirad"}, {"token", 0}},
       "command materials_framework_undo_import missing required key activeDraftId"},
      {"materials_framework_undo_import",
       {{"bookPath", "/b.dirad"}, {"activeDraftId", 1}, {"token", 0}}},
      {"materials_framework_import", import(selection, {{"kind", "lore"}, {"extra", 1}})},
      {"materials_framework_import", import(selection, Json::array({"story", 4}))},
      {"materials_framework_import", import(selection, {{"kind", "story"}}), bad_destination},
      {"materials_framework_import",
       import(selection, {{"kind", "Story"}, {"expectedRevision", 1}}), bad_destination},
      {"materials_framework_import", import(selection, Json::array({"story", 4, 5})),
       "invalid args `destination` for command `materials_framework_import`: invalid length 2, "
       "expected struct variant Destination::Story with 1 element"},
      {"materials_framework_import", import(selection, Json::array({"lore", 1})), bad_destination},
      {"materials_framework_import", import(Json::array({1, 2}), {{"kind", "lore"}}),
       "invalid args `selection` for command `materials_framework_import`: invalid length 2, "
       "expected struct Selection with 3 elements"},
      {"materials_framework_import",
       import(Json::array({1, 2, Json::array(), 4}), {{"kind", "lore"}}),
       "invalid args `selection` for command `materials_framework_import`: invalid length 4, "
       "expected struct Selection with 3 elements"},
      {"materials_framework_import",
       import({{"id", 1}, {"revision", 2}, {"nodes", {1}}}, {{"kind", "lore"}}), bad_selection},
  };
  // Checked before the table, so a host that didn't start is reported once as such and not as a
  // wrong answer.
  ASSERT_TRUE(host.started());
  expect_answers(host, cases);
}

// Covers which arguments may be missing or null. In materials_link the activeDraftId may be
// either, while a null bookPath is refused. The materials_framework_undo_import command of the
// test above does require its activeDraftId.
TEST_F(MaterialsArgs, SavedMaterialsAndLinks) {
  // Wraps a value as the sole argument, input. It serves materials_set_saved and
  // materials_to_inspiration alike.
  auto input = [](Json v) { return Json{{"input", std::move(v)}}; };
  // For rows whose kind is known but whose fields don't fit it, such as a clue with the id "3",
  // 3.5 or null. An unknown kind or a missing field is compared with the full text instead.
  const std::string bad_save = bad("materials_set_saved", "input");
  // Each kind brings its own fields: toggle needs an id and saved, clue an id, quote and case a
  // token. Keys beyond these are ignored in objects, so a quote with an id as well still reads.
  // Commands without arguments, such as materials_list_saved, ignore whatever they are sent.
  const Case cases[] = {
      {"materials_link",
       {{"bookPath", "/b.dirad"}, {"target", "entity:1"}, {"id", 3}},
       "command materials_link missing required key linked"},
      {"materials_link",
       {{"bookPath", "/b.dirad"},
        {"activeDraftId", nullptr},
        {"target", ""},
        {"id", -9},
        {"linked", false}}},
      {"materials_link",
       {{"bookPath", "/b.dirad"}, {"target", "t"}, {"id", 1}, {"linked", 1}},
       "invalid args `linked` for command `materials_link`: invalid type: integer `1`, expected "
       "a boolean"},
      {"materials_link",
       {{"bookPath", nullptr}, {"target", "t"}, {"id", 1}, {"linked", true}},
       "invalid args `bookPath` for command `materials_link`: invalid type: null, expected a "
       "string"},
      {"materials_set_saved", input({{"kind", "toggle"}, {"id", 3}, {"saved", false}})},
      {"materials_set_saved", input({{"kind", "toggle"}, {"id", 3}}),
       "invalid args `input` for command `materials_set_saved`: missing field `saved`"},
      {"materials_set_saved", input({{"kind", "note"}}),
       "invalid args `input` for command `materials_set_saved`: unknown variant `note`, expected "
       "one of `passage`, `clue`, `quote`, `case`, `toggle`"},
      {"materials_set_saved", input({{"kind", "clue"}, {"id", "3"}}), bad_save},
      {"materials_set_saved", input({{"kind", "clue"}, {"id", 3.5}}), bad_save},
      {"materials_set_saved", input({{"kind", "passage"}, {"id", nullptr}}), bad_save},
      {"materials_set_saved", input({{"kind", "quote"}, {"token", "t"}, {"id", 1}})},
      {"materials_set_saved", input({{"kind", "case"}, {"token", ""}})},
      {"materials_set_saved", input(Json::array({"clue", 12}))},
      {"materials_set_saved", input(Json::array({"toggle", 3})), bad_save},
      {"materials_set_saved", input(Json::array()),
       "invalid args `input` for command `materials_set_saved`: missing field `kind`"},
      {"materials_list_saved", Json::object()},
      {"materials_list_saved", {{"input", 1}}},
      {"materials_to_inspiration", Json::object(),
       "command materials_to_inspiration missing required key input"},
      {"materials_to_inspiration", input({{"kind", "passage"}, {"id", -1}})},
  };
  ASSERT_TRUE(host.started());
  // Rows with an empty target, an empty token or a negative id must end at the gate, since their
  // types are right.
  expect_answers(host, cases);
}

// The widest table: nested requests, both ends of the integer ranges, optional arguments and a
// path on disk. Its rows for commands that take no arguments pass odd values, such as a bookPath
// of 1 for materials_parallels_cancel, and still expect the gate.
TEST_F(MaterialsArgs, ParallelsRestoreWebAndImport) {
  const Json book = "/b.dirad";
  // Takes the whole request, so rows can leave out the action, add queries or pass the array form.
  auto estimate = [&](Json request) { return Json{{"bookPath", book}, {"request", request}}; };
  // Puts one action into an otherwise empty request: {"kind": "check", "clueId": 3} becomes
  // {"request": {"action": {"kind": "check", "clueId": 3}}} beside the book path. A fault in the
  // action is still reported against request, because that is the argument's name.
  auto action = [&](Json a) { return estimate({{"action", std::move(a)}}); };
  // Adds the valid book path, so that rows about id, permit and acceptWeb are refused for start
  // alone.
  auto start = [&](Json s) { return Json{{"bookPath", book}, {"start", std::move(s)}}; };
  // For rows that vary only the input. Those that also send queries or an engine write out their
  // arguments.
  auto search = [](Json in) { return Json{{"input", std::move(in)}}; };
  // The clueId is held to the i64 range: 9223372036854775807 reaches the gate, and one more is
  // refused. Null queries count as absent, but a list with a number in it is refused.
  const std::string bad_request = bad("materials_parallels_estimate", "request");
  // The id here is unsigned and uses the full 64 bits: 18446744073709551615 reads, while -1 and
  // 1.5 don't. acceptWeb must be a real boolean; false is fine, null is not.
  const std::string bad_start = bad("materials_parallels_start", "start");
  // Null is treated differently per field: a null limit reads as if it were left out, a null text
  // is refused. A limit must also be whole and not negative, so -1 and 2.5 fail.
  const std::string bad_input = bad("materials_browser_search", "input");
  // The name is outside ASCII, so the row also takes such a path through the JSON call to the
  // host.
  const std::string text_file = (dir.path() / "文.txt").string();
  // The stream is a temporary and closes at the end of this statement, so the text is on disk
  // before the host is asked about it.
  std::ofstream(text_file) << "臣光曰";
  // Pairs of rows show the reading order. With bad queries and a bad engine the queries are
  // blamed, and the next row drops the queries to bring out the engine error. A missing request
  // likewise comes before a previewOnly of the wrong type. An empty import path is a readable
  // string, but gets the path refusal instead of the gate.
  const Case cases[] = {
      {"materials_parallels_status", Json::object()},
      {"materials_parallels_cancel", {{"bookPath", 1}}},
      {"materials_parallels_estimate", action({{"kind", "organize"}})},
      {"materials_parallels_estimate", estimate(Json::object()),
       "invalid args `request` for command `materials_parallels_estimate`: missing field "
       "`action`"},
      {"materials_parallels_estimate",
       estimate({{"input", Json::object()}, {"queries", Json::array()}}), bad_request},
      {"materials_parallels_estimate", action({{"kind", "check"}}),
       "invalid args `request` for command `materials_parallels_estimate`: missing field "
       "`clueId`"},
      {"materials_parallels_estimate", action({{"kind", "recheck"}, {"savedId", -5}})},
      {"materials_parallels_estimate", action({{"kind", "expand"}, {"clueId", 3}})},
      {"materials_parallels_estimate", action({{"kind", "Check"}, {"clueId", 3}}),
       "invalid args `request` for command `materials_parallels_estimate`: unknown variant "
       "`Check`, expected one of `organize`, `expand`, `check`, `recheck`"},
      {"materials_parallels_estimate",
       action({{"kind", "check"}, {"clueId", 9223372036854775808ull}}), bad_request},
      {"materials_parallels_estimate",
       action({{"kind", "check"}, {"clueId", 9223372036854775807ll}})},
      {"materials_parallels_estimate",
       estimate({{"queries", nullptr}, {"action", {{"kind", "organize"}}}})},
      {"materials_parallels_estimate",
       estimate({{"queries", {"a", 1}}, {"action", {{"kind", "organize"}}}}), bad_request},
      {"materials_parallels_estimate",
       estimate(Json::array({Json::object(), nullptr, {{"kind", "organize"}}}))},
      {"materials_parallels_estimate",
       {{"bookPath", book},
        {"request", {{"action", {{"kind", "organize"}}}}},
        {"previewOnly", "yes"}},
       "invalid args `previewOnly` for command `materials_parallels_estimate`: invalid type: "
       "string \"yes\", expected a boolean"},
      {"materials_parallels_estimate",
       {{"bookPath", book}, {"previewOnly", "yes"}},
       "command materials_parallels_estimate missing required key request"},
      {"materials_parallels_start", start({{"id", 1}, {"permit", 2}}),
       "invalid args `start` for command `materials_parallels_start`: missing field `acceptWeb`"},
      {"materials_parallels_start",
       start({{"id", 1}, {"permit", 2}, {"acceptWeb", false}, {"note", "x"}})},
      {"materials_parallels_start", start({{"id", -1}, {"permit", 2}, {"acceptWeb", false}}),
       bad_start},
      {"materials_parallels_start", start({{"id", 1.5}, {"permit", 2}, {"acceptWeb", false}}),
       bad_start},
      {"materials_parallels_start", start({{"id", 1}, {"permit", 2}, {"acceptWeb", nullptr}}),
       bad_start},
      {"materials_parallels_start",
       start({{"id", 18446744073709551615ull}, {"permit", 2}, {"acceptWeb", true}})},
      {"materials_parallels_start", Json::object(),
       "command materials_parallels_start missing required key bookPath"},
      {"materials_restore", Json::object()},
      {"materials_restore", {{"from", "x"}}},
      {"materials_open_source", Json::object(),
       "command materials_open_source missing required key url"},
      {"materials_open_source", {{"url", ""}}},
      {"materials_browser_search", search(Json::object())},
      {"materials_browser_search", search({{"text", nullptr}}), bad_input},
      {"materials_browser_search", search({{"limit", -1}}), bad_input},
      {"materials_browser_search", search({{"limit", 2.5}}), bad_input},
      {"materials_browser_search", search({{"motifs", {"a", 1}}}), bad_input},
      {"materials_browser_search", search({{"limit", nullptr}})},
      {"materials_browser_search", {{"input", Json::object()}, {"queries", nullptr}}},
      {"materials_browser_search",
       {{"input", Json::object()}, {"queries", {"a", 1}}, {"engine", 5}},
       "invalid args `queries` for command `materials_browser_search`: invalid type: integer "
       "`1`, expected a string"},
      {"materials_browser_search",
       {{"input", Json::object()}, {"engine", 5}},
       "invalid args `engine` for command `materials_browser_search`: invalid type: integer "
       "`5`, expected a string"},
      {"materials_web_preview",
       {{"input", Json::array({"唐", Json::array({"m"}), 3})}, {"queries", {"a"}}}},
      {"materials_web_preview",
       {{"queries", {"a"}}},
       "command materials_web_preview missing required key input"},
      {"materials_web_history", Json::object()},
      {"materials_web_history",
       {{"clear", "yes"}},
       "invalid args `clear` for command `materials_web_history`: invalid type: string \"yes\", "
       "expected a boolean"},
      {"materials_web_settings", {{"provider", 1}}},
      {"materials_list_clues", {{"clear", true}}},
      {"materials_import_text", {{"path", text_file}}},
      {"materials_import_text",
       {{"path", ""}, {"bookPath", "/b.dirad"}},
       std::string(kBadPathText)},
      {"materials_import_text", Json::object(),
       "command materials_import_text missing required key path"},
      {"materials_import_text",
       {{"path", nullptr}},
       "invalid args `path` for command `materials_import_text`: invalid type: null, expected a "
       "string"},
      {"materials_import_text",
       {{"path", 1}},
       "invalid args `path` for command `materials_import_text`: invalid type: integer `1`, "
       "expected a string"},
  };
  ASSERT_TRUE(host.started());
  // The fixture's directory, and the text file in it, last until the test ends, so the import row
  // near the end of the table finds the file in place.
  expect_answers(host, cases);
}

// Ends the suite with the commands whose argument may be left out altogether, as in
// materials_motif_change and materials_chronicle_candidates, next to those that insist on theirs,
// as materials_search does.
TEST_F(MaterialsArgs, PacksMotifsPassagesChronicleAndSearch) {
  // The smallest motif that reads: name, group and terms, where the terms may be empty but not
  // missing. The other known fields are optional.
  const Json motif = {{"name", "n"}, {"group", "g"}, {"terms", Json::array()}};
  // Adds one key to a copy of that motif, so a refusal can only come from that key. An unknown key
  // such as "other" is ignored.
  auto with = [&](const char* key, Json value) {
    Json m = motif;
    m[key] = std::move(value);
    return Json{{"motif", m}};
  };
  // Optional does not mean nullable or loosely typed: null aliases, a custom of "true" as text and
  // eraTerms given as an array are each refused. In array form five entries are enough, but four
  // are refused with a text that names all nine.
  const std::string bad_motif = bad("materials_motif_change", "motif");
  // The change as a whole may be missing or null, but one that is given needs both id and
  // selected. ["c1"] is therefore refused and ["c1", false] reads.
  const std::string bad_change = bad("materials_chronicle_candidates", "change");
  // The anchor is a signed 32-bit number: -2147483648 reads and 2147483648, one past the top,
  // doesn't. The region may be null and the query may not.
  const std::string bad_lookup = bad("materials_chronicle_lookup", "input");
  // Only the input as a whole is at fault in these rows: null and a bare string are refused,
  // although an empty object would do.
  const std::string bad_search = bad("materials_search", "input");
  // Accepts objects and arrays alike; even an empty array reads, as all fields of the lookup can
  // be left out.
  auto lookup = [](Json in) { return Json{{"input", std::move(in)}}; };
  // The pack commands check only that the id is a string, so "" reaches the gate while 3 and null
  // don't. For materials_get_passage the id is an i64: 9223372036854775807 reads, and
  // 9223372036854775808 is refused with the number in the text.
  const Case cases[] = {
      {"materials_pack_start", {{"id", "chronicle"}}},
      {"materials_pack_start", {{"id", ""}}},
      {"materials_pack_start", Json::object(),
       "command materials_pack_start missing required key id"},
      {"materials_pack_start", {{"id", nullptr}}, bad("materials_pack_start", "id")},
      {"materials_pack_remove", {{"id", "chronicle"}}},
      {"materials_pack_remove",
       {{"id", 3}},
       "invalid args `id` for command `materials_pack_remove`: invalid type: integer `3`, "
       "expected a string"},
      {"materials_pack_list", {{"id", 3}}},
      {"materials_pack_status", Json::object()},
      {"materials_pack_cancel", Json::object()},
      {"materials_motifs", {{"motif", 1}}},
      {"materials_motif_change", Json::object()},
      {"materials_motif_change", {{"motif", nullptr}, {"id", "m1"}}},
      {"materials_motif_change", {{"motif", motif}}},
      {"materials_motif_change", with("other", 1)},
      {"materials_motif_change",
       {{"motif", {{"name", "n"}, {"group", "g"}}}},
       "invalid args `motif` for command `materials_motif_change`: missing field `terms`"},
      {"materials_motif_change", with("aliases", nullptr), bad_motif},
      {"materials_motif_change", with("custom", "true"), bad_motif},
      {"materials_motif_change", with("eraTerms", Json::array()), bad_motif},
      {"materials_motif_change",
       {{"motif", "m"}},
       "invalid args `motif` for command `materials_motif_change`: invalid type: string \"m\", "
       "expected struct Motif"},
      {"materials_motif_change", {{"id", 5}}, bad("materials_motif_change", "id")},
      {"materials_motif_change",
       {{"motif", Json::array({"m", "名", "组", Json::array(), Json::array({"词"})})}}},
      {"materials_motif_change",
       {{"motif", Json::array({"m", "名", "组", Json::array()})}},
       "invalid args `motif` for command `materials_motif_change`: invalid length 4, expected "
       "struct Motif with 9 elements"},
      {"materials_get_passage", {{"id", 7}}},
      {"materials_get_passage", {{"id", -3}, {"other", "x"}}},
      {"materials_get_passage", {{"id", 9223372036854775807ll}}},
      {"materials_get_passage", {{"id", 7.0}}, bad("materials_get_passage", "id")},
      {"materials_get_passage", {{"id", "7"}}, bad("materials_get_passage", "id")},
      {"materials_get_passage", {{"id", nullptr}}, bad("materials_get_passage", "id")},
      {"materials_get_passage", Json::object(),
       "command materials_get_passage missing required key id"},
      {"materials_get_passage",
       {{"id", 9223372036854775808ull}},
       "invalid args `id` for command `materials_get_passage`: invalid value: integer "
       "`9223372036854775808`, expected i64"},
      {"materials_chronicle_candidates", Json::object()},
      {"materials_chronicle_candidates", {{"change", nullptr}}},
      {"materials_chronicle_candidates", {{"change", {{"id", "c1"}, {"selected", true}}}}},
      {"materials_chronicle_candidates", {{"change", Json::array({"c1", false})}}},
      {"materials_chronicle_candidates",
       {{"change", {{"id", "c1"}, {"selected", true}, {"note", 1}}}}},
      {"materials_chronicle_candidates",
       {{"change", {{"id", "c1"}}}},
       "invalid args `change` for command `materials_chronicle_candidates`: missing field "
       "`selected`"},
      {"materials_chronicle_candidates", {{"change", {{"id", 5}, {"selected", true}}}}, bad_change},
      {"materials_chronicle_candidates", {{"change", Json::array({"c1"})}}, bad_change},
      {"materials_chronicle_candidates", {{"change", "c1"}}, bad_change},
      {"materials_chronicle_lookup", Json::object(),
       "command materials_chronicle_lookup missing required key input"},
      {"materials_chronicle_lookup", lookup(Json::object())},
      {"materials_chronicle_lookup", lookup(Json::array())},
      {"materials_chronicle_lookup", lookup({{"anchor", -2147483648ll}, {"region", nullptr}})},
      {"materials_chronicle_lookup", lookup({{"query", nullptr}}), bad_lookup},
      {"materials_chronicle_lookup", lookup({{"anchor", 2147483648ll}}), bad_lookup},
      {"materials_chronicle_lookup", lookup({{"limit", -1}}), bad_lookup},
      {"materials_chronicle_lookup", lookup({{"limit", 2.5}}), bad_lookup},
      {"materials_chronicle_lookup", lookup(Json::array({"", 1, "", "", 1, 1})), bad_lookup},
      {"materials_chronicle_lookup", lookup("1900"), bad_lookup},
      {"materials_stats", {{"input", 1}}},
      {"materials_search", {{"input", Json::object()}}},
      {"materials_search", {{"input", {{"text", "唐"}}}}},
      {"materials_search", {{"input", {{"motifs", {"m1"}}}}}},
      {"materials_search", Json::object(), "command materials_search missing required key input"},
      {"materials_search", {{"input", nullptr}}, bad_search},
      {"materials_search", {{"input", "唐"}}, bad_search},
  };
  ASSERT_TRUE(host.started());
  // A refusal added to one of these commands ahead of the gate would show here as a changed answer
  // in the rows without an expected text.
  expect_answers(host, cases);
}

}  // namespace
}  // namespace quillstead::commands::materials_args_test
