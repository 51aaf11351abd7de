/*
 * Turns one model reply into verdict and reason columns on `ai_changes`, and flags changes that
 * still need a check. The reply is parsed in full into a map keyed by change id before the first
 * UPDATE, so an unreadable one fails with nothing written. The writes then follow the ids of the
 * batch, not the order of the reply. Both public functions end by refreshing the chapters of the
 * same ids, since their status depends on the rows just written.
 */
#include "results/changes/verdicts.h"

#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "json/parse.h"
#include "results/changes/change_store.h"
#include "text/utf8.h"

namespace quillstead::ai::results {
namespace {

constexpr std::size_t kReasonChars = 40;

struct Verdict {
  std::string verdict;
  std::string reason;
};

AppError format_error() { return AppError::ai(std::string(kVerdictFormatError)); }

// The "items" array of the object form, or of the array form that holds it
// as its only member.
const json::Json* verdict_items(const json::Json& reply) {
  if (reply.is_object()) {
    const auto items = reply.find("items");
    return items != reply.end() && items->is_array() ? &*items : nullptr;
  }
  if (reply.is_array() && reply.size() == 1 && reply[0].is_array()) return &reply[0];
  return nullptr;
}

// The limit counts characters while substr counts bytes, so it is converted first: 50 three-byte
// characters are cut at byte 120, never inside a character. A reason of 40 characters or fewer is
// kept whole.
std::string cut_reason(std::string_view reason) {
  reason = text::trim_white(reason);
  if (auto end = text::byte_of_char(reason, text::CharOffset{kReasonChars});
      end && end->value < reason.size())
    reason = reason.substr(0, end->value);
  return std::string(reason);
}

// Starts from "unsure" and leaves it only for an exact "false" or "changed" after trimming, so
// "Changed", a number or a missing member stays unsure. The reason is kept in either case.
Verdict read_verdict(const json::Json& item) {
  Verdict v{"unsure", ""};
  if (const auto word = item.find("verdict"); word != item.end() && word->is_string()) {
    const auto trimmed = text::trim_white(word->get_ref<const std::string&>());
    if (trimmed == "false" || trimmed == "changed") v.verdict = std::string(trimmed);
  }
  if (const auto reason = item.find("reason"); reason != item.end() && reason->is_string())
    v.reason = cut_reason(reason->get_ref<const std::string&>());
  return v;
}

std::expected<void, AppError> queue_unverified(db::Connection& conn,
                                               std::span<const std::int64_t> ids) {
  for (const auto id : ids) {
    // The NULL test keeps a change that already has a verdict out of the queue.
    if (auto r = db::execute(
            conn, "UPDATE ai_changes SET verify_retry = 1 WHERE id = ?1 AND verdict IS NULL", id);
        !r)
      return r;
  }
  return {};
}

}  // namespace

std::expected<void, AppError> apply_change_verdicts(db::Connection& conn, std::string_view reply,
                                                    std::span<const std::int64_t> ids) {
  const auto parsed = json::parse_strict(text::trim_white(reply));
  if (!parsed) return std::unexpected(format_error());
  const json::Json* items = verdict_items(*parsed);
  if (!items) return std::unexpected(format_error());

  const std::unordered_set<std::int64_t> asked(ids.begin(), ids.end());
  std::unordered_map<std::int64_t, Verdict> judged;
  for (const auto& item : *items) {
    if (!item.is_object()) continue;
    const auto id_member = item.find("id");
    if (id_member == item.end()) continue;
    const auto id = json::strict_integer<std::int64_t>(*id_member);
    // An id outside the batch is dropped, so a reply cannot write to a change it was not asked
    // about.
    if (!id || !asked.contains(*id)) continue;
    // When the reply names an id twice, the later entry replaces the earlier one.
    judged[*id] = read_verdict(item);
  }

  // A change the answer passes over is taken as undecided rather than asked
  // again: queued, it would fill every later batch of the run.
  const Verdict unjudged{"unsure", ""};
  for (const auto id : ids) {
    const auto v = judged.find(id);
    const Verdict& verdict = v == judged.end() ? unjudged : v->second;
    // The status test leaves a change alone if it was decided while the model was answering.
    if (auto r = db::execute(conn,
                             "UPDATE ai_changes SET verdict = ?2, reason = ?3, verify_retry = 0 "
                             "WHERE id = ?1 AND status = 'pending'",
                             id, verdict.verdict, verdict.reason);
        !r)
      return r;
  }
  return refresh_change_chapters(conn, ids);
}

std::expected<void, AppError> mark_changes_for_reverify(db::Connection& conn,
                                                        std::span<const std::int64_t> ids) {
  if (auto r = queue_unverified(conn, ids); !r) return r;
  return refresh_change_chapters(conn, ids);
}

}  // namespace quillstead::ai::results
