// review_scene_clips: the steps over each clip and over the scene.
#include <algorithm>
#include <map>

#include "screenplay/storyboard/review.h"
#include "screenplay/storyboard/review_fields.h"
#include "text/utf8.h"

namespace quillstead::screenplay::storyboard {

namespace {

// Holds only the letters and digits of a text, so a quoted line can match the script despite other
// punctuation or spacing. Both members have the same length: an index found in chars leads through
// starts to the byte offset in the original text.
struct Normalised {
  std::u32string chars;
  std::vector<std::size_t> starts;  // byte start of each kept character
};

// Records the offset before decoding, because decode_utf8 moves pos past the character; the loop
// has no other step forward.
Normalised normalise(std::string_view text) {
  Normalised n;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t at = pos;
    const char32_t cp = text::decode_utf8(text, pos);
    if (!text::is_letter_or_digit(cp)) continue;
    n.chars.push_back(cp);
    n.starts.push_back(at);
  }
  return n;
}

// A half-open byte range [from, to) of one block's line that a clip has already taken.
struct Excerpt {
  std::uint64_t block = 0;
  std::size_t from = 0, to = 0;
};

// Shared by the clips of one scene, so that a passage or caption block taken by the first clip is
// no longer free for the second. The material and resolver are held by reference and must outlive
// it.
struct SceneState {
  const SceneMaterial& scene;
  const NameResolver& names;
  std::vector<Excerpt> used;
  std::set<std::uint64_t> used_cues;
};

bool blank(std::string_view s) { return text::is_blank(s); }

// An unknown name comes back trimmed but otherwise unchanged, so callers still have to check it
// against the scene.
std::string canonical(const NameResolver& names, std::string_view raw) {
  std::string name(text::trim_white(raw));
  if (auto it = names.canonical.find(name); it != names.canonical.end()) return it->second;
  return name;
}

// Rebuilds the people list from the names given and the names found in the clip's texts. It runs
// after clean_fields, so a name in a dropped sentence no longer counts unless the clip listed it.
void review_people(Clip& c, SceneState& st, ClipContext& ctx) {
  std::vector<std::string> found;
  for (const auto& p : c.people)
    if (!blank(p)) found.push_back(canonical(st.names, p));
  // The loop ends because find_first_name moves t past the name it returns.
  auto scan = [&](std::string_view t) {
    while (auto n = find_first_name(st.names, t)) found.push_back(*n);
  };
  for (const std::string* t : {&c.start, &c.picture, &c.action, &c.end, &c.link}) scan(*t);
  for (const auto& s : c.shots) scan(s.picture);
  for (const auto& cue : c.caption_cues) scan(cue.picture);
  for (const auto& n : found)
    if (!ctx.scene_people.contains(n))
      ctx.warnings.emplace_back("检测到本场出场范围以外的人物，请检查。");
  // Walking the scene's people rather than the found names puts the list in scene order, without
  // duplicates, and leaves outsiders out after their warning.
  c.people.clear();
  for (const auto& p : st.scene.people)
    if (std::ranges::find(found, p.name) != found.end() &&
        std::ranges::find(c.people, p.name) == c.people.end())
      c.people.push_back(p.name);
}

// Finds the passage of the script that a line quotes and returns the script's own wording, or
// nothing with a warning. The speaker must match after canonical(), and the passage must not
// overlap one already taken in this scene.
std::optional<Line> match_line(const Line& line, SceneState& st, ClipContext& ctx) {
  const auto wanted = normalise(line.text).chars;
  if (wanted.empty()) {
    ctx.warnings.emplace_back("有一句台词为空，已移除。");
    return std::nullopt;
  }
  const auto speaker = canonical(st.names, line.speaker);
  bool spoke = false;
  for (const auto& b : st.scene.blocks) {
    if (!b.line || b.line->speaker != speaker) continue;
    spoke = true;
    const auto source = normalise(b.line->text);
    // Searching on from at + 1 lets a repeated phrase take its next occurrence. With the source
    // "好，好。" the first "好" takes bytes 0 to 6, and a second "好" finds that range used and takes 6
    // to 12.
    for (auto at = source.chars.find(wanted); at != std::u32string::npos;
         at = source.chars.find(wanted, at + 1)) {
      const std::size_t from = source.starts[at];
      const std::size_t end_index = at + wanted.size();
      // The excerpt runs up to the next kept character, so closing punctuation stays with it; at
      // the end of the line it runs to the last byte.
      const std::size_t to =
          end_index < source.starts.size() ? source.starts[end_index] : b.line->text.size();
      const bool overlaps = std::ranges::any_of(st.used, [&](const Excerpt& e) {
        return e.block == b.number && e.from < to && from < e.to;
      });
      if (overlaps) continue;
      st.used.push_back({b.number, from, to});
      // Starting from a copy of the script's line keeps its other fields; just the text is
      // narrowed to the excerpt.
      Line out = *b.line;
      out.text =
          std::string(text::trim_white(std::string_view(b.line->text).substr(from, to - from)));
      return out;
    }
  }
  // spoke separates a speaker who has lines here, but not this one, from a speaker with no
  // dialogue in the scene.
  ctx.warnings.emplace_back(spoke ? "检测到新增、改写或重复台词，已移除。"
                                  : "有说话人未在本场对白中出现，台词已移除。");
  return std::nullopt;
}

void review_lines(Clip& c, SceneState& st, ClipContext& ctx) {
  std::vector<Line> kept;
  for (const auto& l : c.lines)
    if (auto m = match_line(l, st, ctx)) kept.push_back(std::move(*m));
  c.lines = std::move(kept);
  std::size_t letters = 0;
  for (const auto& l : c.lines) letters += normalise(l.text).chars.size();
  // A four-second clip holds 18 letters, and the 19th brings the warning. Nothing is cut, since
  // the lines are the script's own.
  if (static_cast<double>(letters) > c.seconds * 4.5)
    ctx.warnings.emplace_back("原文台词按每秒约 4.5 字计算，可能放不进建议时长。");
}

// Returns a pointer into the scene's blocks, null for an unknown number. Callers must test it or
// drop unknown numbers first.
const MaterialBlock* block_of(const SceneMaterial& s, std::uint64_t number) {
  for (const auto& b : s.blocks)
    if (b.number == number) return &b;
  return nullptr;
}

// Leaves the sub-shots alone if there are two to four of them, of one to three seconds each, that
// add up to the clip. Otherwise it corrects the count and shares the seconds out anew. It relies
// on the clip's length being clamped to 4 to 10.
void align_shots(Clip& c, ClipContext& ctx) {
  std::int64_t sum = 0;
  bool each = true;
  for (const auto& s : c.shots) {
    sum += s.seconds;
    each = each && s.seconds >= 1 && s.seconds <= 3;
  }
  if (c.shots.size() >= 2 && c.shots.size() <= 4 && each && sum == c.seconds) return;
  ctx.warnings.emplace_back("子镜头时长或数量与片段不符，已对齐时间轴。");
  // Rounds up the number of three-second shots needed: 7 seconds give (7 + 2) / 3 = 3 and 10 give
  // 4, so the target stays within the limit of four.
  const std::size_t target =
      std::max<std::size_t>(2, static_cast<std::size_t>((c.seconds + 2) / 3));
  while (c.shots.size() < target)
    c.shots.push_back({0, c.shot, c.camera, c.shots.empty() ? c.start : c.end});
  if (c.shots.size() > 4) c.shots.resize(4);
  const auto n = static_cast<std::int32_t>(c.shots.size());
  // The remainder goes to the first shots, one second apiece: 10 seconds over four shots become 3,
  // 3, 2, 2. n is at least two here, so the division is defined.
  for (std::int32_t i = 0; i < n; ++i) c.shots[i].seconds = c.seconds / n + (i < c.seconds % n);
}

// Makes sure that at least one sub-shot has a slow camera move. It follows align_shots, which may
// add or cut shots and so decides which one is last.
void slow_camera(Clip& c, ClipContext& ctx) {
  const bool slow = std::ranges::any_of(
      c.shots, [](const Subshot& s) { return contains_unnegated(s.camera, slow_camera_words()); });
  if (slow || c.shots.empty()) return;
  ctx.warnings.emplace_back("缺少缓慢运动镜头，已为最后一个子镜头补上缓推。");
  if (!contains_unnegated(c.camera, slow_camera_words())) c.camera = "保持轴线，缓缓推近";
  c.shots.back().camera = c.camera;
}

// Drops cues that are blank, break a wording rule or don't point at a caption block of this scene.
// The insert into used_cues stands last in the chain, so a cue rejected for another reason doesn't
// use up its block.
void keep_cues(Clip& c, SceneState& st) {
  std::vector<CaptionCue> kept;
  for (auto& cue : c.caption_cues) {
    const auto* b = block_of(st.scene, cue.block);
    if (blank(cue.picture) || contains_unnegated(cue.picture, on_screen_text_words()) ||
        contains_unnegated(cue.picture, music_words()) ||
        cue.picture.find("瞳孔") != std::string::npos ||
        contains_unnegated(cue.picture, fast_motion_words()) || !b ||
        b->kind != BlockKind::CaptionInfo || !st.used_cues.insert(cue.block).second)
      continue;
    kept.push_back(std::move(cue));
  }
  c.caption_cues = std::move(kept);
}

// The clip's own shot and picture are cleaned before the sub-shots because they serve as their
// fallbacks. A cue falls back to empty text, which keep_cues then discards.
void clean_fields(Clip& c, ClipContext& ctx) {
  clean_text_field(c.shot, "中景", true, ctx);
  clean_text_field(c.start, "用首个子镜头交代本场位置。", true, ctx);
  clean_text_field(c.picture, "画面沿用本场的空间与人物站位。", true, ctx);
  clean_text_field(c.action, "按剪辑分镜表交代本段原有动作。", true, ctx);
  clean_text_field(c.camera, "沿本场轴线缓缓推近。", true, ctx);
  clean_text_field(c.end, "在最后一个子镜头的画面停留。", true, ctx);
  clean_text_field(c.link, "以本段结束画面承接。", true, ctx);
  clean_text_field(c.sound, "沿用本场可听见的真实环境音与动作音。", false, ctx);
  for (auto& s : c.shots) {
    clean_text_field(s.shot, c.shot, true, ctx);
    clean_text_field(s.camera, "稳定机位", true, ctx);
    clean_text_field(s.picture, c.picture, true, ctx);
  }
  for (auto& cue : c.caption_cues) clean_text_field(cue.picture, "", true, ctx);
}

// Takes the context by value, so the warnings of one clip don't reach the next, while the scene
// state is shared.
void review_clip(Clip& c, SceneState& st, ClipContext ctx) {
  c.seconds = std::clamp(c.seconds, 4, 10);
  // Must come before clean_fields, which fills blank fields and would hide the gap from this
  // check.
  for (const auto& s : c.shots)
    if (blank(s.shot) || blank(s.camera) || blank(s.picture)) {
      ctx.warnings.emplace_back("有子镜头的景别、运镜或构图为空，请补充。");
      break;
    }
  clean_fields(c, ctx);
  review_people(c, st, ctx);
  review_lines(c, st, ctx);
  // Unknown block numbers have to go before the next statement, which dereferences block_of
  // without a test.
  std::erase_if(c.blocks, [&](std::uint64_t n) { return !block_of(st.scene, n); });
  c.memory =
      std::ranges::any_of(c.blocks, [&](std::uint64_t n) { return block_of(st.scene, n)->memory; });
  align_shots(c, ctx);
  slow_camera(c, ctx);
  // std::unique removes neighbouring duplicates only, hence the sort.
  std::ranges::sort(ctx.warnings);
  ctx.warnings.erase(std::unique(ctx.warnings.begin(), ctx.warnings.end()), ctx.warnings.end());
  c.warnings = std::move(ctx.warnings);
  keep_cues(c, st);
}

// A generic word that the scene's heading or non-speech blocks contain is allowed in its clips. If
// an action says "路人", that word passes while "行人" is still rejected; a word found in dialogue
// alone stays forbidden.
ClipContext clip_context(const SceneMaterial& s, const NameResolver& names) {
  ClipContext ctx;
  ctx.names = &names;
  for (auto word : generic_people_words()) {
    bool used = s.heading.find(word) != std::string::npos;
    for (const auto& b : s.blocks)
      used = used || (b.kind != BlockKind::Speech && b.text.find(word) != std::string::npos);
    if (!used) ctx.generic_people.push_back(word);
  }
  for (const auto& p : s.people) ctx.scene_people.insert(p.name);
  return ctx;
}

// Gives every caption block without a cue a generated one, in the first clip that lists the block
// or else in the first clip. It needs at least one clip and must follow keep_cues, whose removals
// can leave a block uncovered.
void cover_captions(std::vector<Clip>& clips, const SceneMaterial& s) {
  for (const auto& b : s.blocks) {
    if (b.kind != BlockKind::CaptionInfo) continue;
    const bool covered = std::ranges::any_of(clips, [&](const Clip& c) {
      return std::ranges::any_of(c.caption_cues,
                                 [&](const CaptionCue& q) { return q.block == b.number; });
    });
    if (covered) continue;
    auto it = std::ranges::find_if(clips, [&](const Clip& c) {
      return std::ranges::find(c.blocks, b.number) != c.blocks.end();
    });
    Clip& c = it == clips.end() ? clips.front() : *it;
    c.caption_cues.push_back({b.number, "用地点、光照、服饰或道具给出这条情境的可见线索：「" +
                                            b.text + "」。画面保持无可辨文字。"});
    if (std::ranges::none_of(c.warnings,
                             [](const std::string& w) { return w.starts_with("有情境信息"); }))
      c.warnings.emplace_back("有情境信息还缺少明确的可见线索，请检查。");
  }
}

}  // namespace

std::variant<SceneResult, std::string> review_scene_clips(std::vector<Clip> clips,
                                                          const SceneMaterial& scene,
                                                          const NameResolver& names,
                                                          bool last_scene) {
  if (clips.empty()) return std::string("没有给出片段。每场请输出 1～2 个精选片段。");
  SceneResult r;
  if (clips.size() > 2) {
    clips.resize(2);
    r.warnings.emplace_back("片段超过两个，已保留前两个。");
  }
  // Tested before any cleaning, since the fallbacks would fill these fields, and after the cut to
  // two, so a blank field in a dropped clip doesn't reject the answer. Link and sound may be
  // blank.
  for (const auto& c : clips)
    for (const std::string* t : {&c.shot, &c.start, &c.picture, &c.action, &c.camera, &c.end})
      if (blank(*t)) return std::string("景别、起始画面、画面内容、人物动作、运镜或结束画面缺失。");
  const ClipContext base = clip_context(scene, names);
  SceneState st{scene, names, {}, {}};
  for (auto& c : clips) review_clip(c, st, base);
  // The reference stays valid because no clip is added or removed from here on.
  Clip& last = clips.back();
  last.link = "本场结束";
  const bool has_flash = std::ranges::any_of(
      scene.blocks, [](const MaterialBlock& b) { return b.kind == BlockKind::Flash; });
  for (auto& c : clips)
    if (&c != &last) c.hook.reset();
  // A hook survives only on the last clip of the last scene. There a missing hook, or a flash
  // without a flash block in the scene, becomes Hold.
  if (!last_scene) {
    last.hook.reset();
  } else if (!last.hook || (*last.hook == ClipHook::Flash && !has_flash)) {
    last.hook = ClipHook::Hold;
    last.warnings.emplace_back("结尾缺少可用钩子，已沿结束画面留白。");
  }
  cover_captions(clips, scene);
  // A speech block counts as spoken once any part of it was taken, so a shortened line isn't
  // reported as omitted.
  std::set<std::uint64_t> spoken;
  for (const auto& e : st.used) spoken.insert(e.block);
  for (const auto& b : scene.blocks) {
    if (b.kind == BlockKind::Speech && !spoken.contains(b.number)) ++r.omitted_lines;
    if (b.kind == BlockKind::Action && std::ranges::none_of(clips, [&](const Clip& c) {
          return std::ranges::find(c.blocks, b.number) != c.blocks.end();
        }))
      ++r.omitted_actions;
  }
  r.heading = scene.heading;
  r.people = scene.people;
  r.location_hint = scene.location_hint;
  // The clips are moved out last, because the counts above still read them.
  r.clips = std::move(clips);
  return r;
}

}  // namespace quillstead::screenplay::storyboard
