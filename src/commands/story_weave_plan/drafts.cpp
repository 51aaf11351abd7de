/*
 * Checks, stores and reads planning drafts, and works out which inspiration items a draft used.
 * plan_draft_uses lists the uses from the draft's JSON, used_item_keys and drop_known_uses reduce
 * such a list to the ones not seen before, and save_plan_draft_with_uses writes what remains
 * together with the draft. That last step works on two database files through one connection, so
 * its order is fixed: attach, transaction, detach.
 */
#include "commands/story_weave_plan/drafts.h"

#include <unordered_set>

#include "json/parse.h"
#include "text/utf8.h"

namespace quillstead::commands::story_weave_plan {

namespace {

constexpr std::string_view kUpsert =
    "INSERT INTO story_weave_plans (target_id, draft, updated_at) VALUES (?1, ?2, ?3)\n"
    "ON CONFLICT(target_id) DO UPDATE SET draft = excluded.draft, updated_at = excluded.updated_at";

// Selecting from `items` makes the existence check part of the insert: no matching row means
// nothing to insert and no error. SQLite also needs a WHERE on such a SELECT, or it could take ON
// CONFLICT for a join condition.
constexpr std::string_view kInsertUse =
    "INSERT INTO plan_inspiration.uses(item_id,book_uid,target,label,draft_id,at)\n"
    "SELECT id,?2,?3,?4,?5,?6 FROM plan_inspiration.items WHERE id=?1 AND deleted_at IS NULL\n"
    "ON CONFLICT(item_id,book_uid,target,draft_id) DO NOTHING";

constexpr std::string_view kLabelPrefix = "编排 · ";
constexpr std::size_t kLabelTitleChars = 80;

std::string use_label(const json::Json& ball) {
  std::string label(kLabelPrefix);
  auto title = ball.find("title");
  // A missing title gets a general word, while an empty one leaves the prefix alone.
  if (title == ball.end() || !title->is_string()) return label.append("方向");
  const auto& text = title->get_ref<const std::string&>();
  // Cuts at a code point's first byte, so a long Chinese title is never split inside a character.
  // No position is found for a title shorter than the limit, which is then used whole.
  const auto cut = text::byte_of_char(text, text::CharOffset{kLabelTitleChars});
  return label.append(cut ? std::string_view(text).substr(0, cut->value) : std::string_view(text));
}

// Needs `plan_inspiration` attached already, since kInsertUse names it. The first failure returns
// before the commit, so a draft is not committed without its uses.
db::Result<void> write_uses(db::Connection& conn, std::string_view target_id,
                            const json::Json& draft, const std::vector<PlanInspirationUse>& uses,
                            const UseOwner& owner, std::int64_t now) {
  auto tx = db::Transaction::begin(conn);
  if (!tx) return std::unexpected(std::move(tx.error()));
  if (auto r = upsert_plan_draft(conn, target_id, draft, now); !r) return r;
  for (const auto& use : uses)
    if (auto r = db::execute(conn, kInsertUse, use.item_id, owner.book_uid, use.target, use.label,
                             owner.draft_id, now);
        !r)
      return r;
  return tx->commit();
}

}  // namespace

std::optional<AppError> check_plan_draft(std::string_view target_id, const json::Json& draft) {
  const auto bad = AppError::story_weave(std::string(kBadPlanDraft));
  if (target_id.empty() || !draft.is_object() || draft.empty()) return bad;
  auto version = draft.find("version");
  // The integer test comes first, so 1.0 and "1" are refused along with a missing version.
  if (version == draft.end() || !version->is_number_integer() ||
      json::strict_integer<std::int64_t>(*version) != 1)
    return bad;
  return std::nullopt;
}

// Malformed parts are passed over, not reported: without usable `main` and `nodes` arrays the
// result is empty, and a bad ball costs only its own uses.
std::vector<PlanInspirationUse> plan_draft_uses(std::string_view target_id,
                                                const json::Json& draft) {
  std::vector<PlanInspirationUse> out;
  if (!draft.is_object()) return out;
  auto main = draft.find("main");
  auto nodes = draft.find("nodes");
  if (main == draft.end() || !main->is_array() || nodes == draft.end() || !nodes->is_array())
    return out;
  // Gathers the main line's ids once, so each ball needs just one lookup.
  std::unordered_set<std::string> on_main;
  for (const auto& id : *main)
    if (id.is_string()) on_main.insert(id.get<std::string>());
  if (on_main.empty()) return out;
  for (const auto& ball : *nodes) {
    if (!ball.is_object()) continue;
    auto id = ball.find("id");
    if (id == ball.end() || !id->is_string() || !on_main.contains(id->get<std::string>())) continue;
    auto origin = ball.find("origin");
    // The mere presence of `from` rules a ball out, even when its value is null.
    if (origin == ball.end() || *origin != "ai" || ball.contains("from")) continue;
    auto ids = ball.find("inspirationIds");
    if (ids == ball.end() || !ids->is_array()) continue;
    const std::string target =
        "plan:" + std::string(target_id) + ":" + id->get_ref<const std::string&>();
    const std::string label = use_label(ball);
    // For target id "12" and ball "n3", the ids [4, "x", 9] give two uses, items 4 and 9, both
    // under "plan:12:n3". An id listed twice gives two equal uses.
    for (const auto& item : *ids)
      if (auto item_id = json::strict_integer<std::int64_t>(item))
        out.push_back({*item_id, target, label});
  }
  return out;
}

// The label is not part of the key, so a ball that is only renamed does not count as a new use.
std::set<UseKey> used_item_keys(const std::vector<PlanInspirationUse>& uses) {
  std::set<UseKey> keys;
  for (const auto& use : uses) keys.emplace(use.item_id, use.target);
  return keys;
}

std::vector<PlanInspirationUse> drop_known_uses(std::vector<PlanInspirationUse> uses,
                                                const std::set<UseKey>& keys) {
  std::erase_if(uses, [&](const PlanInspirationUse& use) {
    return keys.contains(UseKey{use.item_id, use.target});
  });
  return uses;
}

std::optional<json::Json> parse_stored_plan_draft(std::string_view text) {
  auto value = json::parse_strict(text);
  if (!value) return std::nullopt;
  return std::move(*value);
}

std::string plan_draft_text(const json::Json& draft) { return json::compact_text(draft); }

db::Result<std::optional<std::string>> stored_plan_draft(db::Connection& conn,
                                                         std::string_view target_id) {
  return db::query_value<std::string>(
      conn, "SELECT draft FROM story_weave_plans WHERE target_id = ?1", target_id);
}

db::Result<std::optional<json::Json>> read_plan_draft(db::Connection& conn,
                                                      std::string_view target_id) {
  auto text = stored_plan_draft(conn, target_id);
  if (!text) return std::unexpected(std::move(text.error()));
  // No row is a success with nothing in it, which callers can tell apart from the error for
  // unreadable text.
  if (!*text) return std::optional<json::Json>{};
  auto value = parse_stored_plan_draft(**text);
  if (!value) return std::unexpected(AppError::story_weave(std::string(kUnreadablePlanDraft)));
  return value;
}

db::Result<void> upsert_plan_draft(db::Connection& conn, std::string_view target_id,
                                   const json::Json& draft, std::int64_t now) {
  return db::execute(conn, kUpsert, target_id, plan_draft_text(draft), now);
}

db::Result<void> delete_plan_draft(db::Connection& conn, std::string_view target_id) {
  return db::execute(conn, "DELETE FROM story_weave_plans WHERE target_id = ?1", target_id);
}

db::Result<void> save_plan_draft_with_uses(db::Connection& conn,
                                           const std::filesystem::path& inspiration_db,
                                           std::string_view target_id, const json::Json& draft,
                                           const std::vector<PlanInspirationUse>& uses,
                                           const UseOwner& owner, std::int64_t now) {
  // SQLite takes file names as UTF-8, hence u8string and not the platform's narrow encoding. A
  // POSIX path may hold arbitrary bytes, so the check below is still needed.
  const std::u8string path = inspiration_db.u8string();
  const std::string_view path_text(reinterpret_cast<const char*>(path.data()), path.size());
  if (!text::is_valid_utf8(path_text))
    return std::unexpected(AppError::story_weave("找不到灵感库文件。"));
  if (auto r = db::execute(conn, "ATTACH DATABASE ?1 AS plan_inspiration", path_text); !r) return r;
  auto written = write_uses(conn, target_id, draft, uses, owner, now);
  // Runs after a failed write too, or the name would stay taken and the next ATTACH under it would
  // fail. The transaction is over by now, as SQLite will not detach a database that one still
  // uses. The write's error comes before the detach's.
  auto detached = db::execute(conn, "DETACH DATABASE plan_inspiration");
  if (!written) return written;
  return detached;
}

}  // namespace quillstead::commands::story_weave_plan
