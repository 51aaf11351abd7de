// The editor's table of chapter placements, run against the back end's
// placement so that the two never disagree.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "context/chapter_context.h"
#include "json/value.h"

namespace quillstead::context::place_chapter_cases_test {
namespace {

// The table is read from the front end's source tree at run time, so an edit there takes effect
// here without any copy to update. The path is shown if the file cannot be opened.
json::Json case_table() {
  const auto path = std::filesystem::path(QS_SOURCE_DIR) /
                    "frontend/src/pages/write/direction/placeChapterCases.json";
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return json::Json::parse(std::string{std::istreambuf_iterator<char>(in), {}});
}

std::optional<std::string> optional_text(const json::Json& v) {
  return v.is_null() ? std::nullopt : std::optional(v.get<std::string>());
}

// Builds just what placement is given in the table. Event ids are made up from the telling ids, so
// tellings with different ids belong to different events.
ChapterContext context_of(const json::Json& c) {
  ChapterContext context;
  for (const auto& p : c["parts"]) {
    weave::Part part;
    part.id = p["id"].get<std::string>();
    // A part with null chapters keeps the field unset, which is not the same as a length of zero.
    if (!p["chapters"].is_null()) part.chapters = p["chapters"].get<std::uint32_t>();
    for (const auto& t : p["occurrences"]) {
      weave::Occurrence telling;
      telling.id = t["id"].get<std::string>();
      telling.fact_id = "event-" + telling.id;
      telling.from = t["from"].get<std::uint32_t>();
      telling.span = t["span"].get<std::uint32_t>();
      part.occurrences.push_back(telling);
    }
    context.weave.parts.push_back(part);
  }
  for (const auto& arc : c["topArcs"]) {
    // Ids count up from 1, taken from the size before the push. One id is added for each arc
    // entry, so both lists keep the same length and the index fits either.
    context.chapter_ids.push_back(static_cast<std::int64_t>(context.chapter_ids.size()) + 1);
    context.top_arcs.push_back(arc.is_null() ? std::nullopt
                                             : std::optional(arc.get<std::int64_t>()));
  }
  context.index = c["index"].get<std::size_t>();
  // The table's anchor names a telling and its author flag only, so the slot stays unset and the
  // done and undone lists stay empty.
  if (const auto& a = c["anchor"]; !a.is_null())
    context.anchor =
        Anchor{a["occurrenceId"].get<std::string>(), std::nullopt, a["author"].get<bool>(), {}, {}};
  return context;
}

// These names must match the table's spelling exactly, since they are compared as text. A status
// without a case here would come out as an empty string.
std::string status_name(PlacementStatus status) {
  switch (status) {
    case PlacementStatus::Unplaced:
      return "unplaced";
    case PlacementStatus::AnchorMissing:
      return "anchor_missing";
    case PlacementStatus::ArcPart:
      return "arc_part";
    case PlacementStatus::RunningPosition:
      return "running_position";
  }
  return "";
}

// Starting from an explicit array makes an empty list come out as [] and not as null, which would
// not equal the table's value. The order of the tellings is kept and compared as well.
json::Json ids(const std::vector<weave::Occurrence>& list) {
  auto out = json::Json::array();
  for (const auto& t : list) out.push_back(t.id);
  return out;
}

json::Json id_or_null(const std::optional<weave::Occurrence>& t) {
  return t ? json::Json(t->id) : json::Json(nullptr);
}

TEST(PlaceChapterCases, TheBackEndPlacesEveryChapterAsTheEditorDoes) {
  const auto table = case_table();
  // Without this stop, an empty table would run no cases and the test would pass having checked
  // nothing.
  ASSERT_FALSE(table["cases"].empty());
  for (const auto& c : table["cases"]) {
    const auto placed = place_chapter(context_of(c), optional_text(c["wanted"]));
    // The result is compared as one object, so a case must state all five members, with null for a
    // telling that is absent.
    const json::Json got = {{"status", status_name(placed.status)},
                            {"here", ids(placed.here)},
                            {"earlier", ids(placed.earlier)},
                            {"current", id_or_null(placed.current)},
                            {"next", id_or_null(placed.next)}};
    EXPECT_EQ(got, c["expect"]) << c["what"].get<std::string>();
  }
}

}  // namespace
}  // namespace quillstead::context::place_chapter_cases_test
