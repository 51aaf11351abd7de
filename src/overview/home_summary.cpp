/*
 * Builds the JSON summary of one draft: its written count, one chapter with its last line, the
 * cast or the wall pins, and a note. home_summary first loads the chapters in reading order, and
 * the rest leans on that vector: an ordinal is an index plus one, for the chapter and the cast
 * columns alike. The written count picks the view when the request leaves it at Auto, and
 * cast_people or wall_pins then fills its own key. The first read that fails ends the summary with
 * its error.
 */
#include "overview/home_summary.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "foreshadow/registry_view.h"
#include "script/script_line.h"
#include "text/utf8.h"
#include "work/book_state.h"
#include "work/connection.h"
#include "work/drafts.h"

namespace quillstead::overview {

namespace {

constexpr std::size_t kCastColumns = 12;
// Also sets when cast_people may stop walking back, so a larger value can mean reading more early
// chapters.
constexpr std::size_t kCastPeople = 5;
constexpr std::int64_t kWallPins = 5;

// Text and line records are fetched only for a screenplay draft (?2), whose
// written test needs them.
constexpr std::string_view kChapterRows =
    "SELECT c.id, c.title, c.word_count, c.updated_at,\n"
    "                CASE WHEN ?2 THEN c.content END, CASE WHEN ?2 THEN c.script_lines END\n"
    "         FROM live_chapters c LEFT JOIN volumes v ON v.id = c.volume_id AND v.draft_id = "
    "c.draft_id\n"
    "         WHERE c.draft_id = ?1\n"
    "         ORDER BY v.id IS NULL, v.sort, v.id, c.sort, c.id";

// Read for the chosen chapter alone, since kChapterRows leaves a novel's texts out.
constexpr std::string_view kChapterText =
    "SELECT content, script_lines FROM live_chapters WHERE id=?1";

// The people one chapter names; ?1 the chapter.
constexpr std::string_view kCastMentions =
    "SELECT DISTINCT e.id, e.name FROM mentions m JOIN entities e ON e.id = m.entity_id "
    "WHERE m.chapter_id = ?1 AND e.type = 'person' AND e.deleted_at IS NULL";

// One row per card, ordered by its first mention in the chapter, with the id settling ties. If A
// is named at 40 and 5 and B at 10, A comes first.
constexpr std::string_view kWallCards =
    "SELECT e.name, e.type FROM mentions m JOIN entities e ON m.entity_id=e.id\n"
    "         WHERE m.chapter_id=?1 AND e.deleted_at IS NULL GROUP BY e.id\n"
    "         ORDER BY MIN(m.start_offset), e.id LIMIT ?2";

struct ChapterRow {
  std::int64_t id = 0;
  std::string title;
  std::string updated_at;
  // The word count is above zero and, in a screenplay, some line is neither blank nor a heading.
  bool written = false;
};

struct Person {
  std::int64_t id = 0;
  std::string name;
  // Ordinals of the shown columns that name the person; empty for someone last named before the
  // first column.
  std::vector<std::uint64_t> mentioned;
  std::uint64_t last_mention = 0;
};

json::OrderedJson person_json(const Person& p) {
  json::OrderedJson out = json::OrderedJson::object();
  out["id"] = p.id;
  out["name"] = p.name;
  out["mentioned"] = p.mentioned;
  out["lastMention"] = p.last_mention;
  return out;
}

json::OrderedJson wall_item(std::string title, std::string kind) {
  json::OrderedJson out = json::OrderedJson::object();
  out["title"] = std::move(title);
  out["kind"] = std::move(kind);
  return out;
}

// The written chapters are walked from the latest back, each through the
// index of its own mentions: a person's first sighting is its last mention.
// Once the columns are walked and five people are found, whoever is not yet
// found was last named earlier and ranks below them all, so the walk stops.
// A join of every mention with its chapter would read each row of a chapter
// past its text, once per mention of the whole draft.
std::expected<std::vector<Person>, AppError> cast_people(
    db::Connection& conn, const std::vector<ChapterRow>& rows,
    const std::vector<std::uint64_t>& columns) {
  const std::unordered_set<std::uint64_t> in_columns(columns.begin(), columns.end());
  // The columns come in ascending order, so the front is the earliest. Without columns this is 0,
  // no ordinal is below it, and the walk runs to the first chapter.
  const std::uint64_t first_column = columns.empty() ? 0 : columns.front();
  auto named = conn.prepare(kCastMentions);
  if (!named) return std::unexpected(std::move(named.error()));

  std::vector<Person> people;
  // Entity id to index in `people`. Indexes survive the vector's growth, where pointers might not,
  // but the sort below makes them stale.
  std::unordered_map<std::int64_t, std::size_t> at;
  for (std::size_t i = rows.size(); i-- > 0;) {
    const std::uint64_t ordinal = i + 1;
    // With 20 written chapters the columns are 9 to 20: those are walked in any case, and chapter
    // 8 is read if fewer than five people are known. The test sits between chapters, so everyone
    // in a chapter is taken in before the sort settles ties by id.
    if (ordinal < first_column && people.size() >= kCastPeople) break;
    if (!rows[i].written) continue;
    // One prepared statement serves each chapter in turn, and SQLite takes no new binding on a
    // stepped statement until it is reset.
    named->reset();
    named->bind(1, rows[i].id);
    auto walked = db::for_each_row(*named, [&](const db::Statement& row) {
      const auto id = row.int64(0);
      // For a new person the stored index is the place the push_back below fills; for a known one
      // the old index stays, and so does last_mention.
      auto [slot, fresh] = at.try_emplace(id, people.size());
      if (fresh) people.push_back({id, row.optional_text(1).value_or(""), {}, ordinal});
      if (in_columns.contains(ordinal)) people[slot->second].mentioned.push_back(ordinal);
    });
    if (!walked) return std::unexpected(std::move(walked.error()));
  }
  std::ranges::sort(people, [](const Person& a, const Person& b) {
    return a.last_mention != b.last_mention ? a.last_mention > b.last_mention : a.id < b.id;
  });
  if (people.size() > kCastPeople) people.resize(kCastPeople);
  // The walk went backwards, so the ordinals were collected in descending order.
  for (auto& p : people) std::ranges::sort(p.mentioned);
  return people;
}

std::expected<json::OrderedJson, AppError> wall_pins(db::Connection& conn, std::int64_t chapter_id,
                                                     bool include_foreshadow) {
  json::OrderedJson pins = json::OrderedJson::array();
  if (include_foreshadow) {
    auto view = foreshadow::load_registry_view(conn, chapter_id);
    if (!view) return std::unexpected(std::move(view.error()));
    for (const auto& clue : view->clues) {
      if (pins.size() >= static_cast<std::size_t>(kWallPins)) break;
      // One live link is enough to count the clue as revealed and leave it off the wall.
      const bool revealed = std::ranges::any_of(
          view->links, [&](const auto& link) { return link.clue_id == clue.id && link.live; });
      if (revealed) continue;
      // The first live anchor of this clue in this chapter gives the pin, and the break keeps it
      // to one pin per clue. A clue with no such anchor gets none.
      for (const auto& anchor : view->anchors) {
        if (!anchor.live || anchor.shown.chapter_id != chapter_id) continue;
        if (std::ranges::find(clue.anchor_ids, anchor.id) == clue.anchor_ids.end()) continue;
        pins.push_back(wall_item(anchor.shown.quote, "clue"));
        break;
      }
    }
  }
  const auto room = kWallPins - static_cast<std::int64_t>(pins.size());
  // Five clues fill the wall and leave no query to run. Cards get the places left over: two clues
  // leave a LIMIT of 3.
  if (room <= 0) return pins;
  auto walked = db::for_each_row(
      conn, kWallCards,
      [&](const db::Statement& row) {
        auto name = row.optional_text(0);
        if (name) pins.push_back(wall_item(std::move(*name), row.optional_text(1).value_or("")));
      },
      chapter_id, room);
  if (!walked) return std::unexpected(std::move(walked.error()));
  return pins;
}

}  // namespace

// The index in kHomeViewNames is cast straight to the enum, so the names must stand in the order
// of the enumerators, counted from 0.
std::optional<HomeView> home_view_from_name(std::string_view name) {
  for (std::size_t i = 0; i < std::size(kHomeViewNames); ++i)
    if (kHomeViewNames[i] == name) return static_cast<HomeView>(i);
  return std::nullopt;
}

// A view asked for by name is kept whatever the count. Auto gives Last up to 15 written chapters,
// Cast from 16 to 30 and Wall from 31; the larger limit has to be tested first.
HomeView effective_home_view(HomeView asked, std::uint64_t written) {
  if (asked != HomeView::Auto) return asked;
  if (written >= 31) return HomeView::Wall;
  if (written >= 16) return HomeView::Cast;
  return HomeView::Last;
}

std::string novel_last_line(std::string_view text) {
  auto lines = script::split_lines(text);
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    auto line = text::trim_white(*it);  // a "\r" before the break is white space too
    if (!line.empty()) return std::string(line);
  }
  return {};
}

// Headings are passed over, so a text of nothing but headings and blank lines gives an empty
// string, which home_summary takes as not written. Line records that are missing or do not parse
// start as an empty list, which is then synced to the text.
std::string script_last_line(std::string_view text, std::optional<std::string_view> lines_json) {
  std::vector<script::ScriptLine> records;
  if (lines_json) {
    if (auto parsed = script::parse_script_lines(*lines_json)) records = std::move(*parsed);
  }
  records = script::sync_script_lines(text, std::move(records));
  const auto lines = script::split_lines(text);
  // Lines and records are read by the same index, so the shorter list bounds the walk.
  const std::size_t n = std::min(lines.size(), records.size());
  for (std::size_t i = n; i-- > 0;) {
    if (records[i].k == script::LineKind::Heading) continue;
    auto line = text::trim_white(lines[i]);
    if (!line.empty()) return std::string(line);
  }
  return {};
}

std::expected<std::string, AppError> read_tomorrow_note(work::OpenBook& book) {
  // Has to live as long as `conn`, which may point into it.
  std::optional<db::Connection> own;
  db::Connection* conn = &book.conn;
  if (!work::draft_in_main_file(book)) {
    auto opened = work::open_work_readonly(book.path);
    if (!opened) return std::unexpected(std::move(opened.error()));
    own = std::move(*opened);
    conn = &*own;
  }
  auto note = work::read_meta(*conn, kTomorrowNoteKey);
  if (!note) return std::unexpected(std::move(note.error()));
  // A note that was never stored reads as an empty string.
  return note->value_or("");
}

std::expected<json::OrderedJson, AppError> home_summary(work::OpenBook& book,
                                                        const HomeRequest& request) {
  db::Connection& conn = book.conn;
  auto script = work::draft_is_script(conn, request.draft_id);
  if (!script) return std::unexpected(std::move(script.error()));

  std::vector<ChapterRow> rows;
  std::uint64_t written = 0;
  auto walked = db::for_each_row(
      conn, kChapterRows,
      [&](const db::Statement& row) {
        ChapterRow r{row.int64(0), row.optional_text(1).value_or(""),
                     row.optional_text(3).value_or(""), row.int64(2) > 0};
        // A word count of zero settles the matter without parsing the script.
        if (r.written && *script) {
          auto lines = row.is_null(5) ? std::nullopt : std::optional(row.text_view(5));
          r.written = !script_last_line(row.is_null(4) ? "" : row.text_view(4), lines).empty();
        }
        written += r.written ? 1 : 0;
        rows.push_back(std::move(r));
      },
      request.draft_id, *script ? 1 : 0);
  if (!walked) return std::unexpected(std::move(walked.error()));

  // Each key gets a default here, so a draft without chapters still answers with the full set.
  json::OrderedJson out = json::OrderedJson::object();
  out["written"] = written;
  out["chapter"] = nullptr;
  out["columns"] = json::OrderedJson::array();
  out["people"] = json::OrderedJson::array();
  out["clues"] = json::OrderedJson::array();

  std::optional<std::size_t> chosen;
  if (request.chapter_id) {
    auto it = std::ranges::find(rows, *request.chapter_id, &ChapterRow::id);
    // An id that is not among the draft's live chapters is no error: the choice falls to the
    // written chapter updated last.
    if (it != rows.end()) chosen = static_cast<std::size_t>(it - rows.begin());
  }
  if (!chosen) {
    // Byte order of the stamps; on a tie the later chapter wins.
    for (std::size_t i = 0; i < rows.size(); ++i)
      if (rows[i].written && (!chosen || rows[i].updated_at >= rows[*chosen].updated_at))
        chosen = i;
  }
  // Nothing is written yet, so the first chapter stands in.
  if (!chosen && !rows.empty()) chosen = 0;

  if (chosen) {
    const ChapterRow& row = rows[*chosen];
    std::string content;
    std::optional<std::string> lines;
    auto read = db::for_each_row(
        conn, kChapterText,
        [&](const db::Statement& r) {
          content = r.optional_text(0).value_or("");
          lines = r.optional_text(1);
        },
        row.id);
    if (!read) return std::unexpected(std::move(read.error()));
    auto last_line = *script ? script_last_line(content, lines) : novel_last_line(content);
    json::OrderedJson chapter = json::OrderedJson::object();
    chapter["id"] = row.id;
    chapter["ordinal"] = static_cast<std::uint64_t>(*chosen + 1);
    chapter["title"] = row.title;
    chapter["content"] = std::move(content);
    chapter["lastLine"] = std::move(last_line);
    out["chapter"] = std::move(chapter);

    // With nothing written, even a request for Cast or Wall is treated as Last.
    switch (written ? effective_home_view(request.view, written) : HomeView::Last) {
      case HomeView::Cast: {
        std::vector<std::uint64_t> columns;
        // Takes the latest twelve written chapters from the back, then reverses them, because
        // cast_people reads front() as the earliest. With 14 chapters, all written, the columns
        // are 3 to 14.
        for (std::size_t i = rows.size(); i-- > 0 && columns.size() < kCastColumns;)
          if (rows[i].written) columns.push_back(i + 1);
        std::ranges::reverse(columns);
        auto people = cast_people(conn, rows, columns);
        if (!people) return std::unexpected(std::move(people.error()));
        out["columns"] = columns;
        for (const auto& p : *people) out["people"].push_back(person_json(p));
        break;
      }
      case HomeView::Wall: {
        auto pins = wall_pins(conn, row.id, request.include_foreshadow);
        if (!pins) return std::unexpected(std::move(pins.error()));
        out["clues"] = std::move(*pins);
        break;
      }
      default:
        break;
    }
  }

  // Read whether or not a chapter was found.
  auto note = read_tomorrow_note(book);
  if (!note) return std::unexpected(std::move(note.error()));
  out["note"] = std::move(*note);
  return out;
}

}  // namespace quillstead::overview
