/*
 * Reads and writes the single story_weave row, with two in-process memos to spare repeated work.
 * Loading parses the stored text, validates it, tidies the layout in memory and checks again if
 * scenes moved. Saving checks the new document, compares revisions, checks the stored document
 * unless the caller confirmed, then upserts under the next revision. One memo holds the last text
 * parsed for loading; the other holds the last text that passed the checks, filled by a save or a
 * stored check and consulted by the next stored check. The draft kind, read from the same
 * connection, steers validation on both paths.
 */
#include "weave/store.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>

#include "weave/format.h"
#include "weave/messages.h"
#include "weave/order.h"
#include "weave/validate.h"
#include "work/draft_companion.h"

namespace quillstead::weave {

namespace {

constexpr std::string_view kPalette[8] = {"#397D65", "#4275A4", "#9B6434", "#815B9B",
                                          "#A35265", "#477F86", "#607846", "#74649C"};

// Minute of Y-01-01 00:00 counted from the days before year Y.
std::int64_t year_start_minute(std::int64_t y) {
  // Counts the whole years before y, adding a leap day per 4 years, dropping one per 100 and
  // restoring one per 400. For y = 5, p is 4 and the days are 1460 + 1 - 0 + 0 = 1461; for y = 1
  // they are 0, which gives kFirstMinute itself.
  const std::int64_t p = y - 1;
  return (365 * p + p / 4 - p / 100 + p / 400) * kMinutesPerDay + kFirstMinute;
}

bool leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The last document text known to pass the stored-document check, and the
// draft kind it passed for. The check depends on nothing else, so the next
// save of the same weave compares the stored bytes instead of parsing and
// checking them again: on a long weave that parse is a third of a save.
class CheckedText {
 public:
  // Both the kind and the full text must match, since the same text may pass for one draft kind
  // and fail for the other. known_ keeps the initial state from matching an empty text.
  bool passed(std::string_view text, bool script) const {
    std::lock_guard lock(mutex_);
    return known_ && script_ == script && text_ == text;
  }
  void remember(std::string text, bool script) {
    std::lock_guard lock(mutex_);
    text_ = std::move(text);
    script_ = script;
    known_ = true;
  }

 private:
  mutable std::mutex mutex_;
  std::string text_;
  bool script_ = false;
  bool known_ = false;
};

// One slot for the whole process, shared by every connection. Two files used in turn evict each
// other's entry, which costs a new check but cannot mix them up, because the hit rests on the text
// and not on the file.
CheckedText& checked_text() {
  static CheckedText memo;
  return memo;
}

// The last stored text read and what it parsed to. Parsing depends on the
// text alone, and the direction bar and every continuation read the weave
// again although it rarely changed: a copy of the parsed document costs a
// fraction of the parse.
class ParsedText {
 public:
  // Hands out a copy made under the lock, so the caller may change its document, as the layout
  // upgrade in load_story_weave does, without altering the memo.
  std::optional<Document> find(std::string_view text) const {
    std::lock_guard lock(mutex_);
    if (!document_ || text_ != text) return std::nullopt;
    return *document_;
  }
  void remember(std::string_view text, const Document& document) {
    std::lock_guard lock(mutex_);
    text_ = std::string(text);
    document_ = document;
  }

 private:
  mutable std::mutex mutex_;
  std::string text_;
  std::optional<Document> document_;
};

ParsedText& parsed_text() {
  static ParsedText memo;
  return memo;
}

// A failed parse gives nullopt and is not remembered, so an unreadable text is parsed again on
// each load.
std::optional<Document> parse_stored_document(std::string_view text) {
  if (auto known = parsed_text().find(text)) return known;
  auto doc = parse_weave_document(text);
  if (!doc) return std::nullopt;
  parsed_text().remember(text, *doc);
  return std::move(*doc);
}

}  // namespace

std::expected<Document, AppError> default_weave_document(db::Connection& conn,
                                                         const WeaveClock& clock) {
  // The scalar subquery yields a row even when the key is absent, with NULL as its value. Hence
  // the nested optional: the outer one stands for the row, the inner one for the value, and both
  // empty cases collapse into "no seed".
  auto seed = db::query_value<std::optional<std::int64_t>>(
      conn,
      "SELECT CAST((SELECT value FROM meta WHERE key = 'story_weave_color_seed') AS INTEGER)");
  if (!seed) return std::unexpected(std::move(seed.error()));
  const std::optional<std::int64_t> colour_seed = seed->value_or(std::nullopt);

  // The clamp keeps y - 1 from going negative in year_start_minute, where integer division would
  // round the leap-day terms toward zero.
  const std::int64_t y = std::clamp<std::int64_t>(local_now(clock).year, 1, 9999);
  const std::int64_t s = year_start_minute(y);
  const std::int64_t s_next = year_start_minute(y + 1);
  // January to March: 31 + 28 + 31 = 90 days, or 91 in a leap year, so the first event ends as
  // April begins.
  const std::int64_t quarter = (leap(y) ? 91 : 90) * kMinutesPerDay;
  // The lowest three bits: the seed modulo 8, taken non-negative.
  const std::size_t colour = colour_seed ? static_cast<std::size_t>(*colour_seed & 7) : 0;

  Document doc;
  doc.version = kWeaveVersion;
  doc.axis_range = AxisRange{s, s_next};
  doc.tracks.push_back(Track{"track-1", "主线", 0, false});
  Fact event;
  event.id = "fact-2";
  event.track = "track-1";
  event.color = std::string(kPalette[colour]);
  event.start = s;
  event.end = s + quarter;
  doc.facts.push_back(std::move(event));
  return doc;
}

std::expected<bool, AppError> weave_draft_context(db::Connection& conn) {
  auto version = db::query_int64(conn, "PRAGMA user_version");
  if (!version) return std::unexpected(std::move(version.error()));
  // Files below this schema version count as not being screenplays, and the return comes before
  // any draft is looked up.
  if (version->value_or(0) < 39) return false;
  auto draft = work::primary_draft_id(conn);
  if (!draft) return std::unexpected(std::move(draft.error()));
  auto script = db::query_value<bool>(
      conn, "SELECT EXISTS(SELECT 1 FROM drafts WHERE id=?1 AND kind='script')", *draft);
  if (!script) return std::unexpected(std::move(script.error()));
  return script->value_or(false);
}

std::expected<LoadedWeave, AppError> load_story_weave(db::Connection& conn,
                                                      const WeaveClock& clock) {
  auto st = conn.cached("SELECT revision, document FROM story_weave WHERE id = 1");
  if (!st) return std::unexpected(std::move(st.error()));
  auto row = st->step();
  if (!row) return std::unexpected(std::move(row.error()));
  LoadedWeave out;
  // Without a row the default document goes out with revision 0, the value save_story_weave
  // expects for a first save.
  if (!*row) {
    auto doc = default_weave_document(conn, clock);
    if (!doc) return std::unexpected(std::move(doc.error()));
    out.document = std::move(*doc);
    return out;
  }
  out.revision = st->int64(0);
  {
    // The parser's own description stays behind: the author sees the fixed text.
    auto doc = parse_stored_document(st->text_view(1));
    // The text view borrows from the current row, so the reset has to wait until parsing is done.
    // It also ends this read before weave_draft_context queries the same connection.
    st->reset();
    if (!doc) return std::unexpected(msg::error(msg::kUnreadable));
    out.document = std::move(*doc);
  }
  auto script = weave_draft_context(conn);
  if (!script) return std::unexpected(std::move(script.error()));
  if (auto ok = validate_weave_document(out.document, *script); !ok)
    return std::unexpected(std::move(ok.error()));
  auto moved = upgrade_weave_layout(out.document);
  if (!moved) return std::unexpected(std::move(moved.error()));
  out.moved_scenes = *moved;
  // The upgrade changed a document that had already been validated, so the result goes through the
  // full check, scene overlaps included, before it is returned.
  if (*moved > 0) {
    if (auto ok = check_weave_document(out.document, *script); !ok)
      return std::unexpected(std::move(ok.error()));
  }
  return out;
}

std::expected<void, AppError> check_stored_weave(db::Connection& conn) {
  auto st = conn.cached("SELECT document FROM story_weave WHERE id=1");
  if (!st) return std::unexpected(std::move(st.error()));
  auto row = st->step();
  if (!row) return std::unexpected(std::move(row.error()));
  if (!*row) return {};
  // Copied because the text is needed after the reset, both for the memo comparison and for
  // parsing.
  std::string text(st->text_view(0));
  st->reset();
  auto script = weave_draft_context(conn);
  if (!script) return std::unexpected(std::move(script.error()));
  // The draft kind is read first because it is half of the memo's key: a draft that changed kind
  // must not reuse the earlier verdict.
  if (checked_text().passed(text, *script)) return {};
  auto doc = parse_weave_document(text);
  if (!doc) return std::unexpected(msg::error(msg::kUnreadable));
  if (auto ok = validate_weave_document(*doc, *script); !ok) return ok;
  // The specific overlap error is replaced: the collision lies in the stored document, not in the
  // one being saved, so the author is told to tidy first.
  if (!check_scene_overlaps(*doc)) return std::unexpected(msg::error(msg::kTidyFirst));
  checked_text().remember(std::move(text), *script);
  return {};
}

std::expected<WeaveSaveOutcome, AppError> save_story_weave(db::Connection& conn,
                                                           std::uint64_t expected_revision,
                                                           const Document& doc, bool confirmed) {
  // Compared while still unsigned, so that the cast below cannot turn a huge value into a negative
  // revision.
  if (expected_revision > static_cast<std::uint64_t>(kMaxWeaveRevision))
    return std::unexpected(msg::error(msg::kBadRevision));
  const auto expected = static_cast<std::int64_t>(expected_revision);

  // The checks come before the revision: a bad document is refused even when stale.
  auto script = weave_draft_context(conn);
  if (!script) return std::unexpected(std::move(script.error()));
  if (auto ok = validate_weave_document(doc, *script); !ok)
    return std::unexpected(std::move(ok.error()));
  if (auto ok = check_scene_overlaps(doc); !ok) return std::unexpected(std::move(ok.error()));

  const std::string text = weave_document_text(doc);

  auto stored = db::query_int64(conn, "SELECT revision FROM story_weave WHERE id = 1");
  if (!stored) return std::unexpected(std::move(stored.error()));
  if (*stored) {
    // With 5 stored and 4 expected, the outcome is a conflict carrying 5. It is a normal result
    // and not an error, and nothing is written. This read and the upsert are separate statements,
    // so the caller's write transaction is what keeps the revision from moving between them.
    if (**stored != expected) return WeaveSaveOutcome{WeaveSaveOutcome::Status::Conflict, **stored};
    if (expected == kMaxWeaveRevision) return std::unexpected(msg::error(msg::kRevisionExhausted));
  } else if (expected != 0) {
    // The caller expects a revision but there is no row. Only an expected 0 may create it, and
    // that first save stores revision 1.
    return WeaveSaveOutcome{WeaveSaveOutcome::Status::Conflict, 0};
  }

  if (!confirmed) {
    if (auto ok = check_stored_weave(conn); !ok) return std::unexpected(std::move(ok.error()));
  }

  auto st = conn.cached(
      "INSERT INTO story_weave (id, revision, document) VALUES (1, ?1, ?2)\n"
      "         ON CONFLICT(id) DO UPDATE SET revision = excluded.revision, document = "
      "excluded.document");
  if (!st) return std::unexpected(std::move(st.error()));
  // The binding receives a view of text, so text may be moved into the memo only after the
  // statement has run.
  st->bind(1, expected + 1).bind(2, std::string_view(text));
  if (auto ran = st->run(); !ran) return std::unexpected(std::move(ran.error()));
  // Checked above, whether or not the caller commits it.
  checked_text().remember(std::move(text), *script);
  return WeaveSaveOutcome{WeaveSaveOutcome::Status::Saved, expected + 1};
}

AppError episode_wording(AppError error) {
  if (error.kind() != AppError::Kind::StoryWeave) return error;
  static constexpr std::string_view kChapter = "章";
  static constexpr std::string_view kPiece = "篇";
  static constexpr std::string_view kEpisode = "集";
  const std::string& in = error.data();
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size();) {
    // Works on UTF-8 bytes, where each of these characters takes three. A match cannot begin
    // inside another character, so copying byte by byte elsewhere is sound. "第3章" becomes "第3集",
    // while "篇章" stays, because the three bytes before the match are looked up in the input.
    if (std::string_view(in).substr(i, kChapter.size()) == kChapter) {
      bool in_part_word = i >= kPiece.size() &&
                          std::string_view(in).substr(i - kPiece.size(), kPiece.size()) == kPiece;
      out += in_part_word ? kChapter : kEpisode;
      i += kChapter.size();
    } else {
      out += in[i++];
    }
  }
  return AppError::story_weave(std::move(out));
}

}  // namespace quillstead::weave
