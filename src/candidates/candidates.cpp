/*
 * Builds the candidate review list, counts visible candidates and turns list entries into JSON.
 * The listing joins two readings by candidate id: a query says which ids are visible and gives
 * their group, while the lore loader supplies their content. Each survivor is compared with the
 * existing cards, then one matcher made from all their names runs over the main chapters to fill
 * counts and quotes. Only then are unnamed candidates dropped and the rest sorted, because both
 * steps depend on the finished counts. Nothing is kept between calls except the two fixed SQL
 * texts.
 */
#include "candidates/candidates.h"

#include <algorithm>
#include <array>
#include <limits>
#include <unordered_map>

#include "json/lists.h"
#include "lore/custom_types.h"
#include "lore/entity_schema.h"
#include "mentions/mentions.h"
#include "results/changes/collection.h"
#include "results/entity_index.h"
#include "text/utf8.h"

namespace quillstead::ai {

namespace {

// A NULL ?1 switches the chapter condition off; otherwise ?1 is unpacked by json_each. The ids
// inside NOT IN must not include NULL, since SQL would then let no row through.
const std::string& pending_sql() {
  static const std::string sql =
      std::string(
          "SELECT id, same_group FROM ai_candidates WHERE status = 'pending' AND id NOT IN (") +
      std::string(lore::kOrphanedCandidatesSql) +
      ")\n             AND (?1 IS NULL OR id IN (SELECT candidate_id FROM ai_candidate_sources\n"
      "                 WHERE chapter_id IN (SELECT value FROM json_each(?1))))";
  return sql;
}

// Hides the same ids as pending_sql; a change to what counts as hidden belongs in both, or the
// count and the list drift apart.
const std::string& count_sql() {
  static const std::string sql =
      std::string("SELECT COUNT(*) FROM ai_candidates WHERE status = 'pending' AND id NOT IN (") +
      std::string(lore::kOrphanedCandidatesSql) + ")";
  return sql;
}

constexpr std::size_t kQuoteReach = 40;
constexpr std::size_t kMaxEvidence = 2;

// The ASCII full stop is not among the ends, so "3.5" does not cut a quote in two.
bool ends_sentence(char32_t c) {
  switch (c) {
    case U'\n':
    case U'!':
    case U'?':
    case U'。':
    case U'！':
    case U'？':
      return true;
    default:
      return false;
  }
}

// Keeps the candidate's own field order. A key the type's schema does not know is dropped just as
// a linked one is.
std::vector<lore::CardFieldEntry> plain_fields(const lore::Candidate& candidate) {
  std::vector<lore::CardFieldEntry> out;
  const auto& defs = lore::schema_fields(candidate.type);
  for (const auto& [key, value] : candidate.fields) {
    const bool plain = std::ranges::any_of(
        defs, [&](const lore::FieldDef& d) { return d.key == key && d.link.empty(); });
    if (plain) out.push_back({key, value, std::nullopt, std::nullopt, ""});
  }
  return out;
}

// Built-in types first in their fixed order, then the author's categories in
// theirs, then anything else.
std::unordered_map<std::string, std::size_t> type_ranks(
    const std::vector<lore::CustomEntityType>& categories) {
  static constexpr std::array<std::string_view, 7> kBuiltIn = {
      "person", "place", "item", "ability", "faction", "rule", "other"};
  std::unordered_map<std::string, std::size_t> ranks;
  for (std::size_t i = 0; i < kBuiltIn.size(); ++i) ranks.emplace(kBuiltIn[i], i);
  // Categories follow the seven built-in ranks, so the first gets 7 and the second 8. emplace
  // leaves an id already present alone: a category with the id "person" would keep rank 0.
  for (std::size_t i = 0; i < categories.size(); ++i)
    ranks.emplace(categories[i].id, kBuiltIn.size() + i);
  return ranks;
}

// Gives one element per decoded character, so that character offsets can index the text directly,
// which byte offsets into UTF-8 could not.
std::u32string to_u32(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) out.push_back(text::decode_utf8(text, pos));
  return out;
}

}  // namespace

// For "甲。乙丙！丁" with start 2 and end 3, the backward search stops after "。" at 2, the forward
// search finds "！" at 4, and the quote is "乙丙！".
std::string quote_around(std::u32string_view chars, std::size_t start, std::size_t end) {
  const std::size_t n = chars.size();
  start = std::min(start, n);
  // start is cut to n first, because std::clamp needs its lower bound no greater than its upper; a
  // reversed range becomes an empty one at start.
  end = std::clamp(end, start, n);
  // The test keeps the unsigned subtraction from wrapping: start 100 gives 60, start 10 gives 0.
  std::size_t from = start >= kQuoteReach ? start - kQuoteReach : 0;
  for (std::size_t i = start; i > from; --i)
    if (ends_sentence(chars[i - 1])) {
      from = i;
      break;
    }
  const std::size_t reach = std::min(n, end + kQuoteReach);
  std::size_t to = reach;
  bool found = false;
  for (std::size_t j = end; j < reach; ++j)
    if (ends_sentence(chars[j])) {
      to = chars[j] == U'\n' ? j : j + 1;
      found = true;
      break;
    }
  // A mark standing just past the reach still closes the sentence: with end 10 the search covers
  // 10 to 49, and a "。" at 50 is taken too.
  if (!found && to < n && ends_sentence(chars[to]) && chars[to] != U'\n') to += 1;
  std::string out;
  for (std::size_t i = from; i < to; ++i) text::append_utf8(out, chars[i]);
  return std::string(text::trim_white(out));
}

db::Result<std::int64_t> count_visible_pending_candidates(db::Connection& conn) {
  auto count = db::query_int64(conn, count_sql());
  if (!count) return std::unexpected(std::move(count.error()));
  return count->value_or(0);
}

std::expected<std::vector<PendingCandidate>, AppError> list_pending_candidates(
    db::Connection& conn, const std::optional<std::string>& chapter_filter) {
  auto index = results::load_entity_index(conn);
  if (!index) return std::unexpected(std::move(index.error()));

  // Being a key here means the candidate is visible; the value is its group, which may be none.
  std::unordered_map<std::int64_t, std::optional<std::int64_t>> groups;
  {
    auto stmt = conn.cached(pending_sql());
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    if (chapter_filter)
      stmt->bind(1, *chapter_filter);
    else
      stmt->bind(1, nullptr);
    while (true) {
      auto row = stmt->step();
      if (!row) return std::unexpected(std::move(row.error()));
      if (!*row) break;
      groups.emplace(stmt->int64(0), stmt->optional_int64(1));
    }
    stmt->reset();
  }

  auto open = lore::load_open_candidates(conn);
  if (!open) return std::unexpected(std::move(open.error()));
  std::vector<PendingCandidate> list;
  std::vector<mentions::MentionEntity> entities;
  for (auto& c : *open) {
    if (!c.id || c.status == lore::CandidateStatus::Rejected) continue;
    auto group = groups.find(*c.id);
    if (group == groups.end()) continue;
    // Must come before the moves below, which empty the candidate; plain_fields likewise needs the
    // type still in place.
    auto existing = results::compare_with_existing_card(c, *index);
    if (existing && existing->adds_nothing()) continue;
    PendingCandidate p;
    p.id = *c.id;
    p.fields = plain_fields(c);
    p.type = std::move(c.type);
    p.name = std::move(c.name);
    p.aliases = std::move(c.aliases);
    p.brief = std::move(c.brief);
    p.links = std::move(c.links);
    p.parent_name = std::move(c.parent_name);
    p.same_group = group->second;
    p.existing = std::move(existing);
    // The entity carries the candidate's id, which is how a hit is traced back to its list entry.
    mentions::MentionEntity entity{{p.name}, {}, p.id};
    entity.names.insert(entity.names.end(), p.aliases.begin(), p.aliases.end());
    entities.push_back(std::move(entity));
    list.push_back(std::move(p));
  }

  if (!list.empty()) {
    std::unordered_map<std::int64_t, std::size_t> at;
    // These positions hold only while the list is neither erased from nor sorted, so both wait
    // until the chapters are done.
    for (std::size_t i = 0; i < list.size(); ++i) at.emplace(list[i].id, i);
    const auto matcher = mentions::build_mention_matcher(entities);
    auto chapters = results::load_main_chapters(conn, chapter_filter);
    if (!chapters) return std::unexpected(std::move(chapters.error()));
    for (const auto& chapter : *chapters) {
      if (matcher.empty()) break;
      const auto hits = mentions::match_mentions(matcher, chapter.content);
      if (hits.empty()) continue;
      std::optional<std::u32string> chars;  // made for the chapter's first quote
      std::vector<std::int64_t> quoted;     // candidates quoted from this chapter
      for (const auto& hit : hits) {
        auto it = at.find(hit.entity_id);
        if (it == at.end()) continue;
        auto& c = list[it->second];
        // Counted before the quote limits apply: five hits in one chapter and one in the next give
        // a count of 6 but two quotes.
        c.count += 1;
        if (c.evidence.size() >= kMaxEvidence || std::ranges::find(quoted, c.id) != quoted.end())
          continue;
        quoted.push_back(c.id);
        if (!chars) chars = to_u32(chapter.content);
        c.evidence.push_back({chapter.id, chapter.title, quote_around(*chars, hit.start, hit.end)});
      }
    }
  }
  std::erase_if(list, [](const PendingCandidate& c) { return c.count == 0; });

  auto categories = lore::read_custom_entity_types(conn);
  if (!categories) return std::unexpected(std::move(categories.error()));
  const auto ranks = type_ranks(*categories);
  auto rank = [&](const std::string& type) {
    auto it = ranks.find(type);
    return it == ranks.end() ? std::numeric_limits<std::size_t>::max() : it->second;
  };
  std::ranges::sort(list, [&](const PendingCandidate& a, const PendingCandidate& b) {
    const auto ra = rank(a.type), rb = rank(b.type);
    if (ra != rb) return ra < rb;
    if (a.count != b.count) return a.count > b.count;
    // Ids settle ties, as std::ranges::sort does not keep equal elements in their earlier order.
    return a.id < b.id;
  });
  return list;
}

namespace {

json::OrderedJson link_json(const lore::CandLink& link) {
  json::OrderedJson o = json::OrderedJson::object();
  o["field"] = link.field;
  o["name"] = link.name;
  o["label"] = link.label;
  return o;
}

json::OrderedJson links_json(const std::vector<lore::CandLink>& links) {
  return json::list_json(links, link_json);
}

json::OrderedJson existing_json(const results::ExistingCardMatch& m) {
  json::OrderedJson o = json::OrderedJson::object();
  o["id"] = m.id;
  o["name"] = m.name;
  o["type"] = m.type;
  o["newAliases"] = m.new_aliases;
  lore::serialize_card_fields(o, "newFields", m.new_fields);
  o["newLinks"] = links_json(m.new_links);
  o["conflicts"] = json::list_json(m.conflicts, [](const results::FieldConflict& c) {
    return json::OrderedJson{{"key", c.key}, {"old", c.old_value}, {"new", c.new_value}};
  });
  return o;
}

}  // namespace

json::OrderedJson pending_candidate_json(const PendingCandidate& c) {
  json::OrderedJson o = json::OrderedJson::object();
  o["id"] = c.id;
  o["type"] = c.type;
  o["name"] = c.name;
  o["aliases"] = c.aliases;
  o["brief"] = c.brief;
  lore::serialize_card_fields(o, "fields", c.fields);
  o["links"] = links_json(c.links);
  o["parentName"] = c.parent_name;
  o["count"] = c.count;
  o["evidence"] = json::list_json(c.evidence, [](const CandidateEvidence& e) {
    return json::OrderedJson{
        {"chapterId", e.chapter_id}, {"chapterTitle", e.chapter_title}, {"quote", e.quote}};
  });
  // A missing group or card is written as null, so both keys are present in every entry.
  o["sameGroup"] = c.same_group ? json::OrderedJson(*c.same_group) : json::OrderedJson();
  o["existing"] = c.existing ? existing_json(*c.existing) : json::OrderedJson();
  return o;
}

}  // namespace quillstead::ai
