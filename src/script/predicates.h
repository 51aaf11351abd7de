// Small tests and builders of screenplay lines that the tidying of
// generated scenes and the quality rules share.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "script/speech.h"
#include "script/text_helpers.h"

namespace quillstead::script {

enum class FlashPicture { Flashback, Imagined };

// Pushes or pops the pictures that the line's marker opens or closes; the
// message of a marker that closes nothing.
std::optional<std::string> track_flash_marker(std::vector<FlashPicture>& stack,
                                              std::string_view line);

// A number followed by a time unit (三天后, 过了3个月), or 一路上.
bool has_time_jump(std::string_view text);
// has_time_jump fed the characters of a text one by one, for a caller that
// walks them anyway.
class TimeJumpScan {
 public:
  TimeJumpScan();
  // `c`: the character decoded at `here`, every one in order. Most are
  // neither a numeral nor 一 after no numeral, and change nothing.
  void step(std::string_view text, std::size_t here, char32_t c) {
    if (!unit_ && (after_numeral_ || c == U'一' || numerals_->has(c))) read(text, here, c);
  }
  bool unit() const { return unit_; }  // a number and a unit seen: nothing more to find
  bool found() const { return unit_ || along_the_way_; }

 private:
  void read(std::string_view text, std::size_t here, char32_t c);
  const CharList* numerals_;
  const CharList* one_char_units_;
  bool after_numeral_ = false;
  bool along_the_way_ = false;
  bool unit_ = false;
};
bool is_camera_or_time_line(std::string_view text);
bool starts_with_stage_action(std::string_view text);
// Whether one of the lines breaks a run of `subject`: a camera or time
// word, speech told in it, or one of the other names (empty ones skipped).
bool lines_interrupt_subject(std::span<const std::string_view> lines,
                             std::span<const std::string> names, std::string_view subject);
// One of the 44 openings of a picture sentence that leave out who acts
// (伸手, 转身, 点了点头…); the stage actions are these and six more.
bool starts_with_action_opening(std::string_view text);

bool contains_any_char(std::string_view text, std::string_view set);
bool starts_with_any_char(std::string_view text, std::string_view set);
bool ends_with_any_char(std::string_view text, std::string_view set);

// The parts outside brackets, joined.
std::string spoken_text(const std::vector<SpeechPart>& parts);

// 名：话, or 名（旁注VO）：话 with a remark or a voice mark.
std::string compose_speech_line(std::string_view name, std::string_view parenthetical,
                                const std::optional<std::string>& voice, std::string_view text);

}  // namespace quillstead::script
