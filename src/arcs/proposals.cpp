/*
 * Lists the pending arc proposals that still fit their chapters and carries out decisions about
 * them. Listing and accepting build their SQL from the same conditions and apply the same text
 * test, so a proposal that has ceased to fit since it was listed is skipped when it is accepted.
 * The listing walks the draft catalogue to merge neighbouring chapters with equal moves into
 * groups. Deciding runs in one transaction, while reopening only sets the status back and leaves
 * the chapters where they are.
 */
#include "arcs/proposals.h"

#include <optional>
#include <unordered_map>
#include <utility>

#include "analysis/change_status.h"
#include "arcs/arc_lookup.h"
#include "arcs/arc_tree.h"
#include "chapters/catalogue.h"
#include "text/utf8.h"

namespace quillstead::arcs {

namespace {

// The members stand in the column order of applicable_sql, because read_row fills them by
// position; a change to one needs the same change in the other two. source_text is what the
// proposal was made from, content is the chapter's text now.
struct ProposalRow {
  std::int64_t id = 0;
  std::int64_t chapter_id = 0;
  std::optional<std::int64_t> from_arc;
  std::string top_title;
  std::string sub_title;
  std::string source_text;
  std::string content;
};

// Rules 1 to 4 of an applicable proposal; the text test is the caller's.
// `extra` narrows the rows (one id for the decision).
std::string applicable_sql(std::string_view extra) {
  // `c.arc_id IS p.from_arc` also matches when both are NULL, which `=` would not, so a chapter
  // without an arc can still have a proposal. `extra` is pasted directly behind the last condition
  // and must therefore start with a space.
  return "SELECT p.id, p.chapter_id, p.from_arc, p.top_title, p.sub_title, p.source_text, "
         "c.content FROM arc_proposals p JOIN live_chapters c ON c.id = p.chapter_id "
         "WHERE p.status = 'pending' AND p.superseded = 0 AND p.source_text IS NOT NULL "
         "AND c.draft_id = 1 AND c.arc_by_author = 0 AND c.arc_id IS p.from_arc "
         "AND (c.arc_id IS NULL OR " +
         chapters::live_arc_subquery("c") + " IS NOT NULL)" + std::string(extra);
}

// Ascending ids matter here: build_arc_proposal_view keeps the first fitting row it meets for a
// chapter, which is thus the one with the lowest id.
const std::string& listing_sql() {
  static const std::string sql = applicable_sql(" ORDER BY p.id");
  return sql;
}

const std::string& one_proposal_sql() {
  static const std::string sql = applicable_sql(" AND p.id = ?1");
  return sql;
}

ProposalRow read_row(const db::Statement& r) {
  return ProposalRow{r.int64(0), r.int64(1), r.optional_int64(2), r.text(3), r.text(4),
                     r.text(5),  r.text(6)};
}

// An arc id that the tree does not hold gives the same empty label as no arc at all. A sub-arc
// whose parent is not found falls back to its own title.
std::string from_label(const ArcTree& tree, const std::optional<std::int64_t>& arc) {
  const ArcNode* node = arc ? tree.find(*arc) : nullptr;
  if (!node) return {};
  if (const ArcNode* parent = node->parent_id ? tree.find(*node->parent_id) : nullptr)
    return parent->title + " · " + node->title;
  return node->title;
}

}  // namespace

nlohmann::ordered_json arc_proposal_group_json(const ArcProposalGroup& group) {
  nlohmann::ordered_json out;
  out["ids"] = group.ids;
  out["chapterIds"] = group.chapter_ids;
  out["firstTitle"] = group.first_title;
  out["lastTitle"] = group.last_title;
  out["fromLabel"] = group.from_label;
  out["toTop"] = group.to_top;
  out["toSub"] = group.to_sub;
  return out;
}

nlohmann::ordered_json arc_proposal_groups_json(const std::vector<ArcProposalGroup>& groups) {
  auto out = nlohmann::ordered_json::array();
  for (const auto& group : groups) out.push_back(arc_proposal_group_json(group));
  return out;
}

// The letter-or-digit test comes first because two texts of nothing but punctuation or blanks have
// equal, empty sets of letters and digits and would otherwise count as a match.
bool arc_source_text_matches(std::string_view source_text, std::string_view current_text) {
  return text::has_letter_or_digit(current_text) &&
         ai::same_letters_and_digits(source_text, current_text);
}

db::Result<std::vector<ArcProposalGroup>> build_arc_proposal_view(db::Connection& conn) {
  auto nodes = load_arc_tree(conn);
  if (!nodes) return std::unexpected(std::move(nodes.error()));
  const ArcTree tree(std::move(*nodes));

  std::unordered_map<std::int64_t, ProposalRow> by_chapter;
  auto st = conn.cached(listing_sql());
  if (!st) return std::unexpected(std::move(st.error()));
  auto walked = db::for_each_row(*st, [&](const db::Statement& r) {
    auto row = read_row(r);
    // A row that fails the text test does not take the chapter's place. With proposals 4 and 9 for
    // one chapter, 9 is listed when 4 no longer matches the text; when both match, 4 is.
    if (by_chapter.contains(row.chapter_id)) return;
    if (!arc_source_text_matches(row.source_text, row.content)) return;
    by_chapter.emplace(row.chapter_id, std::move(row));
  });
  if (!walked) return std::unexpected(std::move(walked.error()));

  auto catalogue = chapters::load_draft_catalogue(conn, kMainDraft);
  if (!catalogue) return std::unexpected(std::move(catalogue.error()));
  std::vector<ArcProposalGroup> groups;
  // Points into by_chapter, which is not changed after the walk above, so the pointer stays valid.
  // It is not reset between volumes, so a run may cross a volume boundary.
  const ProposalRow* previous = nullptr;
  for (const auto& volume : *catalogue) {
    for (const auto& chapter : volume.chapters) {
      auto it = by_chapter.find(chapter.id);
      if (it == by_chapter.end()) {
        // A chapter without a fitting proposal ends the run. If chapters 1, 2 and 4 share a move
        // and 3 has none, the groups are {1, 2} and {4}.
        previous = nullptr;
        continue;
      }
      const ProposalRow& row = it->second;
      // Only the same origin and both the same target titles extend a group. A non-null `previous`
      // means that a group was already pushed, so groups.back() exists.
      if (previous && previous->from_arc == row.from_arc && previous->top_title == row.top_title &&
          previous->sub_title == row.sub_title) {
        auto& group = groups.back();
        group.ids.push_back(row.id);
        group.chapter_ids.push_back(chapter.id);
        group.last_title = chapter.title;
      } else {
        groups.push_back(ArcProposalGroup{{row.id},
                                          {chapter.id},
                                          chapter.title,
                                          chapter.title,
                                          from_label(tree, row.from_arc),
                                          row.top_title,
                                          row.sub_title});
      }
      previous = &row;
    }
  }
  return groups;
}

db::Result<std::vector<ArcChange>> decide_arc_proposals(db::Connection& conn,
                                                        std::span<const std::int64_t> accept,
                                                        std::span<const std::int64_t> reject) {
  std::vector<ArcChange> moved;
  if (accept.empty() && reject.empty()) return moved;
  // Every read and write below belongs to this transaction, and an error return leaves before the
  // commit.
  auto tx = db::Transaction::begin(conn);
  if (!tx) return std::unexpected(std::move(tx.error()));
  auto tree = load_arc_tree(conn);
  if (!tree) return std::unexpected(std::move(tree.error()));
  auto lookup = build_arc_lookup(*tree);
  ArcTitleCache cache = lookup.by_titles;

  for (auto id : accept) {
    // Each row is read again just before its move, so it sees what earlier rounds of this loop
    // wrote. An id given twice is no longer pending the second time, and a second proposal for a
    // chapter that has just changed its arc no longer matches its from_arc.
    auto row = db::query_one(conn, one_proposal_sql(), read_row, id);
    if (!row) return std::unexpected(std::move(row.error()));
    // A proposal that no longer applies is passed over without an error, so the rest of the
    // decision still goes through. The caller can tell from the missing entry in `moved`.
    if (!*row || !arc_source_text_matches((*row)->source_text, (*row)->content)) continue;
    const ProposalRow& proposal = **row;
    auto target = ensure_arc_by_titles(cache, conn, proposal.top_title, proposal.sub_title);
    if (!target) return std::unexpected(std::move(target.error()));
    auto placed =
        db::execute(conn, "UPDATE chapters SET arc_id = ?2 WHERE id = ?1 AND draft_id = 1",
                    proposal.chapter_id, *target);
    if (!placed) return std::unexpected(std::move(placed.error()));
    auto accepted =
        db::execute(conn, "UPDATE arc_proposals SET status = 'accepted' WHERE id = ?1", id);
    if (!accepted) return std::unexpected(std::move(accepted.error()));
    // from_arc serves as the chapter's earlier arc because the query demanded that the two be
    // equal before the update.
    moved.push_back(ArcChange{proposal.chapter_id, proposal.from_arc, false});
  }
  // Rejections run after the acceptances, so an id in both lists that was accepted stays accepted:
  // its status is no longer 'pending'. One that was skipped above is rejected here, since
  // rejecting tests neither arc nor text.
  for (auto id : reject) {
    auto rejected = db::execute(conn,
                                "UPDATE arc_proposals SET status = 'rejected' WHERE id = ?1 "
                                "AND status = 'pending' AND superseded = 0",
                                id);
    if (!rejected) return std::unexpected(std::move(rejected.error()));
  }
  auto committed = tx->commit();
  if (!committed) return std::unexpected(std::move(committed.error()));
  return moved;
}

db::Result<void> reopen_arc_proposals(db::Connection& conn, std::span<const std::int64_t> ids) {
  if (ids.empty()) return {};
  // The ids travel as one JSON array, such as [4,9], so a single bound parameter serves a list of
  // whatever length.
  nlohmann::json list = std::vector<std::int64_t>(ids.begin(), ids.end());
  return db::execute(conn,
                     "UPDATE arc_proposals SET status = 'pending' WHERE superseded = 0 AND id IN "
                     "(SELECT value FROM json_each(?1))",
                     list.dump());
}

}  // namespace quillstead::arcs
