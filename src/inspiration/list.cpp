/*
 * Answers a listing request: JSON arguments become a Query, the scope picks one of several
 * prepared SQL texts, and the matching items are written out as a JSON array. The texts differ
 * only in their scope condition; the other filters are shared and are switched on or off by the
 * values bound to them. The order of the binds therefore has to follow the order in which the
 * parameters appear in the SQL.
 */
#include "inspiration/list.h"

#include <array>

#include "json/args.h"
#include "text/utf8.h"

namespace quillstead::inspiration {

namespace {

// Serves both for reading the scope's name and for building the statements, one slot per entry. A
// new scope needs an entry here, or its statement is never built, and its name added to the error
// text in read_query.
constexpr std::pair<std::string_view, Scope> kScopes[] = {
    {"all", Scope::All},         {"current", Scope::Current}, {"inbox", Scope::Inbox},
    {"book", Scope::Book},       {"used", Scope::Used},       {"unused", Scope::Unused},
    {"starred", Scope::Starred}, {"trash", Scope::Trash},
};

// Conditions naming :uid put it ahead of all the other parameters, which list_items allows for
// when it binds.
std::string_view scope_condition(Scope scope) {
  switch (scope) {
    case Scope::Current:
      return "(i.book_uid IS NULL OR i.book_uid=:uid)";
    case Scope::Inbox:
      return "i.book_uid IS NULL";
    case Scope::Book:
      return "i.book_uid=:uid";
    case Scope::Used:
      return "EXISTS(SELECT 1 FROM uses u WHERE u.item_id=i.id)";
    case Scope::Unused:
      return "NOT EXISTS(SELECT 1 FROM uses u WHERE u.item_id=i.id)";
    case Scope::Starred:
      return "i.starred=1";
    // Neither needs a condition of its own, since :trash in the shared filters tells them apart.
    // The "1" keeps the WHERE valid before the " AND" that follows.
    case Scope::All:
    case Scope::Trash:
      break;
  }
  return "1";
}

}  // namespace

const std::string& list_statement(Scope scope) {
  // An empty string or a 0 turns its filter off. Private items vanish as soon as :assistant or
  // :plan is 1. :plan also wants usable text: a body or note for texts, links and notes,
  // recognised text or a note for images, and no other kind. The id in the ordering settles equal
  // times, so that pages cut by LIMIT and OFFSET stay steady.
  static constexpr std::string_view kFilters =
      " AND (i.deleted_at IS NOT NULL)=:trash"
      " AND ((:assistant=0 AND :plan=0) OR i.private=0)"
      " AND (:plan=0 OR (i.kind IN ('text','link','note') AND trim(i.body || i.note)!='')"
      " OR (i.kind='image' AND trim(i.ocr || i.note)!=''))"
      " AND (:kind='' OR i.kind=:kind)"
      " AND (:tag='' OR EXISTS(SELECT 1 FROM tags t WHERE t.item_id=i.id AND t.tag=:tag))"
      " AND (:text='' OR instr(lower(i.body),:text)>0 OR instr(lower(i.note),:text)>0"
      " OR instr(lower(i.ocr),:text)>0 OR instr(lower(i.source_title),:text)>0"
      " OR instr(lower(i.source_app),:text)>0 OR instr(lower(i.source_url),:text)>0"
      " OR EXISTS(SELECT 1 FROM tags t WHERE t.item_id=i.id AND instr(lower(t.tag),:text)>0))"
      " ORDER BY case when :trash then i.deleted_at else i.created_at end DESC, i.id DESC"
      " LIMIT :limit OFFSET :offset";
  // Built once, on first use, and never changed afterwards, so the references handed out stay
  // valid. Each text lands at the index of its enum value, whatever the order of kScopes.
  static const auto texts = [] {
    std::array<std::string, std::size(kScopes)> out;
    for (auto [name, s] : kScopes) {
      std::string& sql = out[static_cast<std::size_t>(s)];
      sql.append(kItemSelect);
      sql.append("\nWHERE ");
      sql.append(scope_condition(s));
      sql.append(kFilters);
    }
    return out;
  }();
  return texts[static_cast<std::size_t>(scope)];
}

namespace {

// Folds only ASCII letters, as SQLite's own lower() does on the columns: "ABC" becomes "abc",
// while "É" stays as it is on both sides. The search uses instr, so % and _ are ordinary
// characters.
std::string search_text(std::string_view raw) {
  std::string out(text::trim_white(raw));
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

// Returns the problem, or nothing on success. A missing key counts as success and leaves out at
// the default the caller gave it.
template <class T>
std::optional<std::string> read_key(const json::Json& obj, std::string_view key, T& out) {
  auto it = obj.find(key);
  if (it == obj.end()) return std::nullopt;
  auto problem = json::Kind<T>::read(*it, out);
  if (!problem) return std::nullopt;
  std::string text = "`";
  text.append(key).append("`: ").append(*problem);
  return text;
}

}  // namespace

std::expected<Query, std::string> read_query(const json::Json& value) {
  if (!value.is_object())
    return std::unexpected(json::unexpected_value_text(value, "a map", false));
  Query q;
  std::string scope = "all";
  std::optional<std::string> problem;
  // Later keys are still read after a failure, but only the first problem is reported.
  auto check = [&](std::optional<std::string> p) {
    if (!problem) problem = std::move(p);
  };
  check(read_key(value, "text", q.text));
  check(read_key(value, "kind", q.kind));
  check(read_key(value, "scope", scope));
  // null means the same as a missing key, here and for limit; it is caught before read_key, which
  // would hand it to the string reader.
  if (auto it = value.find("bookUid"); it != value.end() && !it->is_null()) {
    std::string uid;
    check(read_key(value, "bookUid", uid));
    q.book_uid = std::move(uid);
  }
  check(read_key(value, "tag", q.tag));
  check(read_key(value, "offset", q.offset));
  if (auto it = value.find("limit"); it != value.end() && !it->is_null()) {
    std::uint32_t limit = 0;
    check(read_key(value, "limit", limit));
    q.limit = limit;
  }
  check(read_key(value, "forAssistant", q.for_assistant));
  check(read_key(value, "forPlan", q.for_plan));
  if (problem) return std::unexpected(std::move(*problem));
  bool known = false;
  // The name must match exactly, case included. This runs after the other keys, so a wrong type
  // elsewhere is reported before an unknown scope.
  for (auto [name, s] : kScopes)
    if (name == scope) q.scope = s, known = true;
  if (!known)
    return std::unexpected("`scope`: unknown variant `" + scope +
                           "`, expected one of `all`, `current`, `inbox`, `book`, `used`, "
                           "`unused`, `starred`, `trash`");
  return q;
}

// Works in two passes: first all rows of the page are read, then each item gets its tags and uses
// and is written. A failure in either pass returns the error and no partial list.
Result<json::JsonText> list_items(InspirationStore& store, const Query& query,
                                  const std::optional<std::string>& current_uid, std::size_t head) {
  auto fail = [](const AppError& e) { return std::unexpected(InspirationError::database(e)); };
  auto st = store.conn.cached(list_statement(query.scope));
  if (!st) return fail(st.error());
  // No limit gives 60, 0 gives 1 and 500 gives 200; values from 1 to 200 stand.
  std::uint32_t limit = !query.limit         ? 60
                        : *query.limit > 200 ? 200
                        : *query.limit == 0  ? 1
                                             : *query.limit;
  std::string text = search_text(query.text);
  // Named parameters take their numbers in the order they first appear.
  int n = 0;
  // With :uid in the text it takes number 1 and :trash number 2; in the other scopes :trash is
  // number 1. Without a current book the comparison with NULL matches nothing, and only items of
  // no book remain.
  if (query.scope == Scope::Current) st->bind(++n, current_uid);
  if (query.scope == Scope::Book) st->bind(++n, query.book_uid);
  bool trash = query.scope == Scope::Trash;
  // From here on the order is that of first appearance in kFilters. :trash, :plan, :kind, :tag and
  // :text occur several times there but are bound once.
  st->bind(++n, static_cast<std::int64_t>(trash));
  st->bind(++n, static_cast<std::int64_t>(query.for_assistant));
  st->bind(++n, static_cast<std::int64_t>(query.for_plan));
  st->bind(++n, query.kind);
  st->bind(++n, query.tag);
  st->bind(++n, text);
  st->bind(++n, static_cast<std::int64_t>(limit));
  st->bind(++n, static_cast<std::int64_t>(query.offset));
  std::vector<InspirationItem> items;
  while (true) {
    auto row = st->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    auto item = read_item_row(store.folder, *st);
    if (!item) return std::unexpected(item.error());
    items.push_back(std::move(*item));
  }
  // The statement comes from the connection's cache, so it is released for its next user before
  // the queries for tags and uses begin.
  st->reset();
  json::TextWriter w(head);
  w.begin_array();
  for (auto& item : items) {
    if (auto r = load_item_tags_and_uses(store, item); !r) return std::unexpected(r.error());
    write_item(w, item);
  }
  w.end_array();
  return std::move(w).finish();
}

}  // namespace quillstead::inspiration
