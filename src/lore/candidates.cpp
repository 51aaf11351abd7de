/*
 * Turns AI card candidates into database rows and back, and rebuilds their content from stored
 * source payloads. A rebuild loads the candidates that are not accepted, picks the pending ones
 * asked for, reads their payloads into Found records, settles type, name and aliases, then folds
 * in each payload and stores the result. Folding fills gaps, so the earliest payload wins nearly
 * every conflict and payload order matters. The process-wide field catalogue decides which fields
 * and links a built-in type may keep. Payload JSON is read strictly, while a list column that does
 * not parse just counts as empty.
 */
#include "lore/candidates.h"

#include <algorithm>
#include <cstddef>
#include <nlohmann/json.hpp>

#include "json/parse.h"

namespace quillstead::lore {

namespace {

using Json = nlohmann::json;

// A function-local static is built on first use, so a catalogue can be installed even while other
// globals are still being initialised.
FieldCatalogue& catalogue_slot() {
  static FieldCatalogue slot;
  return slot;
}

// The catalogue of a type: empty for author categories and "other", none when
// no catalogue is installed or it does not know the type.
std::optional<std::vector<CatalogueItem>> catalogue_of(std::string_view type) {
  // The two empty-looking answers act in opposite ways during folding: an empty list refuses every
  // field and link key, while nullopt lets every key through.
  if (is_custom_type(type) || type == "other" || type.empty()) return std::vector<CatalogueItem>{};
  auto& slot = catalogue_slot();
  // Calling an empty std::function would throw std::bad_function_call.
  if (!slot) return std::nullopt;
  return slot(type);
}

// Compares exact bytes, so names differing only in case or spacing count as different.
bool contains(const std::vector<std::string>& list, std::string_view text) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

// Nothing is converted: the number 5 is refused, not turned into "5". `what` only names the
// offending part in the message.
std::expected<std::string, std::string> string_of(const Json& v, std::string_view what) {
  if (!v.is_string()) return std::unexpected(std::string(what) + " is not a string");
  return v.get<std::string>();
}

std::expected<std::vector<std::string>, std::string> strings_of(const Json& v,
                                                                std::string_view what) {
  if (!v.is_array()) return std::unexpected(std::string(what) + " is not an array");
  std::vector<std::string> out;
  for (const auto& e : v) {
    auto s = string_of(e, what);
    // One element that is not a string fails the whole list, so callers never get a partial one.
    if (!s) return std::unexpected(s.error());
    out.push_back(std::move(*s));
  }
  return out;
}

std::expected<std::vector<FieldPair>, std::string> pairs_of(const Json& v) {
  if (!v.is_array()) return std::unexpected("\"fields\" is not an array");
  std::vector<FieldPair> out;
  for (const auto& e : v) {
    // [["age","20"]] reads as one pair; [["age",20]] fails the whole list, because both halves
    // must be strings.
    if (!e.is_array() || e.size() != 2 || !e[0].is_string() || !e[1].is_string())
      return std::unexpected("a \"fields\" element is not two strings");
    out.emplace_back(e[0].get<std::string>(), e[1].get<std::string>());
  }
  return out;
}

// Accepts a link as an object or as a short array. {"field":"ally","name":"Lin"} and
// ["ally","Lin"] give equal links, both with an empty label.
std::expected<CandLink, std::string> link_of(const Json& v) {
  if (v.is_object()) {
    auto field = v.find("field");
    auto name = v.find("name");
    if (field == v.end() || name == v.end())
      return std::unexpected("a link lacks \"field\" or \"name\"");
    CandLink link;
    auto f = string_of(*field, "a link's \"field\"");
    if (!f) return std::unexpected(f.error());
    auto n = string_of(*name, "a link's \"name\"");
    if (!n) return std::unexpected(n.error());
    link.field = std::move(*f);
    link.name = std::move(*n);
    if (auto label = v.find("label"); label != v.end()) {
      auto l = string_of(*label, "a link's \"label\"");
      if (!l) return std::unexpected(l.error());
      link.label = std::move(*l);
    }
    return link;
  }
  // The size check comes first because the indexing below relies on at least two parts, and on a
  // third only when the size is three.
  if (v.is_array() && (v.size() == 2 || v.size() == 3)) {
    auto parts = strings_of(v, "a link element");
    if (!parts) return std::unexpected(parts.error());
    return CandLink{(*parts)[0], (*parts)[1], parts->size() == 3 ? (*parts)[2] : std::string()};
  }
  return std::unexpected("a link is neither an object nor an array of two or three strings");
}

std::expected<std::vector<CandLink>, std::string> links_of(const Json& v) {
  if (!v.is_array()) return std::unexpected("\"links\" is not an array");
  std::vector<CandLink> out;
  for (const auto& e : v) {
    auto link = link_of(e);
    if (!link) return std::unexpected(link.error());
    out.push_back(std::move(*link));
  }
  return out;
}

// The eight values in field order, from either form of the record.
std::expected<Found, std::string> found_of(const Json* values[8]) {
  // Every pointer except values[5] must be non-null, since the others are dereferenced unchecked;
  // read_candidate_payload ensures that before calling. Values are checked in field order, so the
  // first bad one names the error.
  Found f;
  auto name = string_of(*values[0], "\"name\"");
  if (!name) return std::unexpected(name.error());
  auto kind = string_of(*values[1], "\"kind\"");
  if (!kind) return std::unexpected(kind.error());
  auto aliases = strings_of(*values[2], "\"aliases\"");
  if (!aliases) return std::unexpected(aliases.error());
  auto brief = string_of(*values[3], "\"brief\"");
  if (!brief) return std::unexpected(brief.error());
  auto fields = pairs_of(*values[4]);
  if (!fields) return std::unexpected(fields.error());
  // The quote may be absent (null pointer, from the object form) or JSON null (either form); both
  // leave it unset. An empty string is kept as a set but empty quote.
  if (values[5] && !values[5]->is_null()) {
    auto quote = string_of(*values[5], "\"story_role_quote\"");
    if (!quote) return std::unexpected(quote.error());
    f.story_role_quote = std::move(*quote);
  }
  auto links = links_of(*values[6]);
  if (!links) return std::unexpected(links.error());
  auto parent = string_of(*values[7], "\"parent\"");
  if (!parent) return std::unexpected(parent.error());
  f.name = std::move(*name);
  f.kind = std::move(*kind);
  f.aliases = std::move(*aliases);
  f.brief = std::move(*brief);
  f.fields = std::move(*fields);
  f.links = std::move(*links);
  f.parent = std::move(*parent);
  return f;
}

// nlohmann throws when a string holds invalid UTF-8; this turns the exception into an error value,
// which lets the writers report it like their other failures.
std::expected<std::string, std::string> dump(const Json& v) {
  try {
    return v.dump();
  } catch (const Json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

Json aliases_column(const std::vector<std::string>& aliases) { return Json(aliases); }

// Pairs are stored as two-element arrays, which keeps their order and any repeated key; a JSON
// object would lose both. pairs_of reads the same shape back.
Json fields_column(const std::vector<FieldPair>& fields) {
  Json out = Json::array();
  for (const auto& [k, v] : fields) out.push_back(Json::array({k, v}));
  return out;
}

// The label is written even when empty, because read_links_column accepts only elements of exactly
// three strings.
Json links_column(const std::vector<CandLink>& links) {
  Json out = Json::array();
  for (const auto& l : links) out.push_back(Json::array({l.field, l.name, l.label}));
  return out;
}

// Column readers: a column that does not read is an empty list, not a failure.
std::vector<std::string> read_aliases_column(const std::string& text) {
  auto v = json::parse_strict(text);
  if (!v) return {};
  auto list = strings_of(*v, "aliases");
  return list ? std::move(*list) : std::vector<std::string>{};
}

std::vector<FieldPair> read_fields_column(const std::string& text) {
  auto v = json::parse_strict(text);
  if (!v) return {};
  auto list = pairs_of(*v);
  return list ? std::move(*list) : std::vector<FieldPair>{};
}

std::vector<CandLink> read_links_column(const std::string& text) {
  auto v = json::parse_strict(text);
  if (!v || !v->is_array()) return {};
  std::vector<CandLink> out;
  for (const auto& e : *v) {
    // Stricter than link_of: objects and two-element arrays are refused here, and one bad element
    // empties the whole list.
    if (!e.is_array() || e.size() != 3) return {};
    auto parts = strings_of(e, "link");
    if (!parts) return {};
    out.push_back({(*parts)[0], (*parts)[1], (*parts)[2]});
  }
  return out;
}

// A NULL or numeric value is an error rather than being coerced to text. This makes a wrongly
// typed column fail the load, whereas text that is merely bad JSON yields an empty list.
std::expected<std::string, AppError> text_column(const db::Statement& st, int i) {
  if (st.column_type(i) != SQLITE_TEXT)
    return std::unexpected(
        AppError::database("column " + st.column_name(i) + " of ai_candidates is not text"));
  return st.text(i);
}

// The role values that may replace the general "重要角色" during folding.
bool is_lead_role(std::string_view v) { return v == "男主" || v == "女主" || v == "主角"; }

}  // namespace

// Replaces any earlier catalogue. Installing an empty function brings back the unknown state, in
// which built-in types are not filtered.
void set_field_catalogue(FieldCatalogue catalogue) { catalogue_slot() = std::move(catalogue); }

// Any text other than the two decided states reads as Pending, which also makes such a row
// eligible for rebuilding.
CandidateStatus candidate_status_from(std::string_view text) {
  if (text == "accepted") return CandidateStatus::Accepted;
  if (text == "rejected") return CandidateStatus::Rejected;
  return CandidateStatus::Pending;
}

std::string_view candidate_status_text(CandidateStatus status) {
  switch (status) {
    case CandidateStatus::Accepted:
      return "accepted";
    case CandidateStatus::Rejected:
      return "rejected";
    case CandidateStatus::Pending:
      break;
  }
  // Reached for Pending, and for a value outside the enumerators, so the function returns text on
  // every path.
  return "pending";
}

// Folds only A to Z by hand, independent of locale, and leaves other bytes alone. "Custom:Sect"
// matches, and so does a bare "custom:"; "custom" is one character short and does not.
bool is_custom_type(std::string_view type) {
  constexpr std::string_view prefix = "custom:";
  if (type.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = type[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

std::expected<Found, std::string> read_candidate_payload(std::string_view text) {
  auto parsed = json::parse_strict(text);
  if (!parsed) return std::unexpected(parsed.error());
  const Json& v = *parsed;
  // Starts as all null pointers, so a key the object form lacks stays recognisable. The pointers
  // refer into `parsed`, which outlives the call to found_of.
  const Json* values[8] = {};
  if (v.is_array()) {
    // Position alone identifies a value in the array form, so a short or long array cannot be
    // read; an absent quote must be given as null.
    if (v.size() != 8) return std::unexpected("the payload array does not hold eight values");
    for (std::size_t i = 0; i < 8; ++i) values[i] = &v[i];
  } else if (v.is_object()) {
    static constexpr std::string_view keys[8] = {
        "name", "kind", "aliases", "brief", "fields", "story_role_quote", "links", "parent"};
    // Index 5 is the quote, the one key that may be missing. Keys that are not listed are ignored.
    for (std::size_t i = 0; i < 8; ++i) {
      auto it = v.find(std::string(keys[i]));
      if (it != v.end()) {
        values[i] = &*it;
      } else if (i != 5) {
        return std::unexpected("missing key \"" + std::string(keys[i]) + "\"");
      }
    }
  } else {
    return std::unexpected("the payload is neither an object nor an array");
  }
  return found_of(values);
}

// Writes the object form that read_candidate_payload accepts. The quote is left out when unset and
// links become objects, so a record written here reads back equal.
std::expected<std::string, std::string> write_candidate_payload(const Found& found) {
  // nlohmann's objects sort their keys; the payload keeps the record's order,
  // so objects are put together here from dumped values.
  std::string text;
  std::string fault;
  // Appends one key and value. On failure it remembers the first fault and adds nothing; the text
  // may then be malformed, but it is discarded at the end. `comma` is false for the first key of
  // each object.
  auto put = [&](std::string_view key, const Json& value, bool comma = true) {
    auto k = dump(Json(std::string(key)));
    auto v = dump(value);
    if (!k || !v) {
      if (fault.empty()) fault = k ? v.error() : k.error();
      return;
    }
    if (comma) text += ',';
    text += *k + ':' + *v;
  };
  text += '{';
  put("name", found.name, false);
  put("kind", found.kind);
  put("aliases", found.aliases);
  put("brief", found.brief);
  put("fields", fields_column(found.fields));
  if (found.story_role_quote) put("story_role_quote", *found.story_role_quote);
  // Written by hand because each link needs its keys in a fixed order too; the leading comma
  // follows the fields, or the quote if there is one.
  text += ",\"links\":[";
  for (std::size_t i = 0; i < found.links.size(); ++i) {
    if (i) text += ',';
    text += '{';
    put("field", found.links[i].field, false);
    put("name", found.links[i].name);
    put("label", found.links[i].label);
    text += '}';
  }
  text += ']';
  put("parent", found.parent);
  text += '}';
  if (!fault.empty()) return std::unexpected(fault);
  return text;
}

AppError candidate_source_error(std::string_view detail) {
  return AppError::ai("读写候选设定出处时出错：" + std::string(detail));
}

// Returns rejected candidates as well as pending ones, in id order. One unreadable row fails the
// whole load.
std::expected<std::vector<Candidate>, AppError> load_open_candidates(db::Connection& conn) {
  auto st = db::bound(conn,
                      "SELECT id, type, name, aliases, brief, status, fields, links, parent_name "
                      "FROM ai_candidates WHERE status != 'accepted' ORDER BY id");
  if (!st) return std::unexpected(st.error());
  std::vector<Candidate> out;
  for (;;) {
    auto row = st->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    std::string cols[8];
    // Column 0 is the integer id, read separately below, so text column i lands in cols[i - 1].
    for (int i = 1; i <= 8; ++i) {
      auto t = text_column(*st, i);
      if (!t) return std::unexpected(t.error());
      cols[i - 1] = std::move(*t);
    }
    Candidate c;
    c.id = st->int64(0);
    c.type = std::move(cols[0]);
    c.name = std::move(cols[1]);
    c.aliases = read_aliases_column(cols[2]);
    c.brief = std::move(cols[3]);
    c.status = candidate_status_from(cols[4]);
    c.fields = read_fields_column(cols[5]);
    c.links = read_links_column(cols[6]);
    c.parent_name = std::move(cols[7]);
    out.push_back(std::move(c));
  }
  return out;
}

// Adds what the candidate lacks and sets `dirty` only when it adds or replaces something. If two
// payloads give the briefs "A guard" and "A captain", the first one folded stays. Name, type and
// aliases must be settled beforehand, because the link and parent checks compare against them.
void fold_payload_into_candidate(Candidate& candidate, const std::string& brief,
                                 const std::vector<FieldPair>& fields,
                                 const std::vector<CandLink>& links, const std::string& parent,
                                 const std::string& kind) {
  // For an author category or "other" this is an empty list, so such a candidate takes no fields
  // or links from any payload.
  auto catalogue = catalogue_of(candidate.type);
  auto item = [&](std::string_view key) -> const CatalogueItem* {
    if (!catalogue) return nullptr;
    for (const auto& it : *catalogue)
      if (it.key == key) return &it;
    return nullptr;
  };
  auto is_text_item = [&](std::string_view key) {
    if (!catalogue) return true;  // catalogue unknown: keep what the payload gives
    auto it = item(key);
    return it && !it->relation;
  };
  auto is_relation_item = [&](std::string_view key) {
    if (!catalogue) return true;
    auto it = item(key);
    return it && it->relation;
  };

  // `kind` is the payload's own type, not the candidate's: text fields found under an author
  // category are not carried into a built-in card.
  if (!is_custom_type(kind)) {
    for (const auto& [key, value] : fields) {
      if (!is_text_item(key)) continue;
      auto held = std::find_if(candidate.fields.begin(), candidate.fields.end(),
                               [&](const FieldPair& f) { return f.first == key; });
      if (held == candidate.fields.end()) {
        candidate.fields.emplace_back(key, value);
        candidate.dirty = true;
      } else if (candidate.type == "person" && key == "角色定位" && held->second == "重要角色" &&
                 is_lead_role(value)) {
        // The one exception to first value wins: a person's general role gives way to a lead role.
        // The held value then no longer matches "重要角色", so a later, different lead role cannot
        // replace it.
        held->second = value;
        candidate.dirty = true;
      }
    }
  }
  if (candidate.fields.size() >= 2 && catalogue) {
    // Rank is the key's position in the catalogue; unknown keys rank last and keep their relative
    // order through the stable sort. With catalogue a, b, c, the fields c, x, a have ranks 2, 3, 0
    // and become a, c, x.
    auto rank = [&](const FieldPair& f) {
      for (std::size_t i = 0; i < catalogue->size(); ++i)
        if ((*catalogue)[i].key == f.first) return i;
      return catalogue->size();
    };
    std::stable_sort(candidate.fields.begin(), candidate.fields.end(),
                     [&](const FieldPair& a, const FieldPair& b) { return rank(a) < rank(b); });
  }

  for (const auto& link : links) {
    if (!is_relation_item(link.field)) continue;
    // A card must not link to itself, whether under its name or an alias.
    if (link.name == candidate.name || contains(candidate.aliases, link.name)) continue;
    // The label is not compared, so a second link with the same field and name is dropped and the
    // first label stays.
    bool known = std::any_of(
        candidate.links.begin(), candidate.links.end(),
        [&](const CandLink& l) { return l.field == link.field && l.name == link.name; });
    if (known) continue;
    candidate.links.push_back(link);
    candidate.dirty = true;
  }

  // The first usable parent wins. An author category takes one only from a payload of exactly its
  // own kind, and a card cannot be its own parent by name or alias.
  if (!parent.empty() && candidate.parent_name.empty() &&
      (!is_custom_type(candidate.type) || kind == candidate.type) && parent != candidate.name &&
      !contains(candidate.aliases, parent)) {
    candidate.parent_name = parent;
    candidate.dirty = true;
  }

  if (!brief.empty() && candidate.brief.empty()) {
    candidate.brief = brief;
    candidate.dirty = true;
  }
}

// Rebuilds the candidate in memory from its payloads; nothing is written until store_candidate
// runs. On an error the candidate may already be cleared, so it must not be stored then.
std::expected<void, AppError> merge_candidate_payloads(db::Connection& conn, Candidate& candidate,
                                                       std::int64_t candidate_id) {
  // Keeps payloads with no chapter and those whose chapter is live; the join finds no row for
  // other chapters, which drops them. SQLite sorts NULL first, so chapter-less payloads come
  // before the rest and win conflicts.
  auto st = db::bound(
      conn,
      "SELECT s.payload FROM ai_candidate_sources s LEFT JOIN live_chapters c ON c.id = "
      "s.chapter_id WHERE s.candidate_id = ?1 AND s.payload != '' AND (s.chapter_id IS NULL OR "
      "c.id IS NOT NULL) ORDER BY c.id, s.source_start, s.id",
      candidate_id);
  if (!st) return std::unexpected(st.error());

  // Folding only fills gaps, so old content has to go first or values from vanished sources would
  // survive. Id, type, name and status stay.
  candidate.aliases.clear();
  candidate.fields.clear();
  candidate.links.clear();
  candidate.brief.clear();
  candidate.parent_name.clear();
  // Set up front so that the cleared state is stored even when no payload adds anything.
  candidate.dirty = true;

  // All payloads are collected before any folding, since type, name and aliases depend on the
  // whole set.
  std::vector<Found> payloads;
  for (;;) {
    auto row = st->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    auto found = read_candidate_payload(st->text(0));
    if (!found) return std::unexpected(candidate_source_error(found.error()));
    payloads.push_back(std::move(*found));
  }
  // Type and name are kept here, while the emptied lists, brief and parent are stored.
  if (payloads.empty()) return {};

  // Type: an author category follows the payloads; a built-in type stays.
  bool custom = is_custom_type(candidate.type);
  auto same_kind = std::find_if(payloads.begin(), payloads.end(),
                                [&](const Found& f) { return f.kind == candidate.type; });
  if (!(custom && same_kind != payloads.end())) {
    auto custom_kind = std::find_if(payloads.begin(), payloads.end(),
                                    [](const Found& f) { return is_custom_type(f.kind); });
    if (custom_kind != payloads.end())
      candidate.type = custom_kind->kind;
    else if (custom)
      candidate.type = payloads.front().kind;
  }

  // The current name holds as long as some payload uses it as name or alias; otherwise the first
  // payload's name replaces it.
  bool named = std::any_of(payloads.begin(), payloads.end(), [&](const Found& f) {
    return f.name == candidate.name || contains(f.aliases, candidate.name);
  });
  if (!named) candidate.name = payloads.front().name;

  // Runs after the name is settled, so the name is not listed among its own aliases. For the name
  // "Lin", payloads "Lin" and "Lin Yue" leave just "Lin Yue".
  auto add_alias = [&](const std::string& a) {
    if (a != candidate.name && !contains(candidate.aliases, a)) candidate.aliases.push_back(a);
  };
  for (const auto& f : payloads) {
    add_alias(f.name);
    for (const auto& a : f.aliases) add_alias(a);
  }

  // Sets the brief before folding so that a payload of the card's own category takes precedence
  // over an earlier payload of another kind. If none qualifies, folding uses the first non-empty
  // brief.
  if (is_custom_type(candidate.type)) {
    auto own = std::find_if(payloads.begin(), payloads.end(), [&](const Found& f) {
      return f.kind == candidate.type && !f.brief.empty();
    });
    if (own != payloads.end()) candidate.brief = own->brief;
  }

  for (const auto& f : payloads)
    fold_payload_into_candidate(candidate, f.brief, f.fields, f.links, f.parent, f.kind);
  return {};
}

std::expected<void, AppError> store_candidate(db::Connection& conn,
                                              const std::vector<Candidate>& candidates) {
  for (const auto& c : candidates) {
    // A column that cannot be written fails the store: writing "[]" in its
    // place would drop the candidate's content while answering success.
    auto aliases = dump(aliases_column(c.aliases));
    if (!aliases) return std::unexpected(candidate_source_error(aliases.error()));
    auto fields = dump(fields_column(c.fields));
    if (!fields) return std::unexpected(candidate_source_error(fields.error()));
    auto links = dump(links_column(c.links));
    if (!links) return std::unexpected(candidate_source_error(links.error()));
    db::Result<void> r;
    if (c.id) {
      // Removal wins over `dirty`. A stored candidate with neither flag runs no statement, and
      // neither does a new one marked for removal.
      if (c.remove) {
        r = db::execute(conn, "DELETE FROM ai_candidates WHERE id = ?1", *c.id);
      } else if (c.dirty) {
        // SQLite evaluates the CASE against the old row, so same_group is reset only when the type
        // really changes. Status is not among the columns written, so an update leaves it alone.
        r = db::execute(conn,
                        "UPDATE ai_candidates SET type = ?2, name = ?3, aliases = ?4, brief = ?5, "
                        "fields = ?6, links = ?7, parent_name = ?8, same_group = CASE WHEN type "
                        "!= ?2 THEN NULL ELSE same_group END WHERE id = ?1",
                        *c.id, c.type, c.name, *aliases, c.brief, *fields, *links, c.parent_name);
      }
    } else if (!c.remove) {
      // The new row's id is not copied back into the candidate, so storing the same object again
      // would insert a second row.
      r = db::execute(conn,
                      "INSERT INTO ai_candidates (type, name, aliases, brief, status, fields, "
                      "links, parent_name) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                      c.type, c.name, *aliases, c.brief, candidate_status_text(c.status), *fields,
                      *links, c.parent_name);
    }
    if (!r) return std::unexpected(r.error());
  }
  return {};
}

std::expected<void, AppError> rebuild_candidates_from_sources(
    db::Connection& conn, const std::unordered_set<std::int64_t>& ids) {
  // Skips loading every open candidate when there is nothing to rebuild.
  if (ids.empty()) return {};
  auto open = load_open_candidates(conn);
  if (!open) return std::unexpected(open.error());
  for (auto& c : *open) {
    // Rejected candidates are loaded too but left as they are. Ids that match no open candidate
    // are passed over without an error.
    if (c.status != CandidateStatus::Pending || !ids.contains(*c.id)) continue;
    // A candidate without a chapter-less source row keeps its stored content, since merging would
    // clear it first.
    auto whole = db::exists(
        conn, "SELECT 1 FROM ai_candidate_sources WHERE candidate_id = ?1 AND chapter_id IS NULL",
        *c.id);
    if (!whole) return std::unexpected(whole.error());
    if (!*whole) continue;
    if (auto m = merge_candidate_payloads(conn, c, *c.id); !m) return m;
    // Each candidate is stored before the next is merged, so after a failure the earlier ones are
    // already written and only the caller's rollback undoes them.
    if (auto s = store_candidate(conn, {c}); !s) return s;
  }
  return {};
}

}  // namespace quillstead::lore
