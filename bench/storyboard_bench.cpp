// The storyboard's reads on one screenplay episode of 60 headed scenes and
// 3,000 lines with 200 person cards (and the same episode with its scenes
// doubled), each against its floor in the same run: the material against
// the bare SELECTs of the rows it reads, storyboard_read's work against its
// stored rows read bare, and the Markdown export against its render alone
// and against writing its bytes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/ceilings.h"
#include "db/sqlite.h"
#include "platform/export_target.h"
#include "screenplay/storyboard/kept_material.h"
#include "screenplay/storyboard/markdown.h"
#include "screenplay/storyboard/material.h"
#include "screenplay/storyboard/store.h"
#include "screenplay/storyboard/view.h"
#include "script/conversion_undo.h"
#include "script/script_line.h"
#include "work/new_book.h"

namespace {

using namespace quillstead;
namespace fs = std::filesystem;
namespace sb = screenplay::storyboard;

constexpr int kCards = 200;

[[noreturn]] void give_up(const std::string& why) {
  std::fprintf(stderr, "storyboard bench: %s\n", why.c_str());
  std::abort();
}

struct Book {
  fs::path dir;
  db::Connection conn;
  std::int64_t draft = 0;
  std::int64_t episodes[2] = {0, 0};  // 60 and 120 scenes
  ~Book() {
    conn = {};
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
};

// `scenes` headed scenes of 50 lines each: a heading with a cast, then two
// speech lines in three and action lines.
std::pair<std::string, std::string> episode(int scenes) {
  std::string text;
  std::vector<script::ScriptLine> lines;
  for (int i = 0; i < scenes * 50; ++i) {
    if (i) text += '\n';
    const std::string who = "角色" + std::to_string((i * 7) % kCards);
    if (i % 50 == 0) {
      auto h = script::ScriptLine::object(script::LineKind::Heading);
      h.sid = "scene-" + std::to_string(i / 50 + 1);
      h.hf = 1;
      h.tm = "夜";
      h.ie = "内";
      h.cs = std::vector<script::CastRef>{who, "角色" + std::to_string((i + 3) % kCards)};
      lines.push_back(std::move(h));
      text += "客栈" + std::to_string(i % 5);
    } else if (i % 3 != 0) {
      lines.push_back(script::ScriptLine::bare(script::LineKind::Speech));
      text += who + "（低声）：这一句话说得不长也不短，恰好二十来个字。";
    } else {
      lines.push_back(script::ScriptLine::bare(script::LineKind::Action));
      text += who + "推开门，看向远处的山峦，风吹过他的衣角。";
    }
  }
  return {std::move(text), script::write_script_lines(lines)};
}

sb::SceneResult scene_result(const sb::SceneMaterial& s) {
  sb::Clip c;
  c.shot = "全景→中景";
  c.seconds = 6;
  c.start = c.picture = c.action = c.end = c.link = c.sound = "烛火摇曳，人物在桌前停住";
  c.camera = "缓推";
  c.shots = {{3, "全景", "缓推", "门"}, {3, "中景", "固定", "桌|椅"}};
  for (const auto& p : s.people) c.people.push_back(p.name);
  c.lines = {{"角色1", "这一句话说得不长也不短", "低声", std::nullopt}};
  return {s.heading, s.people, s.location_hint, {c, c}, 1, 2, {"注意"}};
}

void seed(Book& b) {
  auto draft = db::query_int64(b.conn, "SELECT id FROM drafts WHERE kind = 'script'");
  if (!draft || !*draft) give_up("no screenplay draft");
  b.draft = **draft;
  if (!b.conn.exec("BEGIN")) give_up("begin");
  for (int i = 0; i < kCards; ++i) {
    const auto id = std::to_string(i + 1);
    for (const std::string& sql :
         {"INSERT INTO entities(id,type,name) VALUES(" + id + ",'person','角色" +
              std::to_string(i) + "')",
          "INSERT INTO entity_fields(entity_id,key,value,sort) VALUES(" + id +
              ",'外貌','清瘦',0),(" + id + ",'身份','书生',1),(" + id + ",'年龄','十七',2)"})
      if (!b.conn.exec(sql)) give_up(sql);
  }
  for (int e = 0; e < 2; ++e) {
    auto [text, lines] = episode(60 * (e + 1));
    if (!db::execute(b.conn,
                     "INSERT INTO chapters (title, sort, content, draft_id, script_lines) "
                     "VALUES ('第一集 雨夜', ?1, ?2, ?3, ?4)",
                     e + 10, text, b.draft, lines))
      give_up("insert");
    auto id = db::query_int64(b.conn, "SELECT max(id) FROM chapters");
    b.episodes[e] = id && *id ? **id : 0;
  }
  if (!b.conn.exec("COMMIT")) give_up("commit");
  for (auto id : b.episodes) {
    auto m = sb::load_episode_material(b.conn, b.draft, id);
    if (!m) give_up(m.error().debug());
    for (const auto& s : m->scenes)
      if (!sb::save_scene_result(b.conn, id, s, scene_result(s))) give_up("save");
    sb::Assets a{"冷",
                 "起伏",
                 {{"角色1", "瘦", "青衫", "", "", "", ""}},
                 {{"客栈0", {"scene-1"}, "木楼"}},
                 {}};
    if (!sb::save_storyboard_assets(b.conn, *m, a)) give_up("assets");
  }
}

Book& book() {
  static Book out;
  static const bool made = [] {
    std::string tmpl = (fs::temp_directory_path() / "qs-storyboard-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) give_up("no temp folder");
    out.dir = tmpl;
    auto made = work::create_new_book_file(out.dir / "剧.dirad", "剧", [](db::Connection& c) {
      return work::seed_first_draft(c, true);
    });
    if (!made) give_up(made.error().debug());
    out.conn = std::move(made->conn);
    seed(out);
    return true;
  }();
  (void)made;
  return out;
}

// What the material reads, bare: the draft, the episode, the chapter list,
// the cards with their aliases, fields and links.
void BM_EpisodeMaterialFloor(benchmark::State& st) {
  auto& b = book();
  const auto episode = b.episodes[st.range(0)];
  for (auto _ : st) {
    std::size_t bytes = 0;
    auto take = [&](const db::Statement& r) {
      for (int i = 0; i < r.column_count(); ++i) bytes += r.text_view(i).size();
    };
    for (std::string_view sql :
         {"SELECT kind FROM drafts WHERE id = ?2 AND ?1 > 0",
          "SELECT id, title, content, script_lines FROM chapters WHERE id = ?1 AND draft_id = ?2",
          "SELECT id FROM chapters WHERE draft_id = ?2 AND ?1 > 0 AND deleted_at IS NULL ORDER BY "
          "sort, id",
          "SELECT id, type, name FROM entities WHERE deleted_at IS NULL ORDER BY id",
          "SELECT entity_id, alias FROM entity_aliases",
          "SELECT entity_id, key, value, from_chapter, until_chapter FROM entity_fields",
          "SELECT entity_id, field, label, target_id FROM entity_links"}) {
      auto r = sql.find("?") != sql.npos ? db::for_each_row(b.conn, sql, take, episode, b.draft)
                                         : db::for_each_row(b.conn, sql, take);
      if (!r) give_up(r.error().data());
    }
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_EpisodeMaterialFloor)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_EpisodeMaterial(benchmark::State& st) {
  auto& b = book();
  const auto episode = b.episodes[st.range(0)];
  for (auto _ : st) {
    auto m = sb::load_episode_material(b.conn, b.draft, episode);
    if (!m) give_up(m.error().debug());
    benchmark::DoNotOptimize(m);
  }
}
BENCHMARK(BM_EpisodeMaterial)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The screenplay model read alone (the episode's lines parsed into its
// scenes), the part of the material that other commands share.
void BM_EpisodeScenesOnly(benchmark::State& st) {
  auto& b = book();
  for (auto _ : st) {
    auto e = script::load_script_episode(b.conn, b.episodes[0], false);
    if (!e) give_up(e.error().debug());
    benchmark::DoNotOptimize(e);
  }
}
BENCHMARK(BM_EpisodeScenesOnly)->Unit(benchmark::kMillisecond);

// The stored rows of the 60-scene episode, read bare.
void BM_StoryboardReadFloor(benchmark::State& st) {
  auto& b = book();
  for (auto _ : st) {
    std::size_t bytes = 0;
    auto r = db::for_each_row(
        b.conn,
        "SELECT scene_hash, clips_json, created_at FROM script_storyboards WHERE chapter_id = ?1 "
        "UNION ALL SELECT source_hash, assets_json, created_at FROM script_storyboard_assets "
        "WHERE chapter_id = ?1",
        [&](const db::Statement& row) { bytes += row.text_view(1).size(); }, b.episodes[0]);
    if (!r) give_up(r.error().data());
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_StoryboardReadFloor)->Unit(benchmark::kMillisecond);

// What storyboard_read does with nothing changed since the read before: its
// answer kept beside the material.
void BM_StoryboardRead(benchmark::State& st) {
  auto& b = book();
  for (auto _ : st) {
    auto text = sb::kept_storyboard_answer(b.conn, b.draft, b.episodes[st.range(0)]);
    if (!text) give_up(text.error().debug());
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_StoryboardRead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Times `timed` right after each store of the storyboard of one scene in
// the middle of episode `id` (the store untimed), the stored result
// alternating between two; the first result is stored back at the end.
template <class Timed>
void after_each_scene_store(benchmark::State& st, std::int64_t id, Timed timed) {
  auto& b = book();
  auto m = sb::load_episode_material(b.conn, b.draft, id);
  if (!m) give_up(m.error().debug());
  const auto& scene = m->scenes[m->scenes.size() / 2];
  sb::SceneResult results[2] = {scene_result(scene), scene_result(scene)};
  results[1].clips[0].seconds = 5;
  int turn = 0;
  for (auto _ : st) {
    st.PauseTiming();
    turn ^= 1;
    if (!sb::save_scene_result(b.conn, id, scene, results[turn])) give_up("save");
    st.ResumeTiming();
    timed();
  }
  if (!sb::save_scene_result(b.conn, id, scene, results[0])) give_up("save back");
}

// The stored rows read bare right after one scene's storyboard was stored
// (timed: the read only), as the read after a change finds them.
void BM_StoryboardReadAfterSceneFloor(benchmark::State& st) {
  auto& b = book();
  const auto id = b.episodes[0];
  after_each_scene_store(st, id, [&] {
    std::size_t bytes = 0;
    auto r = db::for_each_row(
        b.conn,
        "SELECT scene_hash, clips_json, created_at FROM script_storyboards WHERE chapter_id = ?1 "
        "UNION ALL SELECT source_hash, assets_json, created_at FROM script_storyboard_assets "
        "WHERE chapter_id = ?1",
        [&](const db::Statement& row) { bytes += row.text_view(1).size(); }, id);
    if (!r) give_up(r.error().data());
    benchmark::DoNotOptimize(bytes);
  });
}
BENCHMARK(BM_StoryboardReadAfterSceneFloor)->Unit(benchmark::kMillisecond);

// storyboard_read right after one scene's storyboard was stored (timed: the
// read only), the stored result alternating between two: the material kept,
// that scene's part written afresh.
void BM_StoryboardReadAfterScene(benchmark::State& st) {
  auto& b = book();
  const auto id = b.episodes[st.range(0)];
  after_each_scene_store(st, id, [&] {
    auto text = sb::kept_storyboard_answer(b.conn, b.draft, id);
    if (!text) give_up(text.error().debug());
    benchmark::DoNotOptimize(text);
  });
}
BENCHMARK(BM_StoryboardReadAfterScene)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same read with the whole view built and written afresh, as it was
// before each scene's part was kept.
void BM_StoryboardReadAfterSceneWhole(benchmark::State& st) {
  auto& b = book();
  for (auto _ : st) {
    auto m = sb::kept_episode_material(b.conn, b.draft, b.episodes[st.range(0)]);
    if (!m) give_up(m.error().debug());
    auto view = sb::build_storyboard_view(b.conn, **m);
    if (!view) give_up(view.error().debug());
    auto text = sb::write_storyboard_view(*view);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_StoryboardReadAfterSceneWhole)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// storyboard_read right after one line of one scene in the middle of the
// script was edited, or one card's field (timed: the read only), each edit
// alternating between two texts.
void read_after_edit(benchmark::State& st, std::string_view table, std::string_view column,
                     std::int64_t row, std::string_view from, std::string_view to) {
  auto& b = book();
  const auto id = b.episodes[st.range(0)];
  const std::string select =
      "SELECT " + std::string(column) + " FROM " + std::string(table) + " WHERE rowid=?1";
  const std::string update =
      "UPDATE " + std::string(table) + " SET " + std::string(column) + "=?1 WHERE rowid=?2";
  auto text = db::query_text(b.conn, select, row);
  if (!text || !*text) give_up("nothing to edit");
  std::string texts[2] = {**text, **text};
  auto at = texts[1].find(from, texts[1].size() / 2);
  if (at == std::string::npos) at = texts[1].find(from);
  if (at == std::string::npos) give_up("no text to edit");
  texts[1].replace(at, from.size(), to);
  int turn = 0;
  for (auto _ : st) {
    st.PauseTiming();
    turn ^= 1;
    if (!db::execute(b.conn, update, texts[turn], row)) give_up("edit");
    st.ResumeTiming();
    auto answer = sb::kept_storyboard_answer(b.conn, b.draft, id);
    if (!answer) give_up(answer.error().debug());
    benchmark::DoNotOptimize(answer);
  }
  if (!db::execute(b.conn, update, texts[0], row)) give_up("edit back");
}

void BM_StoryboardReadAfterScriptEdit(benchmark::State& st) {
  read_after_edit(st, "chapters", "content", book().episodes[st.range(0)], "推开门", "关上门");
}
BENCHMARK(BM_StoryboardReadAfterScriptEdit)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A card that some of the scenes name.
void BM_StoryboardReadAfterCardEdit(benchmark::State& st) {
  auto row = db::query_int64(book().conn,
                             "SELECT rowid FROM entity_fields WHERE entity_id=8 AND key='外貌'");
  if (!row || !*row) give_up("no card field");
  read_after_edit(st, "entity_fields", "value", **row, "清瘦", "微胖");
}
BENCHMARK(BM_StoryboardReadAfterCardEdit)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// storyboard_read right after the script or a card changed, as it was before
// a scene's material and answer part were kept: the material read afresh.
void BM_StoryboardReadAfterChange(benchmark::State& st) {
  auto& b = book();
  for (auto _ : st) {
    auto m = sb::load_episode_material(b.conn, b.draft, b.episodes[st.range(0)]);
    if (!m) give_up(m.error().debug());
    auto view = sb::build_storyboard_view(b.conn, *m);
    if (!view) give_up(view.error().debug());
    auto text = sb::write_storyboard_view(*view);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_StoryboardReadAfterChange)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The view built and written from material read beforehand: the part of
// storyboard_read that reads the stored rows.
void BM_StoryboardViewOnly(benchmark::State& st) {
  auto& b = book();
  auto m = sb::load_episode_material(b.conn, b.draft, b.episodes[st.range(0)]);
  if (!m) give_up(m.error().debug());
  for (auto _ : st) {
    auto view = sb::build_storyboard_view(b.conn, *m);
    if (!view) give_up(view.error().debug());
    auto text = sb::write_storyboard_view(*view);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_StoryboardViewOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

sb::StoryboardView& stored_view() {
  static sb::StoryboardView view = [] {
    auto& b = book();
    auto m = sb::load_episode_material(b.conn, b.draft, b.episodes[0]);
    if (!m) give_up(m.error().debug());
    auto v = sb::build_storyboard_view(b.conn, *m);
    if (!v) give_up(v.error().debug());
    return std::move(*v);
  }();
  return view;
}

void BM_StoryboardMarkdownFloor(benchmark::State& st) {
  const auto& view = stored_view();
  for (auto _ : st) {
    auto md = sb::render_storyboard_markdown(view);
    benchmark::DoNotOptimize(md);
  }
}
BENCHMARK(BM_StoryboardMarkdownFloor)->Unit(benchmark::kMillisecond);

// Writing the export's bytes alone, as the export writes them.
void BM_StoryboardMarkdownWriteFloor(benchmark::State& st) {
  auto md = sb::render_storyboard_markdown(stored_view());
  if (!md) give_up(md.error().debug());
  const fs::path target = book().dir / "分镜.md";
  for (auto _ : st)
    if (!platform::check_export_target(target, platform::ExportFormat::Markdown, *md))
      give_up("write");
}
BENCHMARK(BM_StoryboardMarkdownWriteFloor)->Unit(benchmark::kMillisecond);

// The export: the episode's view (kept, as nothing changed since the read
// before), rendered and written.
void BM_StoryboardMarkdown(benchmark::State& st) {
  auto& b = book();
  const fs::path target = b.dir / "分镜.md";
  for (auto _ : st) {
    auto view = sb::kept_storyboard_view(b.conn, b.draft, b.episodes[st.range(0)]);
    if (!view) give_up(view.error().debug());
    auto md = sb::render_storyboard_markdown(**view);
    if (!md) give_up(md.error().debug());
    if (!platform::check_export_target(target, platform::ExportFormat::Markdown, *md))
      give_up("write");
  }
}
BENCHMARK(BM_StoryboardMarkdown)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The export right after one scene's storyboard was stored (timed: the
// export only): the view built again, rendered and written.
void BM_StoryboardMarkdownAfterScene(benchmark::State& st) {
  auto& b = book();
  const auto id = b.episodes[st.range(0)];
  const fs::path target = b.dir / "分镜.md";
  after_each_scene_store(st, id, [&] {
    auto view = sb::kept_storyboard_view(b.conn, b.draft, id);
    if (!view) give_up(view.error().debug());
    auto md = sb::render_storyboard_markdown(**view);
    if (!md) give_up(md.error().debug());
    if (!platform::check_export_target(target, platform::ExportFormat::Markdown, *md))
      give_up("write");
  });
}
BENCHMARK(BM_StoryboardMarkdownAfterScene)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Shown beside their floors, held to nothing.
const int kShown[] = {
    bench::add_ceiling("BM_EpisodeMaterial/0", "BM_EpisodeMaterialFloor/0", 0),
    bench::add_ceiling("BM_EpisodeMaterial/1", "BM_EpisodeMaterial/0", 0),
    bench::add_ceiling("BM_EpisodeMaterial/0", "BM_EpisodeScenesOnly", 0),
    bench::add_ceiling("BM_StoryboardRead/0", "BM_StoryboardReadFloor", 0),
    bench::add_ceiling("BM_StoryboardRead/1", "BM_StoryboardRead/0", 0),
    bench::add_ceiling("BM_StoryboardReadAfterScene/0", "BM_StoryboardReadFloor", 0),
    bench::add_ceiling("BM_StoryboardReadAfterScene/1", "BM_StoryboardReadAfterScene/0", 0),
    bench::add_ceiling("BM_StoryboardReadAfterScene/0", "BM_StoryboardReadAfterSceneFloor", 0),
    bench::add_ceiling("BM_StoryboardReadAfterSceneWhole/0", "BM_StoryboardReadFloor", 0),
    bench::add_ceiling("BM_StoryboardReadAfterScriptEdit/0", "BM_StoryboardReadFloor", 0),
    bench::add_ceiling("BM_StoryboardReadAfterScriptEdit/1", "BM_StoryboardReadAfterScriptEdit/0",
                       0),
    bench::add_ceiling("BM_StoryboardReadAfterCardEdit/0", "BM_StoryboardReadFloor", 0),
    bench::add_ceiling("BM_StoryboardReadAfterCardEdit/1", "BM_StoryboardReadAfterCardEdit/0", 0),
    bench::add_ceiling("BM_StoryboardReadAfterChange/0", "BM_StoryboardReadFloor", 0),
    bench::add_ceiling("BM_StoryboardReadAfterChange/1", "BM_StoryboardReadAfterChange/0", 0),
    bench::add_ceiling("BM_StoryboardViewOnly/0", "BM_StoryboardReadFloor", 0),
    bench::add_ceiling("BM_StoryboardViewOnly/1", "BM_StoryboardViewOnly/0", 0),
    bench::add_ceiling("BM_StoryboardMarkdown/0", "BM_StoryboardMarkdownFloor", 0),
    bench::add_ceiling("BM_StoryboardMarkdown/0", "BM_StoryboardMarkdownWriteFloor", 0),
    bench::add_ceiling("BM_StoryboardMarkdown/1", "BM_StoryboardMarkdown/0", 0),
    bench::add_ceiling("BM_StoryboardMarkdownAfterScene/0", "BM_StoryboardMarkdownWriteFloor", 0),
};

}  // namespace
