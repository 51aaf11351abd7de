/*
 * Loads chapters as the relation scan sees them: their place, whether they hold text, whether they
 * are ignored, and a state found by comparing the stored stamp with the current text's hash. Two
 * loaders go through load_in_order and read the texts with the rows. The one given draft rows
 * works from marks kept per connection, so an unchanged text can be left unread;
 * load_missing_texts then adds the texts a caller needs. The rest answers questions about the main
 * draft's order, ignores, and whether a basis chapter still holds.
 */
#include "relations/storage/scan_chapters.h"

#include <mutex>
#include <unordered_set>
#include <utility>

#include "json/value.h"
#include "reading_order/reading_order.h"
#include "text/hash.h"
#include "text/text_delta.h"
#include "text/utf8.h"

namespace quillstead::relations {
namespace {

// Texts are read here once per chapter; the order comes from the reading
// order helper, so SQLite's sorter never carries them.
constexpr std::string_view kDraftChapters =
    "SELECT c.id, c.title, c.content, CASE WHEN c.draft_id = 1 THEN v.title END,\n"
    "       COALESCE(pa.id, ca.id), CASE WHEN pa.id IS NOT NULL THEN pa.title ELSE ca.title END,\n"
    "       s.source_hash, i.source_text\n"
    "  FROM live_chapters c\n"
    "  LEFT JOIN volumes v ON v.id = c.volume_id\n"
    "  LEFT JOIN arcs ca ON ca.id = c.arc_id AND ca.deleted_at IS NULL\n"
    "  LEFT JOIN arcs pa ON pa.id = ca.parent_id AND pa.deleted_at IS NULL\n"
    "  LEFT JOIN relation_scan_chapters s ON s.chapter_id = c.id\n"
    "  LEFT JOIN ai_chapter_ignores i ON i.chapter_id = c.id AND i.source_text IS NOT NULL\n"
    " WHERE c.draft_id = ?1 AND (?2 IS NULL OR c.id IN (SELECT value FROM json_each(?2)))";

// The same rows without the volume and arc titles, which the relation state
// of a chapter leaves unread; stamps and ignores come from their own small
// reads rather than a lookup per chapter.
constexpr std::string_view kDraftChapterStates =
    "SELECT c.id, c.title, c.content FROM live_chapters c\n"
    " WHERE c.draft_id = ?1 AND (?2 IS NULL OR c.id IN (SELECT value FROM json_each(?2)))";
constexpr std::string_view kStamps = "SELECT chapter_id, source_hash FROM relation_scan_chapters";
constexpr std::string_view kIgnores =
    "SELECT chapter_id, source_text FROM ai_chapter_ignores WHERE source_text IS NOT NULL";

// A deleted chapter gives no row, which chapter_ignore_applies answers as not ignored.
constexpr std::string_view kIgnoredSource =
    "SELECT i.source_text, c.content FROM ai_chapter_ignores i JOIN chapters c ON c.id = "
    "i.chapter_id\n"
    "         WHERE i.chapter_id = ?1 AND i.source_text IS NOT NULL AND c.deleted_at IS NULL";

// An ignore is tied to the text it was made for. It survives an edit that same_alphanumeric
// accepts and lapses with any other.
bool ignore_fits(std::string_view ignored_text, std::string_view content) {
  return ignored_text == content || text::same_alphanumeric(ignored_text, content);
}

std::expected<std::vector<std::int64_t>, AppError> main_order(db::Connection& conn) {
  return chapters::read_draft_order(conn, 1);
}

}  // namespace

// The hash covers the raw bytes, so even an added space makes a stamp stale. Stored stamps hold
// its result: another hash function would turn every scanned chapter stale.
std::string chapter_source_hash(std::string_view text) { return text::hex16(text::fnv1a64(text)); }

// Reads "v<version>:<hash>". Anything else counts as version 1 with the whole text as the hash:
// "v2:ab12" gives 2 and "ab12", while "ab12" gives 1 and "ab12", and "v:ab12" gives 1 and
// "v:ab12".
ScanStamp parse_scan_stamp(std::string_view text) {
  const ScanStamp fallback{1, std::string(text)};
  if (!text.starts_with('v')) return fallback;
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return fallback;
  std::string_view digits = text.substr(1, colon - 1);
  // One leading plus is accepted, so "v+2:ab12" also reads as version 2.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return fallback;
  std::uint32_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return fallback;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    // Checked after each digit, so the value is at most 65535 * 10 + 9 = 655359 before the check
    // and cannot overflow, however long the digits run.
    if (value > 65535) return fallback;
  }
  return ScanStamp{static_cast<std::uint16_t>(value), std::string(text.substr(colon + 1))};
}

// Must stay in the form parse_scan_stamp reads; otherwise the whole text would be taken for a hash
// and never match.
std::string scan_stamp_text(std::string_view source_hash) {
  std::string out = "v";
  out += std::to_string(kScanRuleVersion);
  out += ':';
  out.append(source_hash);
  return out;
}

namespace {

// Both the full and the stamped load build their chapters here, so the rules for the state are the
// same for both.
ScanChapter scan_chapter_of(std::int64_t id, std::string title, std::string_view content,
                            ScanText text, const std::optional<std::string_view>& stamp,
                            const std::optional<std::string_view>& ignored) {
  ScanChapter ch;
  ch.id = id;
  ch.title = std::move(title);
  ch.has_text = !text::is_blank(content);
  if (ignored) ch.ignored = ignore_fits(*ignored, content);
  // Without a stamp the state needs no hash, so the stamped load leaves the text out; text_loaded
  // then tells load_missing_texts to fetch it.
  if (text == ScanText::Full || stamp) {
    ch.content = std::string(content);
    ch.source_hash = chapter_source_hash(content);
  } else {
    ch.text_loaded = false;
  }
  // Blank text is tested first, so a scanned chapter that was emptied is Empty and not Stale.
  if (!ch.has_text) {
    ch.state = ScanState::Empty;
  } else if (!stamp) {
    ch.state = ScanState::Pending;
  } else {
    const ScanStamp parsed = parse_scan_stamp(*stamp);
    ch.state = parsed.hash == ch.source_hash ? ScanState::Ready : ScanState::Stale;
    // Set only while the text is unchanged: a stamp "v1:h" on a text that still hashes to h, under
    // a rule version above 1. With a changed text the chapter is simply Stale.
    ch.rule_update = parsed.hash == ch.source_hash && parsed.version < kScanRuleVersion;
  }
  return ch;
}

// The text view belongs to the current row and ends when the statement steps, so scan_chapter_of
// copies what it keeps.
ScanChapter read_scan_chapter(const db::Statement& r, ScanText text,
                              const std::optional<std::string_view>& stamp,
                              const std::optional<std::string_view>& ignored) {
  ScanChapter ch = scan_chapter_of(r.int64(0), r.text(1), r.text_view(2), text, stamp, ignored);
  // Only the full query selects these columns; the stamped one ends at the content.
  if (text == ScanText::Full) {
    ch.volume_title = r.optional_text(3);
    ch.arc_id = r.optional_int64(4);
    ch.arc_title = r.optional_text(5);
  }
  return ch;
}

using IdTexts = std::unordered_map<std::int64_t, std::string>;

std::expected<void, AppError> read_stamps_and_ignores(db::Connection& conn, IdTexts& stamps,
                                                      IdTexts& ignores) {
  for (auto [sql, into] : {std::pair(kStamps, &stamps), std::pair(kIgnores, &ignores)}) {
    auto read = db::for_each_row(
        conn, sql, [&](const db::Statement& r) { into->emplace(r.int64(0), r.text(1)); });
    if (!read) return std::unexpected(std::move(read.error()));
  }
  return {};
}

// The view points into the map's string, so the map must outlive it.
std::optional<std::string_view> found_in(const IdTexts& in, std::int64_t id) {
  auto at = in.find(id);
  if (at == in.end()) return std::nullopt;
  return at->second;
}

std::expected<std::vector<ScanChapter>, AppError> load_in_order(
    db::Connection& conn, std::int64_t draft_id, std::span<const std::int64_t> order,
    const std::optional<std::string>& chapter_ids, ScanText text) {
  // Each row lands in its place in the order; chapters the query does not
  // give are dropped after.
  std::unordered_map<std::int64_t, std::size_t> place;
  // Maps each chapter id to its index in the order, so rows can arrive in any sequence without
  // sorting.
  place.reserve(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) place.emplace(order[i], i);
  IdTexts stamps;
  IdTexts ignores;
  // The full query joins stamps and ignores itself, so the maps stay empty in that case.
  if (text == ScanText::Stamped) {
    if (auto read = read_stamps_and_ignores(conn, stamps, ignores); !read)
      return std::unexpected(std::move(read.error()));
  }
  std::vector<ScanChapter> slots(order.size());
  std::vector<bool> filled(order.size(), false);
  auto walked = db::for_each_row(
      conn, text == ScanText::Full ? kDraftChapters : kDraftChapterStates,
      [&](const db::Statement& r) {
        const std::int64_t id = r.int64(0);
        auto at = place.find(id);
        // A chapter of the draft that the given order does not list is left out.
        if (at == place.end()) return;
        if (text == ScanText::Full) {
          const auto stamp = r.optional_text(6);
          const auto ignored = r.optional_text(7);
          slots[at->second] = read_scan_chapter(r, text, stamp, ignored);
        } else {
          slots[at->second] =
              read_scan_chapter(r, text, found_in(stamps, id), found_in(ignores, id));
        }
        // Tells a loaded slot from a default one, which would otherwise pass for a chapter with id
        // 0 or none.
        filled[at->second] = true;
      },
      draft_id, chapter_ids);
  if (!walked) return std::unexpected(std::move(walked.error()));
  std::vector<ScanChapter> out;
  out.reserve(slots.size());
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (!filled[i]) continue;
    out.push_back(std::move(slots[i]));
    // Counts only the chapters given out. For the order 5, 8, 9 with 8 missing, 9 gets ordinal 2;
    // with a chapter filter the ordinal is therefore the place in the selection, not in the draft.
    out.back().ordinal = static_cast<std::int64_t>(out.size());
  }
  return out;
}

}  // namespace

// `chapter_ids` is the text of a JSON array, as chapter_id_array makes it; none means the whole
// draft.
std::expected<std::vector<ScanChapter>, AppError> load_scan_chapters(
    db::Connection& conn, std::int64_t draft_id, const std::optional<std::string>& chapter_ids) {
  auto order = chapters::read_draft_order(conn, draft_id);
  if (!order) return std::unexpected(std::move(order.error()));
  return load_in_order(conn, draft_id, *order, chapter_ids, ScanText::Full);
}

// For a caller that already has the order: it is not read again, and no filter applies.
std::expected<std::vector<ScanChapter>, AppError> load_scan_chapters(
    db::Connection& conn, std::int64_t draft_id, std::span<const std::int64_t> order,
    ScanText text) {
  return load_in_order(conn, draft_id, order, std::nullopt, text);
}

namespace {

// Whether each chapter's text is blank and its source hash, kept per book
// connection between calls: the relation state of one chapter needs them for
// every chapter, and reading every text for them costs the whole book. The
// connection lists the chapters whose text it changes; another connection's
// commit, or a list that let changes go, drops everything kept.
struct TextMark {
  bool has_text = false;
  std::optional<std::string> hash;  // made when first asked for
};
struct KeptMarks {
  std::uint32_t data_version = 0;  // "PRAGMA data_version" when kept
  std::uint64_t logged = 0;        // the place in the connection's log
  std::unordered_map<std::int64_t, TextMark> marks;
};
constexpr std::string_view kChaptersTable = "chapters";
const std::initializer_list<std::string_view> kTextColumn = {"content"};
// Book connections whose marks are kept; the oldest goes first.
constexpr std::size_t kMostKeptBooks = 8;
// Guards g_marks only. The database reads in kept_marks and keep_marks that need no map entry are
// done before it is taken.
std::mutex g_marks_mutex;
std::unordered_map<std::uint64_t, KeptMarks> g_marks;

// "PRAGMA data_version": it moves with other connections' commits only.
std::optional<std::uint32_t> others_version(db::Connection& conn) {
  auto version = db::query_int64(conn, "PRAGMA data_version");
  if (!version || !*version) return std::nullopt;
  return static_cast<std::uint32_t>(**version);
}

// The marks kept for the connection as its rows stand now; none when the
// connection cannot tell its changes.
std::optional<KeptMarks> kept_marks(db::Connection& conn) {
  // Logging is requested before the log's place is read, so that the place belongs to a log that
  // covers this column.
  conn.log_row_ids(kChaptersTable, kTextColumn);
  const db::ChangeMark mark = conn.change_mark();
  const auto logged = conn.row_ids_logged(kChaptersTable, kTextColumn);
  const auto version = others_version(conn);
  // None means the marks can be neither trusted nor kept. It differs from the empty marks returned
  // below, which the caller fills and may keep.
  if (mark.connection == 0 || !logged || !version) return std::nullopt;
  std::lock_guard lock(g_marks_mutex);
  KeptMarks out;
  // Version and log place are taken before any text is read. keep_marks compares them again
  // afterwards, so a change in between is noticed.
  out.data_version = *version;
  out.logged = *logged;
  auto at = g_marks.find(mark.connection);
  if (at == g_marks.end() || at->second.data_version != *version) return out;
  auto changed = conn.row_ids_since(kChaptersTable, kTextColumn, at->second.logged);
  if (!changed) return out;
  // The marks are moved out and their entry removed. A load that fails before keep_marks therefore
  // costs a fresh read next time and leaves no half-updated entry behind.
  out.marks = std::move(at->second.marks);
  // Only chapters whose text changed lose their mark; fill_marks reads those again.
  for (const std::int64_t id : *changed) out.marks.erase(id);
  g_marks.erase(at);
  return out;
}

// Keeps the marks unless the connection's write is still open: a rollback
// restores texts without telling their rows.
void keep_marks(db::Connection& conn, KeptMarks marks) {
  const db::ChangeMark mark = conn.change_mark();
  // Besides an open write, a moved version or log place also drops the marks, as they could mix
  // texts from before and after the change.
  if (sqlite3_txn_state(conn.raw(), "main") == SQLITE_TXN_WRITE ||
      others_version(conn) != marks.data_version ||
      conn.row_ids_logged(kChaptersTable, kTextColumn) != marks.logged)
    return;
  std::lock_guard lock(g_marks_mutex);
  // Room is made only for a connection not yet in the map, by removing the lowest connection
  // number. With 8 kept, a ninth replaces one and the size stays 8.
  if (g_marks.size() >= kMostKeptBooks && !g_marks.contains(mark.connection))
    g_marks.erase(std::ranges::min_element(g_marks, {}, [](const auto& e) { return e.first; }));
  g_marks.insert_or_assign(mark.connection, std::move(marks));
}

// The rows' marks, read for those not kept: every row's blank check, and
// the hash of those `hashed` holds. Ignored chapters' texts land in
// `ignored_texts` as they are read.
std::expected<void, AppError> fill_marks(db::Connection& conn,
                                         std::span<const chapters::DraftChapterRow> rows,
                                         const IdTexts& hashed, const IdTexts& ignores,
                                         KeptMarks& kept, IdTexts& ignored_texts) {
  std::string list = "[";
  for (const auto& row : rows) {
    const auto at = kept.marks.find(row.id);
    // A mark is enough when it has the hash a stamped chapter needs. An ignored chapter is read
    // every time, because its ignore is checked against the text and marks hold none.
    const bool known = at != kept.marks.end() && (at->second.hash || !hashed.contains(row.id)) &&
                       !ignores.contains(row.id);
    if (known) continue;
    if (list.size() > 1) list.push_back(',');
    list += std::to_string(row.id);
  }
  // Only the opening bracket is there: every row is known, so no query runs.
  if (list.size() == 1) return {};
  list.push_back(']');
  return db::for_each_row(
      conn, "SELECT id, content FROM live_chapters WHERE id IN (SELECT value FROM json_each(?1))",
      [&](const db::Statement& r) {
        const std::int64_t id = r.int64(0);
        const std::string_view content = r.text_view(1);
        TextMark& mark = kept.marks[id];
        mark.has_text = !text::is_blank(content);
        // A hash already present still fits, since marks of changed chapters were removed before.
        // Chapters without a stamp get none, as their state does not depend on it.
        if (hashed.contains(id) && !mark.hash) mark.hash = chapter_source_hash(content);
        if (ignores.contains(id)) ignored_texts.emplace(id, std::string(content));
      },
      list);
}

}  // namespace

// Gives states without texts: each chapter has text_loaded false and no source hash of its own, so
// a caller that needs either must use load_missing_texts.
std::expected<std::vector<ScanChapter>, AppError> load_scan_chapters(
    db::Connection& conn, std::span<const chapters::DraftChapterRow> rows) {
  IdTexts stamps;
  IdTexts ignores;
  if (auto read = read_stamps_and_ignores(conn, stamps, ignores); !read)
    return std::unexpected(std::move(read.error()));
  KeptMarks kept;
  const auto found = kept_marks(conn);
  if (found) kept = std::move(*found);
  IdTexts ignored_texts;
  // Must come before the loop, which reads the marks and the ignored texts it fills.
  if (auto filled = fill_marks(conn, rows, stamps, ignores, kept, ignored_texts); !filled)
    return std::unexpected(std::move(filled.error()));
  std::vector<ScanChapter> out;
  out.reserve(rows.size());
  for (const auto& row : rows) {
    ScanChapter ch;
    ch.id = row.id;
    ch.title = std::string(row.title);
    // The place among the given rows, from 1; the caller's order is taken as it is.
    ch.ordinal = static_cast<std::int64_t>(out.size() + 1);
    ch.text_loaded = false;
    // A row for which the query gave no text gets a default mark here and so reads as Empty.
    const TextMark& mark = kept.marks[row.id];
    ch.has_text = mark.has_text;
    if (const auto ignored = found_in(ignores, row.id)) {
      const auto text = found_in(ignored_texts, row.id);
      // Without the current text the ignore cannot be confirmed, so the chapter counts as not
      // ignored.
      ch.ignored = text && ignore_fits(*ignored, *text);
    }
    const auto stamp = found_in(stamps, row.id);
    if (!ch.has_text) {
      ch.state = ScanState::Empty;
    } else if (!stamp) {
      ch.state = ScanState::Pending;
    } else {
      const ScanStamp parsed = parse_scan_stamp(*stamp);
      // A missing hash counts as a difference, which gives Stale and not Ready.
      const bool same = mark.hash && parsed.hash == *mark.hash;
      ch.state = same ? ScanState::Ready : ScanState::Stale;
      ch.rule_update = same && parsed.version < kScanRuleVersion;
    }
    out.push_back(std::move(ch));
  }
  // Kept only when kept_marks could vouch for the connection; otherwise later changes would go
  // unseen.
  if (found) keep_marks(conn, std::move(kept));
  return out;
}

// Fills text and hash in place for the wanted chapters that lack them. State and ignore stay as
// loaded, and a chapter no longer live keeps text_loaded false without an error.
std::expected<void, AppError> load_missing_texts(db::Connection& conn,
                                                 std::vector<ScanChapter>& chapters,
                                                 std::span<const std::int64_t> ids) {
  std::unordered_set<std::int64_t> wanted(ids.begin(), ids.end());
  // Holds pointers into `chapters`, so the vector must not grow or be reordered until the query is
  // done.
  std::unordered_map<std::int64_t, ScanChapter*> missing;
  for (ScanChapter& ch : chapters)
    if (!ch.text_loaded && wanted.contains(ch.id)) missing.emplace(ch.id, &ch);
  if (missing.empty()) return {};
  std::string list = "[";
  for (const auto& [id, ch] : missing) {
    if (list.size() > 1) list.push_back(',');
    list += std::to_string(id);
  }
  list.push_back(']');
  return db::for_each_row(
      conn, "SELECT id, content FROM live_chapters WHERE id IN (SELECT value FROM json_each(?1))",
      [&](const db::Statement& r) {
        auto at = missing.find(r.int64(0));
        if (at == missing.end()) return;
        ScanChapter& ch = *at->second;
        ch.content = r.text(1);
        ch.source_hash = chapter_source_hash(ch.content);
        ch.text_loaded = true;
      },
      list);
}

std::expected<bool, AppError> chapter_ignore_applies(db::Connection& conn,
                                                     std::int64_t chapter_id) {
  auto fits = db::query_one(
      conn, kIgnoredSource,
      [](const db::Statement& r) { return ignore_fits(r.text_view(0), r.text_view(1)); },
      chapter_id);
  if (!fits) return std::unexpected(std::move(fits.error()));
  // No row means no ignore with a source text, or a deleted chapter; both answer false.
  return fits->value_or(false);
}

// Maps each chapter of the main draft to its place in reading order, counted from 1.
std::expected<std::unordered_map<std::int64_t, std::int64_t>, AppError> list_main_chapter_ids(
    db::Connection& conn) {
  auto order = main_order(conn);
  if (!order) return std::unexpected(std::move(order.error()));
  std::unordered_map<std::int64_t, std::int64_t> ordinals;
  ordinals.reserve(order->size());
  for (std::size_t i = 0; i < order->size(); ++i) {
    ordinals.emplace((*order)[i], static_cast<std::int64_t>(i + 1));
  }
  return ordinals;
}

std::expected<bool, AppError> main_previous_chapter_id(db::Connection& conn,
                                                       std::int64_t candidate_id,
                                                       std::int64_t chapter_id) {
  auto order = main_order(conn);
  if (!order) return std::unexpected(std::move(order.error()));
  // Starts at the second place because the first chapter has nothing before it. In the order 4, 7,
  // 9, candidate 7 fits chapter 9 and candidate 4 does not; a chapter outside the order gives
  // false.
  for (std::size_t i = 1; i < order->size(); ++i) {
    if ((*order)[i] == chapter_id) return (*order)[i - 1] == candidate_id;
  }
  return false;
}

// Answers whether evidence resting on an earlier chapter still stands: that chapter must come
// directly before, not be ignored, and still have the text the hash was made from. The text is
// hashed last, once the other checks have passed.
std::expected<bool, AppError> chapter_text_and_hash(db::Connection& conn,
                                                    std::int64_t basis_chapter_id,
                                                    std::string_view basis_hash,
                                                    std::int64_t chapter_id) {
  auto previous = main_previous_chapter_id(conn, basis_chapter_id, chapter_id);
  if (!previous) return std::unexpected(std::move(previous.error()));
  if (!*previous) return false;
  auto ignored = chapter_ignore_applies(conn, basis_chapter_id);
  if (!ignored) return std::unexpected(std::move(ignored.error()));
  if (*ignored) return false;
  auto content = db::query_value<std::string>(
      conn, "SELECT content FROM live_chapters WHERE id = ?1", basis_chapter_id);
  if (!content) return std::unexpected(std::move(content.error()));
  // A basis chapter that is no longer live has no content here and gives false, not an error.
  return *content && chapter_source_hash(**content) == basis_hash;
}

// Builds the array text json_each expects, such as [3,5]. An empty span gives [], which selects no
// chapter, whereas leaving the filter out selects all of them.
std::string chapter_id_array(std::span<const std::int64_t> ids) {
  json::Json out = json::Json::array();
  for (const auto id : ids) out.push_back(id);
  return json::compact_text(out);
}

}  // namespace quillstead::relations
