/*
 * Turns the stored storyboard rows and the current episode material into prompt texts and JSON.
 * build_storyboard_view and rebuild_storyboard_view fill structs that write_storyboard_view writes
 * out, while write_storyboard_answer keeps finished JSON text for the assets and for each scene,
 * so that a later call can share what has not changed. Both routes go through row_view,
 * assets_view and the same JSON writers, which is what keeps their output alike. The assets come
 * before the scenes, because clip prompts quote the assets as anchors, and the material decides
 * which scenes appear and in what order. A scene row that does not read becomes a placeholder,
 * whereas an assets row that does not read fails the call wherever it is parsed.
 */
#include "screenplay/storyboard/view.h"

#include <algorithm>
#include <deque>
#include <unordered_map>
#include <unordered_set>

#include "json/writer_lists.h"
#include "screenplay/storyboard/store.h"
#include "text/utf8.h"

namespace quillstead::screenplay::storyboard {

namespace {

constexpr std::string_view kPictureRules =
    "竖屏 9:16，电影级写实质感，8K 清晰度，自然光照，色彩与曝光连续。主体边缘清晰，无模糊、抖动、"
    "拖影或重影。用稳定机位和缓慢运镜，人物脚踏实地，道具稳定。";
// Ends in a full stop because build_clip_prompt appends the sentence about the people in the
// picture straight after it, on the same line.
constexpr std::string_view kProhibitions =
    "禁止变脸或换脸、服装发型漂移、肢体与手指畸形、背景闪烁或布局漂移、动作断裂、跳帧、穿模、"
    "悬浮和比例失调。禁止可辨文字、字幕、花字、标题、贴纸、水印和界面元素。禁止快速动作、剧烈运镜、"
    "背景音乐、配乐、旋律或歌声。";

bool contains(const std::vector<std::string>& items, std::string_view s) {
  return std::ranges::find(items, s) != items.end();
}

// Names match byte for byte and the first match wins. The result points into `assets`, so it lasts
// no longer than they do; null means either no assets or no such person.
const PersonAsset* asset_person(const Assets* assets, std::string_view name) {
  if (!assets) return nullptr;
  for (const auto& a : assets->people)
    if (a.name == name) return &a;
  return nullptr;
}

// The separator depends on the text so far, not on the position: {"", "a"} gives "a" with nothing
// in front, while an empty part after a non-empty one still gets its separator.
std::string join(const std::vector<std::string_view>& parts, std::string_view sep) {
  std::string out;
  for (auto p : parts) {
    if (!out.empty()) out += sep;
    out += p;
  }
  return out;
}

// A speaker 林 with voice "OS" and cue 低声 becomes "画外音·林（低声）". Any voice other than the two tested
// leaves the bare name.
std::string line_label(const Line& l) {
  std::string label = l.speaker;
  if (l.voice == "OS") label = "画外音·" + label;
  if (l.voice == "VO") label = "内心独白·" + label;
  if (!l.cue.empty()) label += "（" + l.cue + "）";
  return label;
}

std::string_view hook_text(ClipHook h) {
  switch (h) {
    case ClipHook::Freeze:
      return "悬念定格";
    case ClipHook::Hold:
      return "留白";
    case ClipHook::Flash:
      return "剧本已有画面闪现";
  }
  // Reached only by a value outside the enumerators, which then reads the same as Hold.
  return "留白";
}

// One person's anchor line, in the plain and the flashback form; worked out
// once per scene, since every clip of it writes the same lines.
struct PersonAnchor {
  std::string plain;
  // Empty when no clip of the scene is a memory. person_anchors takes this form for memory clips
  // alone, so the empty text is not picked.
  std::string memory;
};

// The asset's look comes first; the card's age, identity and appearance stand in when there is no
// asset or its look is empty. For a person 林 with age 30岁, identity 医生, no appearance and no
// asset, the line starts "人物锚点｜林：30岁，医生。外貌以首个片段为准，后续保持一致。". It ends in a newline, so lines can be
// appended one after another.
std::string anchor_line(const Person& p, const PersonAsset* a, bool memory) {
  std::string desc = a ? person_asset_look(*a) : std::string();
  if (desc.empty()) {
    std::vector<std::string_view> parts;
    for (const std::string* t : {&p.age, &p.identity, &p.appearance})
      if (!t->empty()) parts.push_back(*t);
    desc = join(parts, "，");
  }
  // Tests the appearance fields rather than `desc`: a person known by age or identity alone still
  // has no looks to hold to, and the first clip is then named as the reference.
  if (p.appearance.empty() && (!a || a->appearance.empty())) {
    if (!desc.empty()) desc += "。";
    desc += "外貌以首个片段为准，后续保持一致";
  }
  std::string_view suffix;
  if (memory) {
    suffix = "（回忆版）";
    if (a && !a->memory.empty()) desc += "。闪回造型：" + a->memory;
  }
  std::string out;
  out.append("人物锚点｜").append(p.name).append(suffix).append("：").append(desc);
  out += "。保持同一造型版本的脸部、发型、服装和佩饰一致。剧本明确换装时以本段造型为准。\n";
  return out;
}

// Entry i of the result belongs to people[i]. scene_view builds its name index from the same
// vector, and person_anchors relies on the two agreeing.
std::vector<PersonAnchor> person_anchor_lines(const std::vector<Person>& people,
                                              const std::vector<Clip>& clips,
                                              const Assets* assets) {
  const bool any_memory = std::ranges::any_of(clips, &Clip::memory);
  std::vector<PersonAnchor> out;
  out.reserve(people.size());
  for (const auto& p : people) {
    const PersonAsset* a = asset_person(assets, p.name);
    out.push_back({anchor_line(p, a, false), any_memory ? anchor_line(p, a, true) : ""});
  }
  return out;
}

// The anchors of `c`'s people, in the scene's order; `of_name` holds the
// positions in `anchors` of each name.
void person_anchors(std::string& out, const Clip& c, const std::vector<PersonAnchor>& anchors,
                    const std::unordered_map<std::string_view, std::vector<std::size_t>>& of_name) {
  if (anchors.empty() || c.people.empty()) return;
  // Marking positions first, then walking them, gives the scene's order whatever order the clip
  // lists its people in, and writes an anchor once even if the clip repeats a name. People sharing
  // a name are all marked.
  std::vector<bool> in_clip(anchors.size());
  for (const auto& name : c.people)
    if (auto it = of_name.find(name); it != of_name.end())
      for (auto i : it->second) in_clip[i] = true;
  for (std::size_t i = 0; i < anchors.size(); ++i)
    if (in_clip[i]) out += c.memory ? anchors[i].memory : anchors[i].plain;
}

// A plain substring search, so the name must stand in the text exactly as the asset spells it, and
// an empty name matches at once. Spoken lines, sound and camera texts are not searched: a prop
// that is merely talked about gets no anchor by that.
bool prop_in_clip(const Clip& c, std::string_view name) {
  auto in = [&](std::string_view t) { return t.find(name) != std::string_view::npos; };
  if (in(c.start) || in(c.picture) || in(c.action) || in(c.end) || in(c.link)) return true;
  for (const auto& s : c.shots)
    if (in(s.picture)) return true;
  for (const auto& cue : c.caption_cues)
    if (in(cue.picture)) return true;
  return false;
}

// A location needs just the scene's id in its list, and several may match, each with its own line.
// A prop must also be mentioned in the clip, so clips of one scene can carry different prop
// anchors.
void place_anchors(std::string& out, const Clip& c, std::string_view scene_id,
                   std::string_view location_hint, const Assets* assets) {
  bool located = false;
  if (assets) {
    for (const auto& l : assets->locations)
      if (contains(l.scene_ids, scene_id)) {
        out.append("场景锚点｜").append(l.name).append("：").append(l.description) += '\n';
        located = true;
      }
    for (const auto& p : assets->props)
      if (contains(p.scene_ids, scene_id) && prop_in_clip(c, p.name))
        out.append("道具锚点｜").append(p.name).append("：").append(p.description) += '\n';
  }
  // The scene's own hint is a fallback, used when no asset location claimed the scene, so the
  // prompt does not describe the place twice.
  if (!located && !location_hint.empty()) out.append("场景锚点：").append(location_hint) += '\n';
}

// `anchors` and `of_name` are made once per scene and must come from the same list of people. The
// clip is read in full here, so scene_view has to call this before it moves the clip away.
std::string build_clip_prompt(
    const std::string& id, const Clip& c, std::string_view scene_id,
    const std::vector<PersonAnchor>& anchors,
    const std::unordered_map<std::string_view, std::vector<std::size_t>>& of_name,
    std::string_view location_hint, const Assets* assets) {
  std::string out;
  out.append("【片段 ").append(id).append("】").append(c.shot).append(" · ");
  out.append(std::to_string(c.seconds)).append(" 秒 · 竖屏 9:16\n");
  const std::pair<std::string_view, const std::string*> fields[] = {
      {"起始画面", &c.start}, {"人物动作", &c.action}, {"画面内容", &c.picture},
      {"结束画面", &c.end},   {"镜头衔接", &c.link},   {"环境与动作音", &c.sound}};
  // These labels are written even when their text is empty, so the six lines appear in each prompt
  // in the same order.
  for (const auto& [label, value] : fields) out.append(label).append("：").append(*value) += '\n';
  for (const auto& cue : c.caption_cues) out.append("情境入画：").append(cue.picture) += '\n';
  if (c.memory) out += "闪回：以剧本设定的光色为准，未指定时用暖黄柔光拉开与正剧的色调。\n";
  if (c.hook) out.append("结尾钩子：").append(hook_text(*c.hook)).append("，承接上述结束画面。\n");
  for (const auto& l : c.lines)
    out.append("原文台词｜").append(line_label(l)).append("：「").append(l.text).append("」\n");
  out += "【剪辑分镜表】\n";
  // Shots store lengths, not times, so each starts where the previous one ended: lengths 3, 4 and
  // 5 print as 0–3, 3–7 and 7–12. The clip's total in the heading comes from its own field and is
  // not derived from this sum.
  std::int32_t start = 0;
  for (std::size_t i = 0; i < c.shots.size(); ++i) {
    const auto& s = c.shots[i];
    // Added as unsigned because the lengths come from stored data: an oversized sum wraps around,
    // where signed overflow would be undefined behaviour.
    const std::int32_t end = static_cast<std::int32_t>(static_cast<std::uint32_t>(start) +
                                                       static_cast<std::uint32_t>(s.seconds));
    out.append("子镜头 ").append(std::to_string(i + 1)).append("｜").append(std::to_string(start));
    out.append("–").append(std::to_string(end)).append(" 秒（").append(std::to_string(s.seconds));
    out.append(" 秒）｜").append(s.shot).append("｜").append(s.picture).append("｜运镜：");
    out.append(s.camera) += '\n';
    start = end;
  }
  out.append("镜头运动：").append(c.camera) += '\n';
  person_anchors(out, c, anchors, of_name);
  place_anchors(out, c, scene_id, location_hint, assets);
  out.append("画面要求：").append(kPictureRules) += '\n';
  out.append("禁止项：").append(kProhibitions);
  if (c.people.empty()) {
    out += "画面不出现人物。";
  } else {
    std::vector<std::string_view> names(c.people.begin(), c.people.end());
    out.append("画面只出现").append(join(names, "、")).append("。");
  }
  return out;
}

// The stored cast with each person's card texts as they stand now.
std::vector<Person> refreshed_people(const std::vector<Person>& stored, const SceneMaterial& s) {
  // The stored list fixes who is in the cast and in what order. A person the material no longer
  // has keeps the stored texts, and a person new to the material is not added, since the stored
  // clips were made without them.
  std::vector<Person> out = stored;
  for (auto& p : out)
    for (const auto& now : s.people)
      if (now.name == p.name) {
        p = now;
        break;
      }
  return out;
}

// Takes the stored scene by value so that its strings and clips can be moved into the view. The
// view shows stored clips under the current number and card texts; a hash that differs from the
// material's marks it stale but does not hide it.
SceneView scene_view(const SceneMaterial& s, StoredScene stored, const Assets* assets) {
  SceneView v;
  v.scene_id = s.id;
  v.number = s.number;
  v.stale = stored.scene_hash != s.scene_hash;
  v.created_at = std::move(stored.created_at);
  auto& r = stored.clips;
  v.heading = std::move(r.heading);
  v.omitted_lines = r.omitted_lines;
  v.omitted_actions = r.omitted_actions;
  v.warnings = std::move(r.warnings);
  const auto people = refreshed_people(r.people, s);
  // This and the anchors below look through all the clips, so both must run before the loop starts
  // moving clips out.
  v.missing_appearances = people_without_look(people, r.clips, assets);
  const auto anchors = person_anchor_lines(people, r.clips, assets);
  // The keys are views into `people`, which is const and outlives the map. Each name holds a list
  // of positions because a name may occur more than once.
  std::unordered_map<std::string_view, std::vector<std::size_t>> of_name;
  for (std::size_t i = 0; i < people.size(); ++i) of_name[people[i].name].push_back(i);
  for (std::size_t i = 0; i < r.clips.size(); ++i) {
    ClipView c;
    // Scene number "3" gives "3-①" for the first clip and "3-21." for the twenty-first.
    c.id = s.number + "-" + clip_label(i);
    // The prompt has to be built before the next line moves the clip, or it would be written from
    // emptied strings.
    c.prompt = build_clip_prompt(c.id, r.clips[i], s.id, anchors, of_name, r.location_hint, assets);
    c.clip = std::move(r.clips[i]);
    v.clips.push_back(std::move(c));
  }
  return v;
}

std::string person_entry_prompt(const PersonAsset& a) {
  std::string look = person_asset_look(a);
  std::string out = "正面半身、四十五度侧面半身、全身站姿三张定妆图，统一脸部、服装与光色。";
  out += look.empty() ? std::string("外貌以设定卡或首次定妆为准") : look;
  if (!a.mood.empty()) out += "。本集情绪：" + a.mood;
  if (!a.memory.empty()) out += "。闪回造型：" + a.memory;
  out += "。干净背景，自然肤质，画面无可辨文字。";
  return out;
}

std::vector<AssetEntry> entries(const std::vector<SceneAsset>& items, std::string_view kind) {
  std::vector<AssetEntry> out;
  for (auto& [name, prompt] : scene_asset_prompts(items, kind))
    out.push_back({std::move(name), std::move(prompt)});
  return out;
}

// Reads the stale flag and the three groups from the view, so those must be filled beforehand.
// Empty groups leave out their heading; with all three empty, the section title remains, with the
// stale notice if it applies.
std::string assets_section(const AssetsView& a) {
  std::string out = "## 本集资产\n";
  if (a.stale) out += "\n> 剧本或设定已改动，资产可能过时。\n";
  const std::pair<std::string_view, const std::vector<AssetEntry>*> groups[] = {
      {"人物定妆与一致性", &a.people}, {"主要场景", &a.locations}, {"关键道具", &a.props}};
  for (const auto& [title, items] : groups) {
    if (items->empty()) continue;
    out.append("\n### ").append(title) += '\n';
    for (const auto& e : *items)
      out.append("\n- **").append(e.name).append("**　").append(e.prompt) += '\n';
  }
  return out;
}

// Copies out of `stored` rather than moving, because callers go on using it: assets_part keeps it
// for the next answer, and scene prompts point into it.
AssetsView assets_view(const StoredAssets& stored, const EpisodeMaterial& m) {
  AssetsView v;
  v.stale = stored.source_hash != m.source_hash;
  v.created_at = stored.created_at;
  v.tone = stored.assets.tone;
  v.arc = stored.assets.arc;
  for (const auto& p : stored.assets.people) v.people.push_back({p.name, person_entry_prompt(p)});
  v.locations = entries(stored.assets.locations, "竖屏定场图，锁定空间布局与光色");
  v.props = entries(stored.assets.props, "道具近照，交代形状、材质和使用状态");
  // Comes last, since assets_section works from the members set above.
  v.prompt = assets_section(v);
  return v;
}

// The view of a stored row, or a skipped scene in its place when the row
// no longer reads.
SceneView row_view(const SceneMaterial& s, SceneRow row, const Assets* assets) {
  // The flag and the creation time are taken before the row is moved into read_scene_row, because
  // the placeholder needs them once the parse has failed.
  const bool stale = row.scene_hash != s.scene_hash;
  std::string created = row.created_at;
  auto scene = read_scene_row(std::move(row));
  if (scene) return scene_view(s, std::move(*scene), assets);
  SceneView skipped;
  skipped.scene_id = s.id;
  skipped.number = s.number;
  skipped.stale = stale;
  skipped.created_at = std::move(created);
  // The material's heading, as the stored one sits in the JSON that did not read. The parse error
  // itself is dropped and the warning below stands for it.
  skipped.heading = s.heading;
  skipped.warnings.emplace_back(kUnreadableScene);
  return skipped;
}

}  // namespace

std::string clip_label(std::size_t index) {
  // Unicode has the circled numbers 1 to 20 in a row from U+2460 to U+2473, so index 0 gives ① and
  // index 19 gives ⑳. The next code point begins a different series, hence plain digits from index
  // 20, which gives "21.".
  if (index >= 20) return std::to_string(index + 1) + ".";
  std::string out;
  text::append_utf8(out, static_cast<char32_t>(0x2460 + index));
  return out;
}

std::expected<StoryboardView, AppError> build_storyboard_view(db::Connection& conn,
                                                              const EpisodeMaterial& m) {
  StoryboardView view;
  view.title = m.label;
  auto stored = load_storyboard_assets(conn, m.chapter_id);
  if (!stored) return std::unexpected(std::move(stored.error()));
  // Points into `stored`, which therefore has to stay alive and unmoved until the scenes are
  // built. Null when the episode has no assets row.
  const Assets* assets = *stored ? &(*stored)->assets : nullptr;
  auto rows = load_scene_rows(conn, m.chapter_id);
  if (!rows) return std::unexpected(std::move(rows.error()));
  // Walking the material rather than the map gives the scenes their order. A scene without a row
  // is left out, and so is a row whose scene the material no longer has.
  for (const auto& s : m.scenes) {
    auto row = rows->find(s.id);
    if (row != rows->end()) view.scenes.push_back(row_view(s, std::move(row->second), assets));
  }
  if (*stored) view.assets = assets_view(**stored, m);
  return view;
}

std::expected<StoryboardView, AppError> rebuild_storyboard_view(
    db::Connection& conn, const EpisodeMaterial& m, const StoryboardView& last,
    const std::vector<std::string>& touched) {
  const std::unordered_set<std::string_view> again(touched.begin(), touched.end());
  // The assets are needed just for writing scenes again, so they are read at most once, and not at
  // all when no touched scene is in the material. The view's own assets are copied from `last`
  // either way.
  std::optional<StoredAssets> stored;
  for (const auto& s : m.scenes) {
    if (!again.contains(s.id)) continue;
    auto read = load_storyboard_assets(conn, m.chapter_id);
    if (!read) return std::unexpected(std::move(read.error()));
    stored = std::move(*read);
    break;
  }
  const Assets* assets = stored ? &stored->assets : nullptr;
  StoryboardView view;
  view.title = m.label;
  view.assets = last.assets;
  view.scenes.reserve(last.scenes.size() + touched.size());
  // The last view's scenes follow the material's order.
  std::size_t next = 0;
  for (const auto& s : m.scenes) {
    // Steps through both lists together. With material A, B, C and last views A, C, the cursor
    // stays on C while B passes and matches at C. It must move on for touched scenes too, so this
    // comes before the test below; otherwise every later scene would fail to match.
    const SceneView* kept = next < last.scenes.size() && last.scenes[next].scene_id == s.id
                                ? &last.scenes[next++]
                                : nullptr;
    if (!again.contains(s.id)) {
      if (kept) view.scenes.push_back(*kept);
      continue;
    }
    auto row = load_scene_row(conn, m.chapter_id, s.id);
    if (!row) return std::unexpected(std::move(row.error()));
    // A touched scene may have gained its first row, and then appears here although `last` lacked
    // it; one with no row is left out even if `last` had it.
    if (*row) view.scenes.push_back(row_view(s, std::move(**row), assets));
  }
  return view;
}

namespace {

void write_strings(json::TextWriter& out, std::string_view key,
                   const std::vector<std::string>& items) {
  out.key(key);
  out.begin_array();
  for (const auto& s : items) out.string(s);
  out.end_array();
}

void write_entries(json::TextWriter& out, std::string_view key,
                   const std::vector<AssetEntry>& items) {
  out.key(key);
  out.begin_array();
  for (const auto& e : items) {
    out.begin_object();
    json::member(out, "name", e.name);
    json::member(out, "prompt", e.prompt);
    out.end_object();
  }
  out.end_array();
}

// Used both for whole views and for single scene parts. The order of members is part of the
// output, which has to be the same on both routes.
void write_scene_view(json::TextWriter& out, const SceneView& s) {
  out.begin_object();
  json::member(out, "sceneId", s.scene_id);
  json::member(out, "number", s.number);
  out.key("stale");
  out.boolean(s.stale);
  json::member(out, "createdAt", s.created_at);
  json::member(out, "heading", s.heading);
  out.key("omittedLines");
  write_u64(out, s.omitted_lines);
  out.key("omittedActions");
  write_u64(out, s.omitted_actions);
  write_strings(out, "warnings", s.warnings);
  out.key("missingAppearances");
  out.begin_array();
  for (const auto& m : s.missing_appearances) {
    out.begin_object();
    json::member(out, "name", m.name);
    json::optional_member(out, "entityId", m.entity_id, json::Absent::Null);
    out.end_object();
  }
  out.end_array();
  out.key("clips");
  out.begin_array();
  for (const auto& c : s.clips) {
    out.begin_object();
    json::member(out, "id", c.id);
    write_clip_members(out, c.clip);
    json::member(out, "prompt", c.prompt);
    out.end_object();
  }
  out.end_array();
  out.end_object();
}

void write_assets_view(json::TextWriter& out, const std::optional<AssetsView>& assets) {
  if (!assets) {
    out.null();
    return;
  }
  const auto& a = *assets;
  out.begin_object();
  out.key("stale");
  out.boolean(a.stale);
  json::member(out, "createdAt", a.created_at);
  json::member(out, "tone", a.tone);
  json::member(out, "arc", a.arc);
  write_entries(out, "people", a.people);
  write_entries(out, "locations", a.locations);
  write_entries(out, "props", a.props);
  json::member(out, "prompt", a.prompt);
  out.end_object();
}

// Near the answer's size, so that a long episode's answer grows in place
// instead of being copied over and over.
std::size_t answer_size_hint(const StoryboardView& view) {
  // An estimate, not a bound. One scene with one clip whose prompt is 900 bytes, and no assets,
  // gives 1024 + 512 + 1024 + 2 × 900 = 4360.
  std::size_t bytes = 1024;
  for (const auto& s : view.scenes) {
    bytes += 512;
    for (const auto& c : s.clips) bytes += 1024 + 2 * c.prompt.size();
  }
  if (view.assets) bytes += 2 * view.assets->prompt.size();
  return bytes;
}

}  // namespace

// Title, scenes and assets must keep the names and order used in write_answer_parts, or the two
// routes would stop giving equal bytes.
json::JsonText write_storyboard_view(const StoryboardView& view) {
  json::TextWriter out;
  out.reserve(answer_size_hint(view));
  out.begin_object();
  json::member(out, "title", view.title);
  out.key("scenes");
  out.begin_array();
  for (const auto& s : view.scenes) write_scene_view(out, s);
  out.end_array();
  out.key("assets");
  write_assets_view(out, view.assets);
  out.end_object();
  return std::move(out).finish();
}

namespace {

bool same_scene(const ScenePart& p, const SceneMaterial& s) {
  // The part owns a share of the scene it was written from, so that address cannot be reused by
  // another scene while the part lives, and equal pointers mean the same object.
  if (p.material.get() == &s) return true;
  // These are the fields of the material that row_view and scene_view read. Should either come to
  // use another, it has to be added to ScenePart and compared here, or an outdated text would be
  // reused.
  return p.id == s.id && p.number == s.number && p.heading == s.heading &&
         p.scene_hash == s.scene_hash && p.people == s.people;
}

// The assets part; `unchanged`: the row is known to be the one `last` was
// written from.
std::expected<std::shared_ptr<const AssetsPart>, AppError> assets_part(
    db::Connection& conn, const EpisodeMaterial& m, const std::shared_ptr<const AssetsPart>& last,
    bool unchanged) {
  auto part = std::make_shared<AssetsPart>();
  // Needs a non-null `last`, which write_storyboard_answer ensures by dropping the caller's
  // knowledge when there is no last answer.
  if (unchanged) {
    part->row = last->row;
  } else {
    auto row = load_assets_row(conn, m.chapter_id);
    if (!row) return std::unexpected(std::move(row.error()));
    part->row = std::move(*row);
  }
  part->source_hash = m.source_hash;
  // Two absent rows count as equal too. With the same source hash the last part itself is
  // returned, and write_storyboard_answer compares pointers to see this. When just the hash
  // differs, the parsed assets are reused but the text is written again, since its stale flag
  // depends on the hash.
  if (last && last->row == part->row) {
    if (last->source_hash == m.source_hash) return last;
    part->stored = last->stored;
  } else if (part->row) {
    // Parses a copy, because the part keeps the raw row for comparing with next time.
    auto stored = read_assets_row(*part->row);
    if (!stored) return std::unexpected(std::move(stored.error()));
    part->stored = std::move(*stored);
  }
  json::TextWriter out;
  write_assets_view(out,
                    part->stored ? std::optional(assets_view(*part->stored, m)) : std::nullopt);
  part->text = std::string(out.text());
  return part;
}

using KeptScenes = std::unordered_map<std::string_view, const std::shared_ptr<const ScenePart>*>;
// A stored row; one equal to the last answer's is not copied: that scene's
// part stands for it.
struct StoredRow {
  // Points at an element of the last answer's scene list, so `last` must outlive this row. Null
  // means the scene's row is new or changed and is held in `row`.
  const std::shared_ptr<const ScenePart>* same = nullptr;
  SceneRow row;
};
// The stored rows by scene id, keyed by the kept part's id, or by a copy of
// a new row's id.
struct StoredRows {
  std::unordered_map<std::string_view, StoredRow> rows;
  // A deque because appending to it leaves existing strings where they are. The keys of `rows` are
  // views into them, and a vector would move short strings when it grows, leaving those keys
  // dangling.
  std::deque<std::string> new_ids;
};

// Every stored row of the episode, walked.
db::Result<void> walk_rows(db::Connection& conn, const EpisodeMaterial& m, const KeptScenes& before,
                           StoredRows& out) {
  out.rows.reserve(m.scenes.size());
  return db::for_each_row(
      conn,
      "SELECT scene_id, scene_hash, created_at, clips_json FROM script_storyboards "
      "WHERE chapter_id = ?1",
      [&](const db::Statement& r) {
        const auto it = before.find(r.text_view(0));
        const SceneRow* was = it != before.end() ? &(*it->second)->row : nullptr;
        // Compared in place so that unchanged rows cost no copy, with the long JSON last, reached
        // when hash and time already agree. The columns arrive as id, hash, time, JSON, while
        // SceneRow holds hash, JSON, time, which is why a new row is filled from 1, 3, 2.
        if (was && was->scene_hash == r.text_view(1) && was->created_at == r.text_view(2) &&
            was->clips_json == r.text_view(3))
          out.rows.insert_or_assign(std::string_view((*it->second)->id), StoredRow{it->second, {}});
        else
          out.rows.insert_or_assign(std::string_view(out.new_ids.emplace_back(r.text(0))),
                                    StoredRow{nullptr, {r.text(1), r.text(3), r.text(2)}});
      },
      m.chapter_id);
}

// The rows of the last answer, but those of the touched scenes and of the
// scenes it did not ask for, which are read one by one.
db::Result<void> touched_rows(db::Connection& conn, const EpisodeMaterial& m,
                              const AnswerParts& last, const std::vector<std::string>& touched,
                              const KeptScenes& before, StoredRows& out) {
  std::unordered_set<std::string_view> unknown(touched.begin(), touched.end());
  // With the same ids in the same order, no scene can be new to the last answer, and the set of
  // asked ids need not be built.
  const bool same_asked = std::ranges::equal(last.asked, m.scenes, {}, {}, &SceneMaterial::id);
  if (!same_asked) {
    const std::unordered_set<std::string_view> asked(last.asked.begin(), last.asked.end());
    for (const auto& s : m.scenes)
      if (!asked.contains(s.id)) unknown.insert(s.id);
  }
  out.rows.reserve(m.scenes.size());
  for (const auto& s : m.scenes) {
    const auto kept = before.find(s.id);
    // A known scene without a kept part had no row last time, so it is passed over without a
    // query. This relies on `before` holding all the last parts, which is so here: with `touched`
    // given, the assets row is taken over from `last` and thus equals it.
    if (!unknown.contains(s.id)) {
      if (kept != before.end()) out.rows.emplace(s.id, StoredRow{kept->second, {}});
      continue;
    }
    auto row = load_scene_row(conn, m.chapter_id, s.id);
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) continue;
    // A touched row may still hold what it held before, and then the last part can serve.
    if (kept != before.end() && (*kept->second)->row == **row)
      out.rows.emplace(s.id, StoredRow{kept->second, {}});
    else
      out.rows.emplace(s.id, StoredRow{nullptr, std::move(**row)});
  }
  return {};
}

std::shared_ptr<const ScenePart> scene_part(const SceneList::Shared& shared, SceneRow row,
                                            const Assets* anchors) {
  const SceneMaterial& s = *shared;
  // The row is copied into the part for later comparison and then moved into row_view below, in
  // that order. Holding `shared` is what lets same_scene compare by address.
  auto part = std::make_shared<ScenePart>(
      ScenePart{s.id, s.number, s.heading, s.scene_hash, s.people, row, {}, shared});
  json::TextWriter out;
  write_scene_view(out, row_view(s, std::move(row), anchors));
  part->text = std::string(out.text());
  return part;
}

// The parts for the very material `last` was written for, with its assets,
// when the rows are known but for the `touched` scenes': the last parts
// follow the material's order, so they are taken in step with it.
db::Result<void> parts_in_step(db::Connection& conn, const EpisodeMaterial& m,
                               const AnswerParts& last, const std::vector<std::string>& touched,
                               const Assets* anchors, AnswerParts& parts) {
  // The material is the same one, so its list of ids is taken over as it is.
  parts.asked = last.asked;
  parts.scenes.reserve(last.scenes.size() + touched.size());
  std::size_t next = 0;
  for (std::size_t i = 0; i < m.scenes.size(); ++i) {
    const auto& s = m.scenes[i];
    // Advances when the ids match, touched or not, so that the cursor stays level with the
    // material.
    const auto* kept =
        next < last.scenes.size() && last.scenes[next]->id == s.id ? &last.scenes[next++] : nullptr;
    if (std::ranges::find(touched, s.id) == touched.end()) {
      if (kept) parts.scenes.push_back(*kept);
      continue;
    }
    auto row = load_scene_row(conn, m.chapter_id, s.id);
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) continue;
    // An equal row is enough to keep the part here: the caller has already established that
    // material and assets are unchanged.
    parts.scenes.push_back(kept && (*kept)->row == **row
                               ? *kept
                               : scene_part(m.scenes.shared(i), std::move(**row), anchors));
  }
  return {};
}

}  // namespace

// Takes the cheapest of three ways. With the touched scenes known and material and assets
// unchanged, the last parts are walked in step. With the touched scenes known but the material or
// its hash changed, touched_rows reads the unknown rows one by one. Otherwise walk_rows reads all
// the episode's rows in one query. Errors from the database are returned and leave `last` as it
// was.
std::expected<StoryboardAnswer, AppError> write_storyboard_answer(db::Connection& conn,
                                                                  const EpisodeMaterial& m,
                                                                  const AnswerParts* last,
                                                                  SinceLast since) {
  // Knowledge about a last answer means nothing without one. Clearing it also makes `touched`
  // null, and the later uses of *last depend on that.
  if (!last) since = {};
  const auto* touched = since.touched;
  auto parts = std::make_shared<AnswerParts>();
  auto assets = assets_part(conn, m, last ? last->assets : nullptr, touched != nullptr);
  if (!assets) return std::unexpected(std::move(assets.error()));
  parts->assets = std::move(*assets);
  const Assets* anchors = parts->assets->stored ? &parts->assets->stored->assets : nullptr;
  // Pointer equality suffices, as assets_part hands back the last part itself when both row and
  // source hash agree.
  if (touched && since.same_material && parts->assets == last->assets) {
    if (auto made = parts_in_step(conn, m, *last, *touched, anchors, *parts); !made)
      return std::unexpected(std::move(made.error()));
    auto text = write_answer_parts(m.label, *parts);
    return StoryboardAnswer{std::move(text), std::move(parts)};
  }
  // The scenes of the last answer, while the assets they anchor on stand.
  KeptScenes before;
  // Each scene's text quotes the assets, so a changed assets row leaves this map empty and all
  // scenes are written again, even those whose own rows are equal.
  if (last && last->assets->row == parts->assets->row)
    for (const auto& p : last->scenes) before.emplace(p->id, &p);
  StoredRows stored_rows;
  auto read = touched ? touched_rows(conn, m, *last, *touched, before, stored_rows)
                      : walk_rows(conn, m, before, stored_rows);
  if (!read) return std::unexpected(std::move(read.error()));
  auto& rows = stored_rows.rows;
  parts->asked.reserve(m.scenes.size());
  for (std::size_t i = 0; i < m.scenes.size(); ++i) {
    const auto& s = m.scenes[i];
    // Recorded for scenes without a row as well, so that the next call can tell a scene that had
    // no row from one that was not asked for.
    parts->asked.push_back(s.id);
    auto found = rows.find(s.id);
    if (found == rows.end()) continue;
    StoredRow& stored = found->second;
    if (stored.same && (since.same_material || same_scene(**stored.same, s))) {
      parts->scenes.push_back(*stored.same);
    } else {
      // Reached with `same` set when the row is equal but the scene's material changed. The row is
      // then copied, as the last part is shared and const; a newly read row can be moved.
      parts->scenes.push_back(scene_part(
          m.scenes.shared(i), stored.same ? (*stored.same)->row : std::move(stored.row), anchors));
    }
  }
  auto text = write_answer_parts(m.label, *parts);
  return StoryboardAnswer{std::move(text), std::move(parts)};
}

// Works from the parts alone, without the database. The stored texts are complete JSON values and
// go in raw, with nothing parsed or escaped again, and `parts.assets` must not be null.
json::JsonText write_answer_parts(std::string_view title, const AnswerParts& parts) {
  std::size_t bytes = 64 + title.size() + parts.assets->text.size();
  for (const auto& p : parts.scenes) bytes += p->text.size() + 1;
  json::TextWriter out;
  out.reserve(bytes);
  out.begin_object();
  json::member(out, "title", title);
  out.key("scenes");
  out.begin_array();
  for (const auto& p : parts.scenes) out.raw(p->text);
  out.end_array();
  out.key("assets");
  out.raw(parts.assets->text);
  out.end_object();
  return std::move(out).finish();
}

}  // namespace quillstead::screenplay::storyboard
