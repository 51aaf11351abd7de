/*
 * Writes a screenplay as Fountain, plain text or Markdown, for one episode or a whole draft.
 * Scenes come either ready built, through render_screenplay, or straight from a chapter's text and
 * its line records, through append_draft_episode_stored, which avoids building blocks. Both ways
 * end in write_scene_opening and write_block, so a change to the output format belongs there. Text
 * is appended to one growing string whose room is estimated ahead. A draft is written head first,
 * then episode by episode, and scene numbers start again at 1 in each episode.
 */
#include "screenplay/render.h"

#include <algorithm>
#include <string>

#include "lore/biography_layout.h"
#include "platform/memory.h"
#include "script/heading.h"
#include "script/rebuild.h"
#include "script/script_line.h"
#include "script/speech.h"
#include "script/text_helpers.h"
#include "text/utf8.h"

namespace quillstead::screenplay {

namespace {

using Format = ScreenplayFormat;

// A literal's text by its known length, not measured again.
template <std::size_t N>
std::string_view piece_text(const char (&literal)[N]) {
  // N counts the closing NUL, hence the minus one. A partly filled char buffer would be taken at
  // its full size, so arrays passed here must be literals.
  return {literal, N - 1};
}
std::string_view piece_text(std::string_view text) { return text; }

// Appends every piece in order.
template <class... Pieces>
void put(std::string& out, const Pieces&... pieces) {
  (out.append(piece_text(pieces)), ...);
}

template <class... Pieces>
std::string cat(const Pieces&... pieces) {
  std::string out;
  put(out, pieces...);
  return out;
}

// Every line break of the text becomes one space.
std::string fold(std::string_view text) { return script::flatten_line_breaks(text); }

// The same without a copy for the many texts that hold no line break.
std::string_view fold(std::string_view text, std::string& scratch) {
  // Two scans of the text: find_first_of would look each byte up on its own.
  if (text.find('\n') == std::string_view::npos && text.find('\r') == std::string_view::npos)
    return text;
  // The result views either the input or scratch, so both must outlive it, and a second call with
  // the same scratch spoils the first result.
  scratch = fold(text);
  return scratch;
}

// Room for the scenes' texts with their marks, so that a long draft is not
// copied again and again as it grows.
std::size_t size_hint(const std::vector<Scene>& scenes) {
  // An estimate, not a limit: an 80-byte block counts as 80 + 10 + 8 = 98 bytes to leave room for
  // marks and blank lines. Too low a guess only costs a regrowth.
  std::size_t bytes = 0;
  for (const auto& scene : scenes) {
    bytes += scene.heading.size() + 64 + scene.cast.size() * 16;
    for (const auto& block : scene.blocks) bytes += block.text.size() + block.text.size() / 8 + 8;
  }
  return bytes;
}

// The room taken with huge pages where it is large: a fresh buffer of tens
// of MB otherwise costs a page fault per 4 KB as it is written.
void reserve_fresh(std::string& out, std::size_t bytes) {
  out.reserve(bytes);
  // The hint needs the address of the new buffer, so it follows the reserve, and it covers the
  // capacity because the text is yet to be written.
  platform::prefer_huge_pages(out.data(), out.capacity());
}

// Grown by at least half: reserving just the next episode's room would
// copy the whole text again for each episode of a long draft.
void make_room(std::string& out, std::size_t need) {
  // `need` is the total size, not the extra. With a capacity of 1000, a need of 1100 reserves 1500
  // and a need of 4000 reserves 4000.
  if (need > out.capacity())
    reserve_fresh(out, std::max(need, out.capacity() + out.capacity() / 2));
}

std::string_view location_or_default(std::string_view location) {
  return text::is_blank(location) ? std::string_view("场景") : location;
}

void write_fountain_heading(std::string& out, const Scene& scene, std::uint64_t episode,
                            std::uint64_t number) {
  // Kept in a local of its own because location views it until the heading is built.
  const std::string folded = fold(scene.heading);
  const std::string_view location = location_or_default(folded);
  std::string heading;
  // A leading dot makes Fountain take any line as a scene heading; the INT. and EXT. marks are
  // recognised without it.
  if (!scene.slug) {
    heading = cat(".", location);
  } else {
    const std::string_view mark = scene.slug->place == "内"   ? "INT."
                                  : scene.slug->place == "外" ? "EXT."
                                                              : "INT./EXT.";
    heading = cat(mark, " ", location, " - ", scene.slug->time);
  }
  // Fountain reads the part between the # signs as the scene number. Scene 2 of episode 3, indoors
  // by day in 厨房, becomes "INT. 厨房 - 日 #3-2#".
  put(out, heading, " #", std::to_string(episode), "-", std::to_string(number), "#\n\n");
}

void write_text_heading(std::string& out, Format format, const Scene& scene, bool deeper,
                        std::uint64_t episode, std::uint64_t number) {
  // Within a draft the episode heading already takes the second Markdown level, so scenes go one
  // deeper.
  const std::string_view prefix = format == Format::Txt ? "" : deeper ? "### " : "## ";
  // Folded too: a line break kept in the heading would split the line.
  const std::string folded = fold(scene.heading);
  const std::string_view location = location_or_default(text::trim_white(folded));
  const std::string time =
      scene.slug ? cat(" ", scene.slug->time, " ", scene.slug->place) : std::string();
  // The same scene in Markdown, with deeper off, gives "## 3-2" and then "地点：厨房 日 内". No blank
  // line follows, because the cast line comes next and ends the opening.
  put(out, prefix, std::to_string(episode), "-", std::to_string(number), "\n地点：", location, time,
      "\n");
}

void write_cast_line(std::string& out, Format format, const Scene& scene, const NamesById& names,
                     bool numbered) {
  const auto cast = map_cast_entries(scene, names);
  std::string joined;
  for (std::size_t i = 0; i < cast.size(); ++i) {
    if (i > 0) joined += "、";
    if (numbered) {
      // The circled numbers from U+2460 run without a gap only up to 20, so the 21st entry is
      // written as "21." instead.
      if (i < 20)
        text::append_utf8(joined, static_cast<char32_t>(0x2460 + i));
      else
        joined += std::to_string(i + 1) + ".";
      joined += ' ';
    }
    joined += cast[i];
  }
  // Fountain carries the cast as a note and leaves it out when empty. The other formats write the
  // label even for an empty cast, and its blank line is what separates the opening from the first
  // block.
  if (format == Format::Fountain) {
    if (!joined.empty()) put(out, "[[人物：", joined, "]]\n\n");
  } else {
    put(out, "人物：", joined, "\n\n");
  }
}

// Written from views of the line as parse_speech_line reads it: no lists
// are built for a line that is only copied out in pieces.
void write_fountain_speech(std::string& out, std::string_view line) {
  std::string scratch;
  const auto speaker = script::view_speaker(line, scratch);
  // Without a speaker there is no character line to write, so the whole line is forced to be
  // action.
  if (speaker.name.empty()) {
    put(out, "!", line, "\n\n");
    return;
  }
  // The @ makes Fountain accept a name that is not in capitals, which Chinese names cannot be.
  out += '@';
  out += speaker.name;
  // VO becomes V.O., and any other voice that is set becomes O.S.
  if (!speaker.voice.empty()) out += speaker.voice == "VO" ? " (V.O.)" : " (O.S.)";
  out += '\n';
  script::for_each_parenthetical(speaker.part, [&](const script::ParenRun& run) {
    if (!run.bracketed) return;
    std::string_view voice;
    const std::string_view note = script::speaker_remark(
        script::bracket_inner(speaker.part.substr(run.start, run.end - run.start)), voice);
    // A bracket for which speaker_remark returns no note prints no line of its own.
    if (!note.empty()) put(out, "(", note, ")\n");
  });
  if (speaker.colon) {
    // The colon is held as a position and a byte length, since a full-width one takes three bytes
    // in UTF-8 and an ASCII one takes one.
    const std::string_view spoken = line.substr(speaker.colon->first + speaker.colon->second);
    // Brackets within the spoken text get lines of their own, so 走吧（转身）再见 is written as three
    // lines with (转身) in the middle.
    script::for_each_parenthetical(spoken, [&](const script::ParenRun& run) {
      const std::string_view piece = spoken.substr(run.start, run.end - run.start);
      if (run.bracketed)
        put(out, "(", script::bracket_inner(piece), ")\n");
      else
        put(out, piece, "\n");
    });
  }
  // No blank line may come before this one, as it would end the dialogue in Fountain; this one
  // ends it on purpose.
  out += '\n';
}

void write_markdown_speech(std::string& out, std::string_view line) {
  const auto speech = script::parse_speech_line(line);
  std::size_t at = 0;
  // The spans must be in order and not overlap, because `at` only moves forward. Text between them
  // is copied as it is, so 甲：走 becomes **甲**：走.
  for (const auto& [start, end] : speech.name_spans) {
    out += line.substr(at, start - at);
    out += "**";
    out += line.substr(start, end - start);
    out += "**";
    at = end;
  }
  out += line.substr(at);
  out += "\n\n";
}

// What a block's text is known not to hold: any break, "\n" (a line of a
// chapter text: only a CR may need folding), or neither (a line of a text
// without CR).
enum class Breaks : std::uint8_t { Any, NoLineFeed, None };

void write_block(std::string& out, Format format, script::BlockType type, std::string_view line,
                 Breaks breaks = Breaks::Any) {
  std::string scratch;
  // The caller's promise in `breaks` saves scans: None skips them all and NoLineFeed looks for a
  // CR only. A wrong promise would let a line break through and split the block in two.
  const std::string_view text =
      breaks == Breaks::None ||
              (breaks == Breaks::NoLineFeed && line.find('\r') == std::string_view::npos)
          ? line
          : fold(line, scratch);
  // Blank blocks leave no trace, so empty lines of a chapter text do not pile up as blank
  // paragraphs.
  if (text::is_blank(text)) return;
  const bool fountain = format == Format::Fountain;
  switch (type) {
    case script::BlockType::Plain:
      put(out, text, "\n\n");
      return;
    case script::BlockType::Action:
      // The ! keeps Fountain from reading an action line as a heading, character or transition.
      out += fountain ? "!" : "▲";
      out += text;
      out += "\n\n";
      return;
    case script::BlockType::Speech:
      if (fountain)
        write_fountain_speech(out, text);
      else if (format == Format::Markdown)
        write_markdown_speech(out, text);
      else
        put(out, text, "\n\n");
      return;
    case script::BlockType::Flash:
      if (fountain) {
        // Only 字幕 markers become Fountain notes; other flash lines are written as forced action in
        // their display form.
        const auto marker = script::parse_marker_line(text);
        if (marker && marker->label == "字幕")
          put(out, "[[字幕：", marker->text, "]]\n\n");
        else
          put(out, "!", marker_display_text(text), "\n\n");
      } else {
        put(out, marker_display_text(text), "\n\n");
      }
      return;
    case script::BlockType::Transition:
      // Fountain recognises a transition by capitals and a closing "TO:", which these texts lack,
      // so > forces it.
      if (fountain)
        put(out, ">", text, "\n\n");
      else if (text == "黑屏切一下" || text == "快切")
        put(out, "【", text, "】\n\n");
      else
        put(out, text, "\n\n");
      return;
  }
}

// A scene's heading line and cast line; `number` counts the episode's scenes.
void write_scene_opening(std::string& out, Format format, const Scene& scene, std::uint64_t episode,
                         std::uint64_t number, const NamesById& names, bool deeper_headings,
                         bool numbered_cast) {
  if (format == Format::Fountain)
    write_fountain_heading(out, scene, episode, number);
  else
    write_text_heading(out, format, scene, deeper_headings, episode, number);
  write_cast_line(out, format, scene, names, numbered_cast);
}

// The scene a heading line opens, with the slug its record asks for.
Scene opening_scene(std::string_view line, std::optional<std::uint8_t> hf,
                    std::optional<std::string_view> tm, std::optional<std::string_view> ie) {
  Scene scene;
  scene.heading = std::string(line);
  // Without hf equal to 1 the heading stays free text even when a time or place is recorded. With
  // it, a missing time counts as 日 and a missing place as 内, and a pair that does not parse leaves
  // the scene without a slug.
  if (hf && *hf == 1)
    if (auto slug = script::parse_scene_slug(tm.value_or("日"), ie.value_or("内")))
      scene.slug = script::HeadingSlug{slug->first, slug->second};
  return scene;
}

void reserve_for_text(std::string& out, std::string_view text) {
  // A quarter more than the text plus 64 bytes: 4000 bytes of text ask for 5064 beyond what is
  // already written.
  make_room(out, out.size() + text.size() + text.size() / 4 + 64);
}

// As script_scene_blocks groups the lines and render_screenplay writes the
// scenes: the scene made of the lines before the first heading has none,
// and each other line is written from the text in place.
void render_screenplay_lines(std::string& out, Format format, std::string_view text,
                             const std::vector<script::ScriptLine>& lines, std::uint64_t episode,
                             const NamesById& names, bool deeper_headings, bool numbered_cast) {
  // An empty text still counts as one empty line, which a record may turn into a scene; only
  // without such a record is there nothing to write.
  if (text.empty() && !std::ranges::any_of(lines, script::record_opens_scene)) return;
  reserve_for_text(out, text);
  // Lines beyond the end of the records are treated as action, so no text is lost when the records
  // are too few.
  static const script::ScriptLine kMissing = script::ScriptLine::bare(script::LineKind::Action);
  std::uint64_t number = 0;
  std::size_t begin = 0;
  // `begin` becomes npos only after the last line is taken, so a text that ends in a line feed
  // yields one more, empty line.
  for (std::size_t i = 0; begin != std::string_view::npos; ++i) {
    const std::size_t end = text.find('\n', begin);
    const std::string_view line =
        text.substr(begin, end == std::string_view::npos ? end : end - begin);
    begin = end == std::string_view::npos ? end : end + 1;
    const script::ScriptLine& record = i < lines.size() ? lines[i] : kMissing;
    if (!script::record_opens_scene(record)) {
      write_block(out, format, script::block_type(record.k), line, Breaks::NoLineFeed);
      continue;
    }
    // Skipped before `number` is raised, so an unheaded opening does not shift the numbers of
    // later scenes.
    if (record.sid->starts_with("unheaded") && line.empty()) continue;
    Scene scene = opening_scene(line, record.hf, record.tm, record.ie);
    if (record.cs) scene.cast = *record.cs;
    write_scene_opening(out, format, scene, episode, ++number, names, deeper_headings,
                        numbered_cast);
  }
}

// The same from the stored records read lean: as sync_script_lines brings
// them in step with the text, every heading opens a scene, and a scene id
// keeps its stored form only where no heading before had it (an id made
// for a heading never opens with "unheaded").
void render_stored_lines(std::string& out, Format format, std::string_view text,
                         const std::vector<script::LineKind>& kinds,
                         const script::StoredHeadings& stored, std::uint64_t episode,
                         const NamesById& names, bool deeper_headings, bool numbered_cast) {
  using script::LineKind;
  if (text.empty() && (kinds.empty() || kinds.front() != LineKind::Heading)) return;
  reserve_for_text(out, text);
  // One search of the text, not one per line.
  const Breaks breaks =
      text.find('\r') == std::string_view::npos ? Breaks::None : Breaks::NoLineFeed;
  std::vector<std::string_view> unheaded;  // the kept ids that open with "unheaded"
  auto heading = stored.headings.begin();
  std::uint64_t number = 0;
  std::size_t begin = 0;
  for (std::size_t i = 0; begin != std::string_view::npos; ++i) {
    const std::size_t end = text.find('\n', begin);
    const std::string_view line =
        text.substr(begin, end == std::string_view::npos ? end : end - begin);
    begin = end == std::string_view::npos ? end : end + 1;
    const LineKind kind = i < kinds.size() ? kinds[i] : LineKind::Action;
    if (kind != LineKind::Heading) {
      write_block(out, format, script::block_type(kind), line, breaks);
      continue;
    }
    // Headings are matched to Heading lines purely by order, so the iterator must advance even for
    // those skipped below, and there must be an entry for each such line.
    const script::StoredHeading& h = *heading++;
    // Only the first heading with a given unheaded id keeps it. A repeat counts as having a new
    // id, so its scene is written and numbered even if its line is empty. The id is noted before
    // the line is tested, so a first use with text counts too.
    if (h.detail && h.sid && h.sid->starts_with("unheaded") &&
        std::ranges::find(unheaded, *h.sid) == unheaded.end()) {
      unheaded.push_back(*h.sid);
      if (line.empty()) continue;
    }
    Scene scene = opening_scene(line, h.hf, h.tm, h.ie);
    if (h.cs) scene.cast = script::stored_cast(*h.cs);
    write_scene_opening(out, format, scene, episode, ++number, names, deeper_headings,
                        numbered_cast);
  }
}

void replace_all(std::string& s, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a replacement that contains `from` is not
  // replaced again. `from` must not be empty, or the loop would never end.
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

std::string biography_block(const PlanToRender& plan) {
  std::string block = cat("简介：", plan.logline, "\n\n人物小传：\n");
  for (const auto& person : plan.people) {
    // The person's plain name stands in when the first biography text is blank.
    const std::string_view full = text::trim_white(person.biography.texts[0]);
    block += full.empty() ? std::string_view(person.name) : full;
    block += '\n';
    const auto lines = biography_section_lines(person.biography, plan.layout);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i > 0) block += '\n';
      block += lines[i];
    }
    // Closes the last section line; the line feed after it then leaves a blank line between
    // people, whether or not they have sections.
    if (!lines.empty()) block += '\n';
    block += '\n';
  }
  return block;
}

std::string_view draft_episode_prefix(Format format) {
  return format == Format::Fountain ? "# " : format == Format::Markdown ? "## " : "";
}

// Indexed by the value of BiographySection in biography_section_lines, so the order here must
// follow that enum.
constexpr std::string_view kSectionNames[] = {"外在", "内在", "行动", "变化"};

}  // namespace

std::string screenplay_title_line(Format format, std::string_view title) {
  const std::string folded = fold(title);
  switch (format) {
    case Format::Fountain:
      return cat("Title: ", folded, "\n\n");
    case Format::Txt:
      return cat(folded, "\n\n");
    case Format::Markdown:
      return cat("# ", folded, "\n\n");
  }
  // Reached only for a value outside the enumerators; the switch has no default.
  return folded;
}

std::string marker_display_text(std::string_view line) {
  const auto marker = script::parse_marker_line(line);
  if (!marker) return std::string(line);
  if (marker->label == "画面") return cat("【视频画面】", marker->text);
  // 闪出 takes the full-width brackets when it has no text or when the line itself opened with 【;
  // otherwise it falls through to the general form, such as "[闪出]：" and its text.
  if (marker->label == "闪出" && (text::is_blank(marker->text) || line.starts_with("【")))
    return cat("【闪出】", marker->text);
  return cat("[", marker->label, "]：", marker->text);
}

void render_screenplay(std::string& out, Format format, const std::vector<script::Scene>& scenes,
                       std::uint64_t episode, const NamesById& names, bool deeper_headings,
                       bool numbered_cast) {
  // Room is asked for on top of what `out` already holds, since a draft appends many episodes to
  // the same string.
  make_room(out, out.size() + size_hint(scenes));
  std::uint64_t number = 0;
  for (const auto& scene : scenes) {
    // The same rule as in the line-based renderers: the opening of an unheaded scene is left out
    // and takes no number, but its blocks are still written.
    if (!(scene.id.starts_with("unheaded") && scene.heading.empty())) {
      write_scene_opening(out, format, scene, episode, ++number, names, deeper_headings,
                          numbered_cast);
    }
    for (const auto& block : scene.blocks) write_block(out, format, block.type, block.text);
  }
}

std::string render_episode_screenplay(Format format, std::string_view title,
                                      const std::vector<script::Scene>& scenes,
                                      std::uint64_t episode, const NamesById& names) {
  std::string out = screenplay_title_line(format, title);
  // A single episode has no episode heading, so its scenes sit directly below the title at the
  // second Markdown level.
  render_screenplay(out, format, scenes, episode, names, false, true);
  return out;
}

std::vector<std::string> biography_section_lines(const lore::Biography& biography,
                                                 const lore::BiographyLayout& layout) {
  const auto items = lore::effective_biography_items(layout);
  std::vector<std::string> lines;
  // The outer loop fixes the order of the sections, while entries within a section keep the order
  // of the layout's items.
  for (auto section : {lore::BiographySection::External, lore::BiographySection::Internal,
                       lore::BiographySection::Action, lore::BiographySection::Change}) {
    std::string entries;
    for (const auto& item : items) {
      if (item.section != section || item.key == "fullName" ||
          std::ranges::find(layout.hidden, item.key) != layout.hidden.end())
        continue;
      const std::string_view value = text::trim_white(lore::biography_field(biography, item.key));
      if (value.empty()) continue;
      if (!entries.empty()) entries += "；";
      put(entries, item.label, " ", value);
    }
    // A section whose entries are all blank or left out gives no line, so the result may be
    // shorter than four lines or empty.
    if (!entries.empty())
      lines.push_back(cat(kSectionNames[static_cast<int>(section)], "：", entries));
  }
  return lines;
}

std::string draft_episode_heading(std::uint64_t episode, std::string_view title) {
  const std::string folded = fold(title);
  const std::string arabic = cat("第", std::to_string(episode), "集");
  const std::string chinese = cat("第", script::chinese_numeral(episode), "集");
  // A title that already carries the right number in either script is kept as written: for episode
  // 3, both "第3集 · 雨夜" and "第三集" come back unchanged.
  for (const auto& label : {arabic, chinese})
    if (folded == label || folded.starts_with(label + " · ")) return folded;
  // Any other ordinal that can be stripped is replaced by the real episode number, so the heading
  // follows the episode's place and not its old title. If nothing is left, the number stands
  // alone.
  const std::string rest = script::strip_ordinal_prefix(folded, "集").value_or(folded);
  return rest.empty() ? arabic : cat(arabic, " · ", rest);
}

std::string draft_screenplay_head(Format format, std::string_view title, const PlanToRender* plan) {
  std::string out = screenplay_title_line(format, title);
  if (plan) {
    std::string block = biography_block(*plan);
    if (format == Format::Fountain) {
      replace_all(block, "*/", "* /");
      put(out, "/* ", block, " */\n\n");
    } else {
      out += block;
    }
  }
  return out;
}

void append_draft_episode(std::string& out, Format format, std::uint64_t episode,
                          std::string_view title, const std::vector<script::Scene>& scenes,
                          const NamesById& names) {
  put(out, draft_episode_prefix(format), draft_episode_heading(episode, title), "\n\n");
  render_screenplay(out, format, scenes, episode, names, true, true);
}

void append_draft_episode_stored(std::string& out, Format format, std::uint64_t episode,
                                 std::string_view title, std::string_view text,
                                 std::optional<std::string_view> stored, const NamesById& names) {
  put(out, draft_episode_prefix(format), draft_episode_heading(episode, title), "\n\n");
  // One list per thread, kept from episode to episode.
  thread_local std::vector<script::LineKind> kinds;
  // Clearing keeps the capacity, so later episodes on this thread seldom allocate. It also removes
  // what a failed lean read may have left behind.
  kinds.clear();
  // An episode without stored records takes the lean path with no kinds, so each of its lines is
  // written as action.
  if (auto lean = stored ? script::read_stored_headings(*stored, &kinds) : script::StoredHeadings{})
    return render_stored_lines(out, format, text, kinds, *lean, episode, names, true, true);
  // Reached only when stored records exist but the lean read refuses them. Records that do not
  // parse at all count as none, and sync_script_lines then works from the text alone.
  auto lines = script::parse_script_lines(*stored);
  render_screenplay_lines(out, format, text,
                          script::sync_script_lines(
                              text, lines ? std::move(*lines) : std::vector<script::ScriptLine>{}),
                          episode, names, true, true);
}

std::string render_draft_screenplay(Format format, std::string_view title,
                                    const std::vector<EpisodeToRender>& episodes,
                                    const NamesById& names, const PlanToRender* plan) {
  std::string out = draft_screenplay_head(format, title, plan);
  std::size_t hint = out.size();
  for (const auto& episode : episodes)
    hint += episode.title.size() + 16 + size_hint(episode.scenes);
  // Reserved once for the whole draft, so that the episodes' own calls to make_room seldom have to
  // move the text.
  reserve_fresh(out, hint);
  // Episodes are numbered by their place in the list, starting from 1.
  for (std::size_t i = 0; i < episodes.size(); ++i)
    append_draft_episode(out, format, i + 1, episodes[i].title, episodes[i].scenes, names);
  return out;
}

}  // namespace quillstead::screenplay
