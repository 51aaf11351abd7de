#include "continuation/replay_strip.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "context/recovery_writer.h"
#include "continuation/replay_journal.h"
#include "guard/text_checks.h"
#include "text/utf8.h"

namespace quillstead::continuation {

namespace {

using context::Recovery;

// The spans of a replay, removed from the last to the first; a span that
// does not fit the text as the later ones left it is skipped.
std::string strip_spans(std::string_view text, const guard::Replay& replay) {
  std::u32string chars;
  chars.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) chars.push_back(text::decode_utf8_fast(text, pos));
  auto spans = replay.ranges;
  if (spans.empty()) spans.emplace_back(replay.remove_from, replay.remove_to);
  for (auto it = spans.rbegin(); it != spans.rend(); ++it) {
    const auto [start, end] = *it;
    if (start < end && end <= chars.size()) chars.erase(start, end - start);
  }
  std::string out;
  out.reserve(text.size());
  for (char32_t c : chars) text::append_utf8(out, c);
  return out;
}

// The length bounds a stripped candidate is checked against: the frame's
// plan when it has a frame, else those of a paragraph or of a free run.
std::pair<std::uint64_t, std::uint64_t> strip_bounds(const Recovery& candidate) {
  if (candidate.frame) {
    const auto t = std::clamp<std::uint64_t>(candidate.frame->delta_chars, 1, 2000);
    return {(7 * t + 5) / 10, (5 * t + 2) / 4};
  }
  if (candidate.mode == "paragraph") return {168, 300};
  return {672, 1200};
}

// Refused: the replay was not reported by this book's guard for this text,
// or it has been cut already.
constexpr std::string_view kReplayNotIssued =
    "这段续写的重复提示已失效，没有改动。请重新打开这段续写再试。";
// The stored recovery no longer holds the text the replay was reported for.
constexpr std::string_view kRecoveryMoved =
    "这段续写的残稿已有变化，没有改动。请重新打开这段续写再试。";

// Writes the stripped text back over the row that holds the text the replay
// was reported for; no row of that request (pruned, taken over by a later
// run) stores nothing.
std::expected<void, AppError> store_stripped(db::Connection& conn, std::int64_t chapter_id,
                                             const Recovery& stripped, std::string_view sent_text,
                                             const runtime::WallClock& clock) {
  auto tx = db::Transaction::begin(conn);
  if (!tx) return std::unexpected(std::move(tx.error()));
  auto held = db::query_one(
      conn, "SELECT text FROM ai_continue_recoveries WHERE chapter_id = ?1 AND request_id = ?2",
      [](const db::Statement& st) { return st.text(0); }, chapter_id, stripped.request_id);
  if (!held) return std::unexpected(std::move(held.error()));
  if (!*held) return {};
  if (**held != sent_text) return std::unexpected(AppError::ai(std::string(kRecoveryMoved)));
  if (auto r = context::update_continue_recovery(conn, chapter_id, stripped, clock); !r)
    return std::unexpected(std::move(r.error()));
  return tx->commit();
}

}  // namespace

std::expected<Recovery, AppError> strip_replay(db::Connection& conn, work::IssuedRecords& issued,
                                               std::int64_t chapter_id, const Recovery& candidate,
                                               const runtime::WallClock& clock) {
  if (!candidate.guard.replay) return candidate;
  // What the back end told the page, not what the page sends back.
  auto told = issued_replay(issued, chapter_id, candidate);
  if (!told) return std::unexpected(AppError::ai(std::string(kReplayNotIssued)));
  Recovery stripped = *told;
  stripped.text = strip_spans(told->text, *told->guard.replay);
  const auto [low, high] = strip_bounds(stripped);
  stripped.guard = guard::check_continuation_text(guard::LengthMode::Chars, low, high, "",
                                                  stripped.text, false, {});
  if (auto r = store_stripped(conn, chapter_id, stripped, told->text, clock); !r)
    return std::unexpected(std::move(r.error()));
  spend_replay(issued, chapter_id, candidate);
  return stripped;
}

}  // namespace quillstead::continuation
