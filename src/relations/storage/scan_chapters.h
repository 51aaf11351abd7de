// The chapters as the relation scan sees them: their texts, source hashes,
// scan stamps and scan states, in the one reading order of the chapters.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "reading_order/reading_order.h"

namespace quillstead::relations {

// The rule version every store writes into its stamp.
inline constexpr std::uint16_t kScanRuleVersion = 8;

// 64-bit FNV-1a of the text's UTF-8 bytes as 16 lower-case hex digits.
std::string chapter_source_hash(std::string_view text);

struct ScanStamp {
  std::uint16_t version = 1;
  std::string hash;  // the text after "v<version>:"; the whole text for version 1
};
// Anything but "v" + digits (a leading "+" allowed, at most 65535) + ":"
// reads as version 1 holding the whole text: the bare hash of old books.
ScanStamp parse_scan_stamp(std::string_view text);
// "v8:" + the hash.
std::string scan_stamp_text(std::string_view source_hash);

enum class ScanState { Empty, Ready, Pending, Stale };

struct ScanChapter {
  std::int64_t id = 0;
  std::int64_t ordinal = 0;  // 1-based position in the loaded list
  std::string title;
  std::optional<std::string> volume_title;  // draft 1 only
  std::optional<std::int64_t> arc_id;       // the top arc
  std::optional<std::string> arc_title;
  std::string content;
  std::string source_hash;  // of `content`
  bool text_loaded = true;  // false: `content` and `source_hash` are left empty
  bool has_text = false;
  bool ignored = false;  // an AI-ignore entry applies to the current text
  ScanState state = ScanState::Empty;
  bool rule_update = false;  // ready, but stamped below the current rule version
};

// A compact JSON array of the ids, the form load_scan_chapters takes.
std::string chapter_id_array(std::span<const std::int64_t> ids);

// The live chapters of `draft_id` in reading order; only those listed in
// `chapter_ids` (a JSON array text of ids) when given, each once.
std::expected<std::vector<ScanChapter>, AppError> load_scan_chapters(
    db::Connection& conn, std::int64_t draft_id,
    const std::optional<std::string>& chapter_ids = std::nullopt);

// How much of each text the loader keeps. The relation state of a chapter
// needs the texts of the chapters it has evidence in, which are the scanned
// ones; the others are read again only when some evidence points at them.
enum class ScanText {
  Full,
  // Text and hash kept only for chapters with a scan stamp; no volume or
  // arc titles.
  Stamped,
};

// The chapters of `draft_id` in `order`, a reading order the caller holds.
std::expected<std::vector<ScanChapter>, AppError> load_scan_chapters(
    db::Connection& conn, std::int64_t draft_id, std::span<const std::int64_t> order,
    ScanText text);

// The same as the Stamped list of the draft whose rows, in reading order,
// the caller has read already (their texts are not used), but with every
// text left out: the evidence's chapters are read by load_missing_texts.
// Whether each text is blank and its hash are kept for the connection
// between calls, so only the texts it changed since are read again.
std::expected<std::vector<ScanChapter>, AppError> load_scan_chapters(
    db::Connection& conn, std::span<const chapters::DraftChapterRow> rows);

// Reads the text and hash of those of `ids` whose chapter in `chapters` has
// them left out; the others stay as they are.
std::expected<void, AppError> load_missing_texts(db::Connection& conn,
                                                 std::vector<ScanChapter>& chapters,
                                                 std::span<const std::int64_t> ids);

// Whether an AI-ignore entry of the chapter applies to its current text.
std::expected<bool, AppError> chapter_ignore_applies(db::Connection& conn, std::int64_t chapter_id);

// The live chapters of draft 1 → their 1-based ordinals in reading order.
std::expected<std::unordered_map<std::int64_t, std::int64_t>, AppError> list_main_chapter_ids(
    db::Connection& conn);

// Whether `candidate_id` is the chapter just before `chapter_id` in draft 1.
std::expected<bool, AppError> main_previous_chapter_id(db::Connection& conn,
                                                       std::int64_t candidate_id,
                                                       std::int64_t chapter_id);

// Whether a previous-chapter basis (the chapter `basis_chapter_id` with the
// text of `basis_hash`) still holds for `chapter_id`: still just before it,
// not ignored, its text unchanged.
std::expected<bool, AppError> chapter_text_and_hash(db::Connection& conn,
                                                    std::int64_t basis_chapter_id,
                                                    std::string_view basis_hash,
                                                    std::int64_t chapter_id);

}  // namespace quillstead::relations
