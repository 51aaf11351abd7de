/*
 * Checks the readers that turn JSON arguments into the records of the materials commands, and
 * write_motif, which goes the other way. Each reader is wrapped to a common signature that gives
 * back only its error text, so one loop can run rows of name, reader, value and expected error.
 * The tables therefore show whether a value is accepted and with what message, not what was read
 * from it. Only the end of the motif test looks at the record itself.
 */
#include "commands/materials/materials_records.h"

#include <gtest/gtest.h>

#include "json/value.h"

namespace quillstead::commands::materials_records_test {
namespace {

using json::Json;

// Whether a reader takes the value, and its problem text when it does not.
using Reader = std::optional<std::string> (*)(const Json&);
// The readers are passed as template arguments because their result types may differ and would not
// fit one pointer type. Each instantiation is a plain function with the Reader signature, and the
// record is dropped when reading succeeds.
template <auto Read>
std::optional<std::string> problem(const Json& v) {
  auto r = Read(v);
  if (r) return std::nullopt;
  return r.error();
}

struct Case {
  const char* name;
  Reader read;
  Json value;
  const char* error;  // nullptr: accepted; "": refused, any text; else the text
};

void run(std::span<const Case> cases) {
  for (const Case& c : cases) {
    auto got = c.read(c.value);
    if (!c.error) {
      // The dereference is evaluated only when the expectation fails, and then got does hold a
      // text.
      EXPECT_FALSE(got) << c.name << ": " << *got;
    } else {
      // ASSERT guards the dereference below. It returns from run alone, so the rest of this table
      // is skipped but the calling test goes on.
      ASSERT_TRUE(got) << c.name << " was accepted";
      // Looks at the first character: an empty string begins with its terminating zero, so that
      // row takes any refusal text.
      if (*c.error) {
        EXPECT_EQ(*got, c.error) << c.name;
      }
    }
  }
}

constexpr auto save = &problem<read_save_input>;
constexpr auto search = &problem<read_search_input>;
constexpr auto request = &problem<read_parallels_request>;
constexpr auto start = &problem<read_parallels_start>;
constexpr auto direction = &problem<read_direction>;
constexpr auto ai = &problem<read_framework_ai_request>;
constexpr auto edit = &problem<read_framework_edit>;
constexpr auto selection = &problem<read_node_selection>;
constexpr auto destination = &problem<read_import_destination>;
constexpr auto change = &problem<read_candidate_change>;
constexpr auto lookup = &problem<read_lookup_input>;
constexpr auto motif = &problem<read_motif>;

// A tagged value is an object with a kind member or an array with the tag first. The lengths in
// array errors leave out the tag: ["toggle", 3] is reported as length 1 where 2 are needed. The
// two forms differ in strictness. An object may omit before in a move, yet ["move", "n"] is
// refused as too short; stray object members are ignored, while an extra element after undo or
// lore is an error.
TEST(MaterialsRecords, TaggedRecords) {
  // Tags are matched by exact case, so Check, Undo and Story are all refused. The number rows sit
  // on the limits: clueId takes 9223372036854775807 and refuses one more, and tension takes 255
  // and refuses 256, -1 and 1.5. Only type and range are checked, so a savedId of -5 is accepted.
  const Case cases[] = {
      {"quote with a stray id", save, {{"kind", "quote"}, {"token", "t"}, {"id", 1}}, nullptr},
      {"clue array", save, Json::array({"clue", 12}), nullptr},
      {"toggle array short", save, Json::array({"toggle", 3}),
       "invalid length 1, expected struct variant SaveInput::Toggle with 2 elements"},
      {"id as text", save, {{"kind", "clue"}, {"id", "3"}}, ""},
      {"id with fraction", save, {{"kind", "clue"}, {"id", 3.5}}, ""},
      {"empty array", save, Json::array(), "missing field `kind`"},
      {"tag no text", save, {{"kind", 1}}, ""},
      {"action check", request, {{"action", {{"kind", "check"}}}}, "missing field `clueId`"},
      {"recheck negative", request, {{"action", {{"kind", "recheck"}, {"savedId", -5}}}}, nullptr},
      {"expand ignores", request, {{"action", {{"kind", "expand"}, {"clueId", 3}}}}, nullptr},
      {"variant name",
       request,
       {{"action", {{"kind", "Check"}, {"clueId", 3}}}},
       "unknown variant `Check`, expected one of `organize`, `expand`, `check`, `recheck`"},
      {"clue id too big",
       request,
       {{"action", {{"kind", "check"}, {"clueId", 9223372036854775808ull}}}},
       ""},
      {"clue id largest",
       request,
       {{"action", {{"kind", "check"}, {"clueId", 9223372036854775807ll}}}},
       nullptr},
      {"ai generate",
       ai,
       {{"kind", "generate"}, {"input", Json::object()}},
       "missing field `candidate`"},
      {"ai generate extra",
       ai,
       {{"kind", "generate"}, {"input", Json::object()}, {"candidate", ""}, {"id", 1}},
       nullptr},
      {"ai transform",
       ai,
       {{"kind", "transform"}, {"id", -1}, {"revision", 0}, {"setting", ""}},
       nullptr},
      {"ai setting null",
       ai,
       {{"kind", "transform"}, {"id", 1}, {"revision", 0}, {"setting", nullptr}},
       ""},
      {"ai without kind", ai, {{"input", Json::object()}}, "missing field `kind`"},
      {"ai other value", ai, "compare",
       "invalid type: string \"compare\", expected internally tagged enum AiRequest"},
      {"edit move without before", edit, {{"kind", "move"}, {"node", "n"}}, nullptr},
      {"edit move array short", edit, Json::array({"move", "n"}),
       "invalid length 1, expected struct variant Edit::Move with 2 elements"},
      {"edit split array", edit, Json::array({"split", "n"}), nullptr},
      {"edit undo array extra", edit, Json::array({"undo", 1}),
       "invalid length 1, expected fewer elements in array"},
      {"edit Undo",
       edit,
       {{"kind", "Undo"}},
       "unknown variant `Undo`, expected one of `update`, `hide`, `move`, `split`, `merge`, "
       "`undo`"},
      {"tension 255",
       edit,
       {{"kind", "update"}, {"node", "n"}, {"title", ""}, {"fiction", ""}, {"tension", 255}},
       nullptr},
      {"tension 256",
       edit,
       {{"kind", "update"}, {"node", "n"}, {"title", ""}, {"fiction", ""}, {"tension", 256}},
       "invalid value: integer `256`, expected u8"},
      {"tension -1",
       edit,
       {{"kind", "update"}, {"node", "n"}, {"title", ""}, {"fiction", ""}, {"tension", -1}},
       ""},
      {"tension 1.5",
       edit,
       {{"kind", "update"}, {"node", "n"}, {"title", ""}, {"fiction", ""}, {"tension", 1.5}},
       ""},
      {"hidden 1", edit, {{"kind", "hide"}, {"node", "n"}, {"hidden", 1}}, ""},
      {"merge without nodes", edit, {{"kind", "merge"}, {"source", 1}}, "missing field `nodes`"},
      {"edit null", edit, nullptr, ""},
      {"story", destination, {{"kind", "story"}, {"expectedRevision", 4}}, nullptr},
      {"story missing", destination, {{"kind", "story"}}, "missing field `expectedRevision`"},
      {"Story", destination, {{"kind", "Story"}, {"expectedRevision", 4}}, ""},
      {"story array", destination, Json::array({"story", 2}), nullptr},
      {"lore array extra", destination, Json::array({"lore", 2}), ""},
  };
  run(cases);
}

// Absent and null are different things here. An empty search object is accepted, so text and limit
// may both be left out, but only limit may be null. When several required members are missing, the
// first in the record's order is named: {"acceptWeb": true} lacks id and permit, and the answer is
// id.
TEST(MaterialsRecords, PlainRecords) {
  // An array may stop early only where the rest can be left out: two elements are enough for a
  // direction, one is too few for a change. The lookup anchor has the range of a signed 32-bit
  // number, so -2147483648 passes and 2147483648 does not.
  const Case cases[] = {
      {"search empty", search, Json::object(), nullptr},
      {"search limit null", search, {{"limit", nullptr}}, nullptr},
      {"search text null", search, {{"text", nullptr}}, "invalid type: null, expected a string"},
      {"search limit -1", search, {{"limit", -1}}, ""},
      {"search limit 2.5", search, {{"limit", 2.5}}, ""},
      {"search motif not text", search, {{"motifs", {"a", 1}}}, ""},
      {"search array of four", search, Json::array({"", Json::array(), 1, 2}),
       "invalid length 4, expected fewer elements in array"},
      {"request empty", request, Json::object(), "missing field `action`"},
      {"request queries null",
       request,
       {{"queries", nullptr}, {"action", {{"kind", "organize"}}}},
       nullptr},
      {"request queries bad",
       request,
       {{"queries", {"a", 1}}, {"action", {{"kind", "organize"}}}},
       ""},
      {"request array of two", request, Json::array({Json::object(), nullptr}),
       "invalid length 2, expected struct Request with 3 elements"},
      {"start missing acceptWeb", start, {{"id", 1}, {"permit", 2}}, "missing field `acceptWeb`"},
      {"start names the first missing", start, {{"acceptWeb", true}}, "missing field `id`"},
      {"start largest id",
       start,
       {{"id", 18446744073709551615ull}, {"permit", 0}, {"acceptWeb", false}},
       nullptr},
      {"start id -1", start, {{"id", -1}, {"permit", 0}, {"acceptWeb", false}}, ""},
      {"start acceptWeb null", start, {{"id", 1}, {"permit", 0}, {"acceptWeb", nullptr}}, ""},
      {"direction two", direction, Json::array({"a", "b"}), nullptr},
      {"direction five", direction, Json::array({"a", "b", "c", "d", "e"}), ""},
      {"direction tone null", direction, {{"tone", nullptr}}, ""},
      {"direction other", direction, 3, "invalid type: integer `3`, expected struct Direction"},
      {"selection array", selection, Json::array({1, 2, Json::array({"n"})}), nullptr},
      {"selection node not text", selection, {{"id", 1}, {"revision", 2}, {"nodes", {1}}}, ""},
      {"change array", change, Json::array({"c1", false}), nullptr},
      {"change one element", change, Json::array({"c1"}), ""},
      {"change id number", change, {{"id", 5}, {"selected", true}}, ""},
      {"change extra", change, {{"id", "c"}, {"selected", true}, {"x", 1}}, nullptr},
      {"lookup anchors", lookup, {{"anchor", -2147483648ll}, {"region", nullptr}}, nullptr},
      {"lookup anchor too big", lookup, {{"anchor", 2147483648ll}}, ""},
      {"lookup query null", lookup, {{"query", nullptr}}, ""},
      {"lookup six", lookup, Json::array({"", 1, "", "", 1, 1}), ""},
  };
  run(cases);
}

TEST(MaterialsRecords, MotifsReadAndWrite) {
  // The shortest array a motif can be read from: terms is required and comes fifth, so four
  // elements are refused even though the message speaks of nine.
  const Json five = Json::array({"m", "名", "组", Json::array(), Json::array({"词"})});
  const Case cases[] = {
      {"minimal", motif, {{"name", "n"}, {"group", "g"}, {"terms", Json::array()}}, nullptr},
      {"without terms", motif, {{"name", "n"}, {"group", "g"}}, "missing field `terms`"},
      {"aliases null",
       motif,
       {{"name", "n"}, {"group", "g"}, {"terms", Json::array()}, {"aliases", nullptr}},
       ""},
      {"custom text",
       motif,
       {{"name", "n"}, {"group", "g"}, {"terms", Json::array()}, {"custom", "true"}},
       ""},
      {"eraTerms list",
       motif,
       {{"name", "n"}, {"group", "g"}, {"terms", Json::array()}, {"eraTerms", Json::array()}},
       ""},
      {"a text", motif, "m", "invalid type: string \"m\", expected struct Motif"},
      {"five in order", motif, five, nullptr},
      {"four", motif, Json::array({"m", "名", "组", Json::array()}),
       "invalid length 4, expected struct Motif with 9 elements"},
      {"ten", motif,
       Json::array({"", "", "", Json::array(), Json::array(), Json::array(), Json::array(),
                    Json::object(), false, 1}),
       "invalid length 10, expected fewer elements in array"},
  };
  run(cases);

  // Leaves out id, aliases, web and custom to show their defaults, and adds an unknown member that
  // must not come back.
  auto read = read_motif({{"name", "n"},
                          {"group", "g"},
                          {"terms", {"t"}},
                          {"evidence", Json::array()},
                          {"eraTerms", {{"宋", {"a"}}, {"唐", {"b"}}}},
                          {"unknown", 1}});
  ASSERT_TRUE(read) << read.error();
  // Comparing the text also fixes the member order. The eras come out sorted by key, 唐 (U+5510)
  // before 宋 (U+5B8B), although they were given the other way round. An empty web is written as
  // [], but the empty evidence is left out.
  EXPECT_EQ(write_motif(*read).dump(),
            R"({"id":"","name":"n","group":"g","aliases":[],"terms":["t"],"web":[],)"
            R"("eraTerms":{"唐":["b"],"宋":["a"]},"custom":false})");
  read->era_terms.clear();
  // Eight members were written above; with no era terms left, eraTerms is dropped too and seven
  // remain.
  EXPECT_EQ(write_motif(*read).size(), 7u);
  // Goes through text and back to show that the members left out when empty are read as empty
  // again, so nothing is lost.
  EXPECT_EQ(read_motif(Json::parse(write_motif(*read).dump())), read);
}

}  // namespace
}  // namespace quillstead::commands::materials_records_test
