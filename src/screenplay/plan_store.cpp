/*
 * Loads a draft's stored plan and decides whether an earlier architecture can serve a new request.
 * Rows of script_plans and script_plan_episodes, settings values and person cards are read through
 * the connection, and stored JSON goes through read_stored, which turns a parse or shape fault
 * into one error. load_script_plan joins these parts into a Plan. load_reusable_plan tries the
 * confirmed architecture first and falls back to planned episodes, which themselves start from
 * load_script_plan. An empty optional means nothing usable is there, while an error means that
 * reading failed.
 */
#include "screenplay/plan_store.h"

#include <algorithm>
#include <map>
#include <utility>

#include "chapters/catalogue.h"
#include "json/parse.h"
#include "lore/biography.h"
#include "screenplay/outline_records.h"

namespace quillstead::screenplay {

namespace {

AppError unreadable() { return AppError::script("无法读取这一集的剧本数据"); }

// A stored record's text read whole by `read`; any fault is unreadable().
template <class Read>
auto read_stored(std::string_view text, Read read)
    -> std::expected<typename std::invoke_result_t<Read, const json::Json&>::value_type, AppError> {
  auto value = json::parse_strict(text);
  if (!value) return std::unexpected(unreadable());
  auto record = read(*value);
  // The reader's own error is dropped, so callers get the same Script error whether the text is
  // bad JSON or valid JSON of the wrong shape.
  if (!record) return std::unexpected(unreadable());
  return std::move(*record);
}

struct PlanRow {
  std::string logline;
  std::string skeleton;
  std::string people_json;
  std::string surgery_json;
  bool complete = false;
};

// Each card's name takes the first plan person of that name not yet taken;
// cards whose name has no such person are added at the end.
void complete_people_from_cards(std::vector<PlanPerson>& people,
                                std::vector<lore::PersonBiography> cards) {
  // Indexes are pushed from the last person to the first, so back() is the earliest one left.
  // People A, B, A give A the list 2, 0: the first card A takes person 0, the second takes person
  // 2, and a third is appended. Indexes, unlike pointers, stay valid when people grows.
  std::map<std::string, std::vector<std::size_t>> positions;
  for (std::size_t i = people.size(); i-- > 0;) positions[people[i].name].push_back(i);
  for (auto& card : cards) {
    auto queue = positions.find(card.name);
    if (queue != positions.end() && !queue->second.empty()) {
      auto& person = people[queue->second.back()];
      queue->second.pop_back();
      person.biography = std::move(card.biography);
    } else {
      people.push_back({std::move(card.name), std::move(card.biography)});
    }
  }
}

std::expected<std::optional<std::string>, AppError> setting(db::Connection& conn,
                                                            std::string_view key) {
  return db::query_text(conn, "SELECT value FROM settings WHERE key=?1", key);
}

struct ConfirmedArchitecture {
  Grouping grouping = Grouping::Story;
  Fidelity fidelity = Fidelity::Balanced;
  Proposal proposal;
};

std::expected<ConfirmedArchitecture, std::string> read_confirmed(const json::Json& v) {
  // The stored form is positional, so the three parts must be present in exactly this order.
  if (!v.is_array() || v.size() != 3)
    return std::unexpected("a confirmed architecture is [grouping, fidelity, proposal]");
  auto grouping = grouping_from_json(v[0]);
  if (!grouping) return std::unexpected(std::move(grouping.error()));
  auto fidelity = fidelity_from_json(v[1]);
  if (!fidelity) return std::unexpected(std::move(fidelity.error()));
  auto proposal = read_proposal(v[2]);
  if (!proposal) return std::unexpected(std::move(proposal.error()));
  return ConfirmedArchitecture{*grouping, *fidelity, std::move(*proposal)};
}

// The confirmed chapters must be a prefix of the request's: three confirmed chapters fit a request
// for five if the first three compare equal. The size test has to come before std::equal, which
// takes no end for the second range and would otherwise read past it.
bool fits(const ConfirmedArchitecture& confirmed, const std::vector<script::ChapterInfo>& chapters,
          Grouping grouping, Fidelity fidelity) {
  return confirmed.grouping == grouping && confirmed.fidelity == fidelity &&
         confirmed.proposal.chapters.size() <= chapters.size() &&
         std::equal(confirmed.proposal.chapters.begin(), confirmed.proposal.chapters.end(),
                    chapters.begin());
}

// Every listed chapter is among the request's with the same text.
bool sources_unchanged(const std::vector<script::ChapterInfo>& sources,
                       const std::vector<script::ChapterInfo>& chapters) {
  // Order and extra request chapters do not matter, and an empty source list passes.
  return std::ranges::all_of(sources, [&](const script::ChapterInfo& source) {
    return std::ranges::any_of(chapters, [&](const script::ChapterInfo& c) {
      return c.id == source.id && c.hash == source.hash;
    });
  });
}

std::expected<std::optional<Proposal>, AppError> reusable_planned_episodes(
    db::Connection& conn, std::int64_t draft_id, const std::vector<script::ChapterInfo>& chapters,
    Grouping grouping, Fidelity fidelity, const SplitCheck& check_split,
    std::vector<std::string>* notices) {
  auto stored_fidelity = setting(conn, "script_conversion_fidelity");
  if (!stored_fidelity) return std::unexpected(std::move(stored_fidelity.error()));
  // Only a stored value that differs rules the plan out; a draft without this setting goes on to
  // the checks below.
  if (*stored_fidelity && **stored_fidelity != fidelity_text(fidelity)) return std::nullopt;
  auto stored_grouping = setting(conn, "script_grouping");
  if (!stored_grouping) return std::unexpected(std::move(stored_grouping.error()));
  if (*stored_grouping) {
    // A value that does not read says nothing about the grouping.
    if (auto value = json::parse_strict(**stored_grouping); value && value->is_string())
      if (auto g = grouping_from_json(*value); g && *g != grouping) return std::nullopt;
  }

  auto plan = load_script_plan(conn, draft_id, notices);
  if (!plan) return std::unexpected(std::move(plan.error()));
  if (!*plan) return std::nullopt;
  Plan& reused = **plan;
  // The loaded plan may also hold written and failed episodes, so the list is rebuilt below from
  // planned rows alone. The ordinals go too, since they were matched to the old list by position;
  // the walk does not refill them.
  reused.episodes.clear();
  reused.ordinals.clear();

  // Both members are counts, not indexes: if the fourth episode read ends the second chapter, the
  // boundary is 4 and 2.
  struct Boundary {
    std::size_t episodes = 0;
    std::size_t chapters = 0;
  };
  std::optional<Boundary> boundary;
  bool stopped = false;
  auto walked = db::for_each_row(
      conn,
      "SELECT source_json,outline_json FROM script_plan_episodes WHERE draft_id=?1 AND "
      "status='planned' ORDER BY seq",
      [&](const db::Statement& row) -> std::expected<void, AppError> {
        // The first episode with changed sources ends the usable run. Later rows are passed over
        // with success, because returning an error would fail the whole walk; their texts are not
        // parsed, so a bad one among them does no harm.
        if (stopped) return {};
        auto sources = script::read_chapter_infos(row.get<std::string>(0));
        if (!sources) return std::unexpected(unreadable());
        if (!sources->empty() && (chapters.empty() || !sources_unchanged(*sources, chapters))) {
          stopped = true;
          return {};
        }
        auto episode = read_stored(row.get<std::string>(1), script::read_episode_plan);
        if (!episode) return std::unexpected(std::move(episode.error()));
        reused.episodes.push_back(std::move(*episode));
        const auto& to = reused.episodes.back().to;
        // Paragraph positions count from zero, so a chapter of 12 paragraphs is finished by an
        // episode whose end is at para 11. A later match overwrites an earlier one, which leaves
        // the boundary at the last episode that closes a chapter.
        for (std::size_t i = 0; i < chapters.size(); ++i)
          if (chapters[i].id == to.chapter && chapters[i].paragraphs == to.para + 1)
            boundary = Boundary{reused.episodes.size(), i + 1};
        return {};
      },
      draft_id);
  if (!walked) return std::unexpected(std::move(walked.error()));
  // Without an episode that closes a chapter there is no clean point from which to continue, so
  // nothing is reused.
  if (!boundary) return std::nullopt;

  // Episodes after the boundary stop partway through a chapter; they are cut so that the plan and
  // the covered chapters end at the same place.
  truncate_plan_episodes(reused, boundary->episodes);
  const std::vector<script::ChapterInfo> covered(
      chapters.begin(), chapters.begin() + static_cast<std::ptrdiff_t>(boundary->chapters));
  // A returned reason only means that the plan cannot be reused; its text is not passed on.
  if (check_split(reused, covered, grouping)) return std::nullopt;
  return Proposal{std::move(reused), covered};
}

}  // namespace

std::string confirmed_architecture_key(std::int64_t draft_id) {
  return "script_confirmed_architecture:" + std::to_string(draft_id);
}

namespace {

// The plan's episodes and their ordinals, as load_script_plan reads them.
std::expected<void, AppError> read_plan_episodes(db::Connection& conn, std::int64_t draft_id,
                                                 Plan& plan, KeptEpisodePlans* kept = nullptr) {
  auto live = chapters::find_live_chapters(conn, draft_id);
  if (!live) return std::unexpected(std::move(live.error()));
  // Episodes without a live chapter are numbered after all live ones. With three live chapters, an
  // episode tied to the second gets ordinal 2, and the first two without a live chapter get 4 and
  // 5 in seq order.
  std::uint64_t beyond = live->size();
  auto walked = db::for_each_row(
      conn,
      "SELECT outline_json,episode_chapter_id FROM script_plan_episodes WHERE draft_id=?1 AND "
      "(status='planned' OR episode_chapter_id IN (SELECT id FROM live_chapters)) ORDER BY seq",
      [&](const db::Statement& r) -> std::expected<void, AppError> {
        // With a cache the row's text is only viewed, and kept_episode_plan copies it when it has
        // to store it.
        auto episode = kept ? kept_episode_plan(*kept, r.text_view(0))
                            : read_stored(r.get<std::string>(0), script::read_episode_plan);
        if (!episode) return std::unexpected(std::move(episode.error()));
        plan.episodes.push_back(std::move(*episode));
        const auto chapter = r.get<std::optional<std::int64_t>>(1);
        // A chapter id that is not among the live ones ends up at end(), just like a missing id,
        // and so takes the next number beyond.
        const auto at =
            chapter ? std::ranges::find(*live, *chapter, &chapters::LiveChapter::id) : live->end();
        plan.ordinals.push_back(
            at != live->end() ? static_cast<std::uint64_t>(at - live->begin()) + 1 : ++beyond);
        return {};
      },
      draft_id);
  if (!walked) return std::unexpected(std::move(walked.error()));
  return {};
}

}  // namespace

std::expected<script::EpisodePlan, AppError> kept_episode_plan(KeptEpisodePlans& kept,
                                                               std::string_view text) {
  // The map's transparent comparison looks the view up without building a string. The caller gets
  // a copy, so clearing the map later does not touch plans already handed out.
  if (auto it = kept.by_text.find(text); it != kept.by_text.end()) return it->second;
  auto episode = read_stored(text, script::read_episode_plan);
  if (!episode) return std::unexpected(std::move(episode.error()));
  // Texts an edit left behind are no one's: a bound keeps them from piling up.
  constexpr std::size_t kKeptTexts = 4096;
  // The whole map is emptied rather than one entry evicted, so it holds at most kKeptTexts entries
  // and live texts are simply read again.
  if (kept.by_text.size() >= kKeptTexts) kept.by_text.clear();
  kept.by_text.emplace(std::string(text), *episode);
  return episode;
}

std::expected<std::optional<Plan>, AppError> load_script_plan_episodes(db::Connection& conn,
                                                                       std::int64_t draft_id,
                                                                       KeptEpisodePlans* kept) {
  // Checked on its own so that a plan row without episodes gives an empty Plan, not none.
  auto has = db::exists(conn, "SELECT 1 FROM script_plans WHERE draft_id=?1", draft_id);
  if (!has) return std::unexpected(std::move(has.error()));
  if (!*has) return std::nullopt;
  Plan plan;
  if (auto read = read_plan_episodes(conn, draft_id, plan, kept); !read)
    return std::unexpected(std::move(read.error()));
  return plan;
}

std::expected<std::optional<Plan>, AppError> load_script_plan(db::Connection& conn,
                                                              std::int64_t draft_id,
                                                              std::vector<std::string>* notices) {
  auto row = db::query_one(
      conn,
      "SELECT logline,skeleton,people_json,surgery_json,complete FROM script_plans WHERE "
      "draft_id=?1",
      [](const db::Statement& r) -> std::expected<PlanRow, AppError> {
        // SQLite does not bind a column to one type, so the stored type is checked before the
        // value is read as a bool. This fault is a database error, unlike the Script error for
        // unreadable JSON.
        if (r.column_type(4) != SQLITE_INTEGER)
          return std::unexpected(AppError::database("script_plans.complete is not an integer"));
        return PlanRow{r.get<std::string>(0), r.get<std::string>(1), r.get<std::string>(2),
                       r.get<std::string>(3), r.get<bool>(4)};
      },
      draft_id);
  if (!row) return std::unexpected(std::move(row.error()));
  if (!*row) return std::nullopt;

  Plan plan;
  if (auto read = read_plan_episodes(conn, draft_id, plan); !read)
    return std::unexpected(std::move(read.error()));

  auto layout = lore::load_biography_catalog(conn);
  if (!layout) return std::unexpected(std::move(layout.error()));
  auto people = read_stored((*row)->people_json, read_plan_people);
  if (!people) return std::unexpected(std::move(people.error()));
  auto surgery = read_stored((*row)->surgery_json, read_surgery);
  if (!surgery) return std::unexpected(std::move(surgery.error()));
  auto cards = lore::load_person_biographies(conn, notices);
  if (!cards) return std::unexpected(std::move(cards.error()));
  // Must run before the people are moved into the plan. A stored person without a card keeps the
  // biography that was read with them.
  complete_people_from_cards(*people, std::move(*cards));

  plan.biography_layout = std::move(*layout);
  plan.logline = std::move((*row)->logline);
  plan.skeleton = std::move((*row)->skeleton);
  plan.people = std::move(*people);
  plan.surgery = std::move(*surgery);
  plan.complete = (*row)->complete;
  return plan;
}

std::expected<std::optional<Proposal>, AppError> load_reusable_plan(
    db::Connection& conn, std::int64_t draft_id, const std::vector<script::ChapterInfo>& chapters,
    Grouping grouping, Fidelity fidelity, const SplitCheck& check_split,
    std::vector<std::string>* notices) {
  auto stored = setting(conn, confirmed_architecture_key(draft_id));
  if (!stored) return std::unexpected(std::move(stored.error()));
  if (*stored) {
    auto confirmed = read_stored(**stored, read_confirmed);
    // A confirmed value that does not read is an error and does not fall back; only a missing or
    // unfitting one goes on to the planned episodes.
    if (!confirmed) return std::unexpected(std::move(confirmed.error()));
    if (fits(*confirmed, chapters, grouping, fidelity)) {
      auto layout = lore::load_biography_catalog(conn);
      if (!layout) return std::unexpected(std::move(layout.error()));
      // The layout is taken from the catalogue as it stands now, replacing whatever the stored
      // proposal held. This path does not run check_split.
      confirmed->proposal.plan.biography_layout = std::move(*layout);
      return std::move(confirmed->proposal);
    }
  }
  return reusable_planned_episodes(conn, draft_id, chapters, grouping, fidelity, check_split,
                                   notices);
}

nlohmann::json previous_plan_value(const Plan& plan) {
  nlohmann::json episodes = nlohmann::json::array();
  for (const auto& episode : plan.episodes) episodes.push_back(write_episode_beat(episode));
  // ordinals[i] belongs to episodes[i], so the two arrays must keep the same order.
  return {{"complete", plan.complete}, {"episodes", std::move(episodes)},
          {"logline", plan.logline},   {"ordinals", plan.ordinals},
          {"skeleton", plan.skeleton}, {"surgery", write_surgery(plan.surgery)}};
}

}  // namespace quillstead::screenplay
