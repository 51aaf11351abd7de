#include "commands/script/script_quality.h"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "chapters/catalogue.h"
#include "convert/quality_lines.h"
#include "convert/quality_rules.h"
#include "json/args.h"
#include "json/parse.h"
#include "json/writer.h"
#include "lore/catalogue.h"
#include "platform/bridge_json.h"
#include "platform/memory.h"
#include "runtime/fed_threads.h"
#include "runtime/few_threads.h"
#include "screenplay/plan_store.h"
#include "script/conversion_undo.h"
#include "script/quality_keys.h"
#include "session/book_access.h"
#include "work/open_book.h"

namespace quillstead::commands {

namespace {

using lib::CommandContext;
using lib::CommandResult;
using lib::OrderedJson;
using namespace std::string_view_literals;

// A live chapter of the draft as the check sees it: the episode, or the
// reason it could not be read.
struct DraftChapter {
  std::int64_t id = 0;
  std::uint64_t ordinal = 0;
  std::optional<script::ScriptEpisode> episode;
  std::string unreadable;
  // The fingerprint of the stored rows its scenes are read from, taken
  // while they are read in place.
  std::uint64_t stored = 0;
};

// A field folded into a running fingerprint, its length with it so that
// fields cannot run into each other. Kept only in memory, so the library's
// fast hash will do.
std::uint64_t fingerprint_of(std::string_view field, std::uint64_t state) {
  const std::uint64_t parts[] = {state, field.size(), std::hash<std::string_view>{}(field)};
  return std::hash<std::string_view>{}(
      std::string_view(reinterpret_cast<const char*>(parts), sizeof parts));
}

// The stored rows an episode's scenes are read from.
std::uint64_t stored_fingerprint(std::string_view text, std::optional<std::string_view> lines) {
  std::uint64_t state = fingerprint_of(text, 1);
  state = fingerprint_of(lines ? std::string_view("0") : std::string_view("1"), state);
  return fingerprint_of(lines ? *lines : std::string_view(), state);
}

bool counts_as_scene(const script::Scene& scene) {
  return !(scene.id.starts_with("unheaded") && scene.heading.empty());
}

// The draft's scene numbers as its episodes are read in book order: a
// check that names an episode not read yet waits for it.
class ReadSceneNumbers {
 public:
  explicit ReadSceneNumbers(std::size_t chapters) : counted_(chapters, 0) {}
  // Episode `ordinal` read, with this many headed scenes (none unreadable).
  void read(std::uint64_t ordinal, std::size_t scenes) {
    {
      const std::scoped_lock lock(mutex_);
      counted_[ordinal - 1] = scenes;
      read_ = ordinal;
    }
    ready_.notify_all();
  }
  // No more come, read or not: nobody waits for them.
  void finish() {
    {
      const std::scoped_lock lock(mutex_);
      read_ = counted_.size();
    }
    ready_.notify_all();
  }
  // Whether `number` is "<episode>-<scene>" as the set of every headed
  // scene of the draft would hold it.
  bool contains(std::string_view number) const {
    const auto dash = number.find('-');
    if (dash == std::string_view::npos) return false;
    std::uint64_t episode = 0;
    std::size_t scene = 0;
    const auto whole = [](std::string_view digits, auto& value) {
      const auto [end, error] = std::from_chars(digits.begin(), digits.end(), value);
      return error == std::errc() && end == digits.end();
    };
    if (!whole(number.substr(0, dash), episode) || !whole(number.substr(dash + 1), scene))
      return false;
    // "03-2" is not how a number is written.
    if (std::to_string(episode) + "-" + std::to_string(scene) != number) return false;
    if (episode == 0 || episode > counted_.size() || scene == 0) return false;
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return read_ >= episode; });
    return scene <= counted_[episode - 1];
  }

 private:
  std::vector<std::size_t> counted_;  // by ordinal from 1
  std::uint64_t read_ = 0;            // the episodes read so far
  mutable std::mutex mutex_;
  mutable std::condition_variable ready_;
};

// Marks the reading over however it ends, so that no check waits on.
struct ReadingOver {
  explicit ReadingOver(ReadSceneNumbers& read) : numbers(read) {}
  ReadSceneNumbers& numbers;
  ReadingOver(const ReadingOver&) = delete;
  ReadingOver& operator=(const ReadingOver&) = delete;
  ~ReadingOver() { numbers.finish(); }
};

// One live chapter read as an episode, its scenes read from its row in
// place and the fingerprint of the row taken there: the text is never
// copied. One that does not read as an episode is kept with its reason, so
// the list still comes and says what was left out.
std::expected<void, AppError> read_draft_chapter(db::Connection& conn, DraftChapter& item) {
  auto episode = script::load_script_episode(
      conn, item.id, false, [&](std::string_view text, std::optional<std::string_view> lines) {
        item.stored = stored_fingerprint(text, lines);
        return script::stored_scenes(text, lines);
      });
  if (!episode) {
    if (episode.error().kind() != AppError::Kind::Script)
      return std::unexpected(std::move(episode.error()));
    item.unreadable = episode.error().text();
  } else {
    item.episode = std::move(*episode);
  }
  return {};
}

// The reminders one episode's checks wrote, each with its key, kept under
// the fingerprint of everything the checks read (the episode's stored
// rows, its number, plan entry and the draft's names and plan) but the
// scene numbers, which it keeps the answers of: equal inputs give the same
// bytes, so an unchanged episode is not checked again. Ignored keys are dropped when the answer is
// written.
struct KeptEpisode {
  std::string keys;     // one after another
  std::string objects;  // the JSON objects as written, one after another
  std::vector<std::pair<std::size_t, std::size_t>> ends;  // of each key and object
  // The scene numbers its flashbacks named, each with whether the draft had
  // it: the reminders hold while every one still answers the same.
  std::vector<std::pair<std::string, bool>> numbers;
  std::size_t size() const {
    std::size_t named = 0;
    for (const auto& n : numbers) named += n.first.size() + 40;
    return keys.size() + objects.size() + ends.size() * 16 + named;
  }
};

class KeptEpisodes {
 public:
  std::shared_ptr<const KeptEpisode> find(std::uint64_t inputs) {
    const std::scoped_lock lock(mutex_);
    const auto at = kept_.find(inputs);
    return at == kept_.end() ? nullptr : at->second;
  }
  void keep(std::uint64_t inputs, std::shared_ptr<const KeptEpisode> episode) {
    const std::size_t size = episode->size() + 64;
    const std::scoped_lock lock(mutex_);
    // Bounded: a full table starts over rather than growing with every edit.
    if (bytes_ + size > kMostBytes) {
      kept_.clear();
      bytes_ = 0;
    }
    if (kept_.emplace(inputs, std::move(episode)).second) bytes_ += size;
  }

 private:
  static constexpr std::size_t kMostBytes = std::size_t{32} << 20;
  std::mutex mutex_;
  std::unordered_map<std::uint64_t, std::shared_ptr<const KeptEpisode>> kept_;
  std::size_t bytes_ = 0;
};

KeptEpisodes& kept_episodes() {
  static KeptEpisodes kept;
  return kept;
}

// `fingerprint` takes in the stored text, or a mark of its absence.
std::expected<std::optional<script::EpisodePlan>, AppError> plan_entry(db::Connection& conn,
                                                                       std::int64_t chapter_id,
                                                                       std::uint64_t& fingerprint) {
  auto stored = db::query_text(
      conn, "SELECT outline_json FROM script_plan_episodes WHERE episode_chapter_id=?1",
      chapter_id);
  if (!stored) return std::unexpected(std::move(stored.error()));
  fingerprint =
      fingerprint_of(*stored ? std::string_view("1") : std::string_view("0"), fingerprint);
  if (!*stored) return std::nullopt;
  fingerprint = fingerprint_of(**stored, fingerprint);
  const auto unreadable = std::unexpected(AppError::script("无法读取分集架构"));
  auto value = json::parse_strict(**stored);
  if (!value) return unreadable;
  auto plan = script::read_episode_plan(*value);
  if (!plan) return unreadable;
  return std::move(*plan);
}

std::expected<screenplay::NamesById, AppError> person_names(db::Connection& conn) {
  auto catalogue = lore::load_entity_catalogue(conn);
  if (!catalogue) return std::unexpected(std::move(catalogue.error()));
  screenplay::NamesById out;
  for (auto& card : *catalogue)
    if (card.type == "person") out.emplace(card.id, std::move(card.name));
  return out;
}

// Looked up by the kept keys' views.
struct KeyHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
};
using KeySet = std::unordered_set<std::string, KeyHash, std::equal_to<>>;

std::expected<KeySet, AppError> ignored_keys(db::Connection& conn) {
  KeySet out;
  auto walked = db::for_each_row(conn, "SELECT key FROM settings WHERE key GLOB 'script_quality:*'",
                                 [&](const db::Statement& row) { out.insert(row.text(0)); });
  if (!walked) return std::unexpected(std::move(walked.error()));
  return out;
}

// Whether the plan's first three episodes have no core payoff; a draft
// without a plan has none.
bool lacks_core_payoff(const std::optional<screenplay::Plan>& plan) {
  if (!plan) return true;
  const auto first = std::min<std::size_t>(plan->episodes.size(), 3);
  return std::none_of(plan->episodes.begin(), plan->episodes.begin() + first,
                      [](const script::EpisodePlan& e) { return e.payoff_core; });
}

// An episode's reminders as the checks find them, each written once as its
// JSON object under its key, into `room` emptied first.
struct EpisodeWriter final : convert::QualitySink {
  EpisodeWriter(std::int64_t id, std::string_view plain_title, std::string_view source,
                KeptEpisode& room)
      : chapter(id), signature(source), found(room) {
    found.keys.clear();
    found.objects.clear();
    found.ends.clear();
    found.numbers.clear();
    // The members as the answer's writer writes them.
    head = "{\"episodeId\":";
    json::append_json_integer(head, chapter);
    head += ",\"title\":";
    json::append_json_string(head, plain_title);
    head += ",\"key\":\"";
  }
  std::int64_t chapter = 0;
  std::string head;  // the object up to its key's opening quote
  std::string_view signature;
  std::string key;  // the room of the last key, kept for the next
  // What every reminder of the last scene shares: most come from one scene.
  std::optional<std::string> scene;
  std::uint64_t scene_state = 0;
  std::string scene_member;  // the key's closing quote, then ",\"sceneId\":...,\"block\":"
  KeptEpisode& found;
  // The last few messages with their JSON: most findings repeat one of a
  // few fixed messages.
  struct Written {
    std::string message;
    std::string json;
  };
  std::vector<Written> messages;
  std::size_t next_message = 0;  // the one to write over when all are taken

  const std::string& message_json(std::string_view message) {
    for (const auto& m : messages)
      if (m.message == message) return m.json;
    constexpr std::size_t kMostMessages = 8;
    if (messages.size() < kMostMessages) {
      messages.emplace_back();
      next_message = messages.size() - 1;
    }
    Written& m = messages[next_message];
    next_message = (next_message + 1) % kMostMessages;
    m.message.assign(message);
    m.json.clear();
    json::append_json_string(m.json, message);
    return m.json;
  }

  // Room for about one reminder a line, so that the texts rarely grow: the
  // copies kept afterwards hold no spare room.
  void reserve_for(const std::vector<script::Scene>& scenes) {
    std::size_t lines = scenes.size();
    for (const auto& s : scenes) lines += s.blocks.size();
    found.keys.reserve(lines * 36);
    found.objects.reserve(lines * (head.size() + 128));
    found.ends.reserve(lines);
  }

  void add(const convert::QualityFinding& f) override {
    if (!scene || *scene != f.scene_id) {
      scene.emplace(f.scene_id);
      scene_state = script::quality_key_scene_state(signature, f.scene_id);
      scene_member = "\",\"sceneId\":";
      json::append_json_string(scene_member, f.scene_id);
      scene_member += ",\"block\":";
    }
    script::write_quality_key_from(key, chapter, scene_state, f.block, f.message);
    found.keys += key;
    std::string& o = found.objects;
    o += head;
    // A key is the prefix, digits, a colon and hex digits: nothing to escape.
    o += key;
    o += scene_member;
    if (f.block)
      json::append_json_integer(o, static_cast<std::int64_t>(*f.block));
    else
      o += "null"sv;
    o += ",\"message\":"sv;
    o += message_json(f.message);
    o += f.serious ? ",\"serious\":true}"sv : ",\"serious\":false}"sv;
    found.ends.emplace_back(found.keys.size(), o.size());
  }
};

// The answer: every episode's reminders less the ignored ones.
struct Reminders {
  const KeySet& ignored;
  json::TextWriter out = lib::answer_writer();
  void add(const KeptEpisode& episode) {
    const std::string_view keys = episode.keys;
    const std::string_view objects = episode.objects;
    std::size_t key_at = 0;
    std::size_t object_at = 0;
    for (const auto& [key_end, object_end] : episode.ends) {
      const auto key = keys.substr(key_at, key_end - key_at);
      // Most drafts ignore none: no key is hashed then.
      if (ignored.empty() || !ignored.contains(key))
        out.raw(objects.substr(object_at, object_end - object_at));
      key_at = key_end;
      object_at = object_end;
    }
  }
};

std::expected<std::string, AppError> chapter_title(db::Connection& conn, std::int64_t id) {
  auto title = db::query_text(conn, "SELECT title FROM chapters WHERE id=?1", id);
  if (!title) return std::unexpected(std::move(title.error()));
  return title->value_or("");
}

// The fingerprint of everything one readable episode's checks read, given
// `around` for the draft's part; `entry` is set to its plan entry.
std::expected<std::uint64_t, AppError> episode_inputs(db::Connection& conn,
                                                      const DraftChapter& item,
                                                      std::uint64_t around,
                                                      std::optional<script::EpisodePlan>& entry) {
  const auto& episode = *item.episode;
  // The source's fields, which the keys' signature is made of.
  std::uint64_t inputs = fingerprint_of(std::to_string(item.id), around);
  inputs = fingerprint_of(std::to_string(item.ordinal), inputs);
  std::string field = "0";
  if (episode.source_chapter_id) {
    field = "1";
    field += std::to_string(*episode.source_chapter_id);
  }
  inputs = fingerprint_of(field, inputs);
  field = "0";
  if (episode.source_range) {
    field = "1";
    field += std::to_string(episode.source_range->first);
    field += '-';
    field += std::to_string(episode.source_range->second);
  }
  inputs = fingerprint_of(field, inputs);
  inputs = fingerprint_of(episode.source_snapshot, inputs);
  inputs = fingerprint_of(episode.title, inputs);
  inputs = fingerprint_of(
      std::string_view(reinterpret_cast<const char*>(&item.stored), sizeof item.stored), inputs);
  auto read = plan_entry(conn, item.id, inputs);
  if (!read) return std::unexpected(std::move(read.error()));
  entry = std::move(*read);
  return inputs;
}

// One checked episode on its way into the answer.
struct EpisodeTask {
  const DraftChapter* item = nullptr;
  std::uint64_t inputs = 0;
  std::optional<script::EpisodePlan> entry;
  std::shared_ptr<const KeptEpisode> found;  // kept, or written by its checks
};

// What the checks of every episode read from the draft around it.
struct DraftAround {
  const screenplay::NamesById& names;
  const std::optional<std::string>& protagonist;
  const std::vector<screenplay::Merge>& merges;
  const ReadSceneNumbers& scene_numbers;
  bool lacks_core_payoff = false;
  const convert::EpisodeNames& cards;  // the names, read once for every episode
};

// The draft's scene numbers as one episode's checks look them up, each
// answer noted for its kept reminders.
struct NotedSceneNumbers final : convert::SceneNumbers {
  NotedSceneNumbers(const ReadSceneNumbers& read, KeptEpisode& found)
      : numbers(read), noted(found.numbers) {}
  bool contains(std::string_view number) const override {
    const bool found = numbers.contains(number);
    noted.emplace_back(number, found);
    return found;
  }
  const ReadSceneNumbers& numbers;
  std::vector<std::pair<std::string, bool>>& noted;
};

// Where a checking thread writes one episode's reminders before they are
// copied out with no spare room: taken again by the next episode checked,
// so that the room is made a few times a call rather than once an episode,
// and freed with the call.
class WritingRooms {
 public:
  WritingRooms() { free_.reserve(8); }
  std::unique_ptr<KeptEpisode> take() {
    {
      const std::scoped_lock lock(mutex_);
      if (!free_.empty()) {
        auto room = std::move(free_.back());
        free_.pop_back();
        return room;
      }
    }
    return std::make_unique<KeptEpisode>();
  }
  void give_back(std::unique_ptr<KeptEpisode> room) {
    const std::scoped_lock lock(mutex_);
    free_.push_back(std::move(room));
  }

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<KeptEpisode>> free_;
};

// A pure function of its inputs, so that episodes can be checked side by
// side; written into `room`.
void checked_episode(const EpisodeTask& task, const DraftAround& draft, KeptEpisode& room) {
  const DraftChapter& item = *task.item;
  const auto& episode = *item.episode;
  const auto signature = script::episode_source_signature(episode);
  EpisodeWriter writer(item.id, episode.title, signature, room);
  writer.reserve_for(episode.scenes);
  const NotedSceneNumbers numbers(draft.scene_numbers, writer.found);
  convert::check_script_quality({item.ordinal, episode.scenes, draft.names, draft.protagonist,
                                 draft.merges, task.entry, numbers},
                                draft.cards, writer);
  if (item.ordinal == 3 && draft.lacks_core_payoff)
    writer.add({std::nullopt, "", "前三集缺少核心爽点", false});
}

CommandResult script_quality(CommandContext& ctx) {
  auto args = session::read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  return session::on_checked_book(ctx, *args, [&](work::OpenBook& book) -> CommandResult {
    auto answer = script_quality_reminders(book.conn, args->active_draft);
    if (!answer) return lib::fail(std::move(answer.error()));
    return json::JsonText(std::move(*answer));
  });
}

CommandResult script_quality_ignore(CommandContext& ctx) {
  auto args = session::read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto key = json::required_arg<std::string>(ctx.args, ctx.name, "key");
  if (!key) return lib::fail_text(key.error());
  return session::on_checked_book(ctx, *args, [&](work::OpenBook& book) -> CommandResult {
    if (!script::is_quality_key(*key)) return lib::fail(AppError::script("无法识别这条提醒"));
    if (auto r = db::execute(book.conn, "INSERT OR REPLACE INTO settings VALUES(?1,'1')", *key); !r)
      return lib::fail(std::move(r.error()));
    return OrderedJson(nullptr);
  });
}

}  // namespace

std::expected<json::JsonText, AppError> script_quality_reminders(db::Connection& conn,
                                                                 std::int64_t draft_id) {
  // One snapshot for every read, and no lock taken per statement.
  std::optional<db::Transaction> snapshot;
  if (!conn.in_transaction()) {
    auto begun = db::Transaction::begin_deferred(conn, db::Deferred::ReadOnly);
    if (!begun) return std::unexpected(std::move(begun.error()));
    snapshot.emplace(std::move(*begun));
  }
  // Only the record's episode list matters here, not whether it can still
  // be undone.
  auto undo = script::load_conversion_undo(conn);
  if (!undo) return std::unexpected(std::move(undo.error()));
  if (!*undo) {
    auto empty = lib::answer_writer();
    empty.begin_array();
    empty.end_array();
    return std::move(empty).finish();
  }
  std::vector<std::int64_t> converted;
  for (const auto& e : (*undo)->episodes) converted.push_back(e.id);
  auto plan = screenplay::load_script_plan(conn, draft_id);
  if (!plan) return std::unexpected(std::move(plan.error()));
  auto names = person_names(conn);
  if (!names) return std::unexpected(std::move(names.error()));
  auto ignored = ignored_keys(conn);
  if (!ignored) return std::unexpected(std::move(ignored.error()));
  auto chapters = chapters::find_live_chapters(conn, draft_id);
  if (!chapters) return std::unexpected(std::move(chapters.error()));

  std::optional<std::string> protagonist;
  static const std::vector<screenplay::Merge> kNoMerges;
  const auto* merges = &kNoMerges;
  if (*plan) {
    if (!(*plan)->people.empty()) protagonist = (*plan)->people.front().name;
    merges = &(*plan)->surgery.merged;
  }
  // What every episode's checks read from the draft around it, the scene
  // numbers aside.
  std::uint64_t around = 1;
  {
    std::vector<std::pair<std::int64_t, std::string_view>> cards(names->begin(), names->end());
    std::ranges::sort(cards);
    for (const auto& [id, name] : cards)
      around = fingerprint_of(name, fingerprint_of(std::to_string(id), around));
    around = fingerprint_of(protagonist ? "1" + *protagonist : "0", around);
    for (const auto& m : *merges) {
      around = fingerprint_of(m.into, fingerprint_of(std::to_string(m.from.size()), around));
      for (const auto& from : m.from) around = fingerprint_of(from, around);
    }
    around = fingerprint_of(lacks_core_payoff(*plan) ? "1" : "0", around);
  }
  const auto cards = convert::episode_names(*names);
  ReadSceneNumbers numbers(chapters->size());
  const DraftAround draft{*names, protagonist, *merges, numbers, lacks_core_payoff(*plan), cards};
  const std::unordered_set<std::int64_t> wanted(converted.begin(), converted.end());
  // Every live chapter is read in book order, for the scene numbers a
  // flashback may name; the last conversion's episodes with no kept
  // reminders are checked on a few threads meanwhile. Reserved, so that
  // nothing a check reads moves while more are read.
  std::vector<DraftChapter> all(chapters->size());
  std::vector<EpisodeTask> tasks;
  tasks.reserve(chapters->size());
  std::vector<std::size_t> unchecked;  // of tasks with no reminders yet
  std::vector<std::size_t> named;      // of tasks kept with scene numbers to look at again
  std::optional<AppError> failure;
  WritingRooms rooms;
  const auto check = [&](std::size_t k) {
    EpisodeTask& task = tasks[k];
    auto room = rooms.take();
    checked_episode(task, draft, *room);
    task.found = std::make_shared<const KeptEpisode>(*room);
    rooms.give_back(std::move(room));
  };
  const auto read_all = [&](const auto& give) -> std::expected<void, AppError> {
    const ReadingOver over{numbers};
    for (std::size_t at = 0; at < chapters->size(); ++at) {
      DraftChapter& item = all[at];
      item.id = (*chapters)[at].id;
      item.ordinal = at + 1;
      if (auto read = read_draft_chapter(conn, item); !read) return read;
      numbers.read(item.ordinal, item.episode ? static_cast<std::size_t>(std::ranges::count_if(
                                                    item.episode->scenes, counts_as_scene))
                                              : 0);
      if (!wanted.contains(item.id)) {
        item.episode.reset();
        continue;
      }
      EpisodeTask& task = tasks.emplace_back();
      task.item = &item;
      if (!item.episode) {
        auto title = chapter_title(conn, item.id);
        if (!title) return std::unexpected(std::move(title.error()));
        KeptEpisode room;
        EpisodeWriter unread(item.id, *title, "", room);
        unread.add({std::nullopt, "", item.unreadable + "，本集未做质检"});
        task.found = std::make_shared<const KeptEpisode>(std::move(room));
        continue;
      }
      auto inputs = episode_inputs(conn, item, around, task.entry);
      if (!inputs) return std::unexpected(std::move(inputs.error()));
      task.inputs = *inputs;
      task.found = kept_episodes().find(task.inputs);
      if (task.found && task.found->numbers.empty()) {
        // Nothing checks it again: freed now, while its memory is warm,
        // rather than with every other episode at the end.
        item.episode.reset();
      } else if (task.found) {
        named.push_back(tasks.size() - 1);
      } else {
        unchecked.push_back(tasks.size() - 1);
        give(tasks.size() - 1);
      }
    }
    return {};
  };
  runtime::run_as_fed(
      [&](const auto& give) {
        if (auto read = read_all(give); !read) failure.emplace(std::move(read.error()));
      },
      check);
  if (failure) return std::unexpected(std::move(*failure));
  // Kept reminders whose scene numbers answer otherwise now are checked anew.
  std::vector<std::size_t> again;
  for (const std::size_t k : named) {
    const auto& looked = tasks[k].found->numbers;
    if (!std::ranges::all_of(
            looked, [&](const auto& n) { return numbers.contains(n.first) == n.second; })) {
      tasks[k].found.reset();
      again.push_back(k);
    }
  }
  runtime::run_on_few_threads(again.size(), [&](std::size_t k) { check(again[k]); });
  unchecked.insert(unchecked.end(), again.begin(), again.end());
  // The episodes are freed where they were read, and the copies kept here
  // afterwards: a full table is freed as it starts over, and freeing
  // another thread's memory on the checking threads would contend for the
  // allocator's lock.
  for (const std::size_t k : unchecked) kept_episodes().keep(tasks[k].inputs, tasks[k].found);
  Reminders reminders{*ignored};
  std::size_t bytes = 2;
  for (const auto& task : tasks) bytes += task.found->objects.size() + task.found->ends.size();
  // Grown to whole huge pages when malloc maps it on its own (the head, the
  // tail room and the string's end counted), so that none of it faults in
  // 4 KB at a time.
  const std::size_t around_text = platform::kAnswerHead.size() + json::kTailRoom + 1;
  reminders.out.reserve(platform::whole_huge_page_block(bytes + around_text) - around_text);
  platform::prepare_fresh_mapping(reminders.out.buffer(), reminders.out.capacity());
  reminders.out.begin_array();
  for (const auto& task : tasks) reminders.add(*task.found);
  reminders.out.end_array();
  return std::move(reminders.out).finish();
}

void register_script_quality_commands(lib::CommandTable& table) {
  table.add("script_quality", script_quality);
  table.add("script_quality_ignore", script_quality_ignore);
}

}  // namespace quillstead::commands
