/*
 * Keeps what a run reads repeatedly and reads it again only when the database may have changed.
 * SQLite's data_version moves when another connection commits, but not for a connection's own
 * writes. The novel side therefore compares that number alone on its read-only connection, while
 * the episode scenes also consult the log of changed chapter rows and drop just those episodes.
 */
#include "convert/run_reads.h"

#include <utility>

#include "convert/scene_write.h"
#include "lore/catalogue.h"

namespace quillstead::convert {

namespace {

// None means that changes cannot be ruled out, so callers read afresh instead of trusting what
// they kept.
std::optional<std::int64_t> data_version(db::Connection& conn) {
  auto version = db::query_int64(conn, "PRAGMA data_version");
  if (!version || !*version) return std::nullopt;
  return **version;
}

}  // namespace

std::expected<NovelSide, AppError> read_novel_side(const std::string& book_path) {
  NovelSide out;
  out.conn = open_novel_readonly(book_path);
  // No connection is an answer, not an error: the side comes back without cards.
  if (!out.conn) return out;
  auto cards = lore::load_entity_catalogue(*out.conn);
  if (!cards) return std::unexpected(std::move(cards.error()));
  out.cards = std::move(*cards);
  return out;
}

std::expected<NovelSide*, AppError> run_novel_side(RunReads& reads, const std::string& book_path) {
  if (reads.novel && reads.novel->conn) {
    const auto version = data_version(*reads.novel->conn);
    // Versions are comparable only on one connection, which is why it is kept along with the
    // number.
    if (version && *version == reads.novel_version) return &*reads.novel;
    if (version) {
      auto cards = lore::load_entity_catalogue(*reads.novel->conn);
      // The old version stays in place on failure, so the next call tries the reload again.
      if (!cards) return std::unexpected(std::move(cards.error()));
      reads.novel->cards = std::move(*cards);
      reads.novel_version = *version;
      return &*reads.novel;
    }
  }
  // Read afresh: first, or a book file that is not (or no longer reads as) a novel.
  auto side = read_novel_side(book_path);
  if (!side) return std::unexpected(std::move(side.error()));
  reads.novel = std::move(*side);
  reads.novel_version = 0;
  if (reads.novel->conn)
    if (const auto version = data_version(*reads.novel->conn)) reads.novel_version = *version;
  // Points into reads, and a later call may replace what it points to.
  return &*reads.novel;
}

namespace {
// The chapter columns an episode's scenes are read from.
const std::initializer_list<std::string_view> kSceneColumns = {"content", "script_lines",
                                                               "draft_id", "deleted_at"};
}  // namespace

std::expected<std::shared_ptr<const std::vector<script::Scene>>, AppError> episode_scenes(
    db::Connection& conn, KeptEpisodeScenes& kept, std::int64_t chapter_id) {
  // The episode's scenes come from its chapter's text and lines alone.
  conn.log_row_ids("chapters", kSceneColumns);
  const auto version = data_version(conn);
  const db::ChangeMark mark = conn.change_mark();
  const auto logged = conn.row_ids_logged("chapters", kSceneColumns);
  if (!version || mark.connection == 0 || !logged) {
    // Also resets the kept connection, which stops the scenes loaded below from being kept.
    kept = {};
  } else if (kept.connection != mark.connection ||
             kept.data_version != static_cast<std::uint32_t>(*version)) {
    kept = {};
  } else if (auto moved = conn.row_ids_since("chapters", kSceneColumns, kept.logged); !moved) {
    // The log cannot tell which rows changed since the kept position, so all scenes go.
    kept.scenes.clear();
  } else {
    for (const std::int64_t id : *moved) kept.scenes.erase(id);
  }
  if (version && mark.connection != 0 && logged) {
    // Recorded before the lookup and load, once stale entries are gone.
    kept.connection = mark.connection;
    kept.data_version = static_cast<std::uint32_t>(*version);
    kept.logged = *logged;
  }
  if (auto it = kept.scenes.find(chapter_id); it != kept.scenes.end()) return it->second;
  auto episode = script::load_script_episode(conn, chapter_id, false);
  if (!episode) return std::unexpected(std::move(episode.error()));
  // Shared and const, so a caller's list survives its removal from the kept ones.
  auto scenes = std::make_shared<const std::vector<script::Scene>>(std::move(episode->scenes));
  if (kept.connection != 0) kept.scenes.emplace(chapter_id, scenes);
  return scenes;
}

}  // namespace quillstead::convert
