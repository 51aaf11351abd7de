// The model's answer for one scene: a JSON object with a heading, the cast
// and the script blocks, read against a fixed grammar and rendered as the
// scene's screenplay lines. Every broken rule ends the reading with one fixed
// Chinese message, which goes back to the model when the scene is asked
// again.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <vector>

#include "script/outline_check.h"
#include "script/scene_blocks.h"
#include "script/scene_people.h"

namespace quillstead::script {

// A reply that is not one JSON value, or one that breaks the grammar.
struct ReplyError {
  enum class Kind { BadJson, Invalid };
  Kind kind = Kind::BadJson;
  std::string message;  // Invalid only
  friend bool operator==(const ReplyError&, const ReplyError&) = default;
};

// A failure of the JSON decoder: a data error (a member missing, twice or of
// the wrong type, an unknown variant, a wrong array length) or any other.
struct DecodeError {
  bool data = false;
};

// Data errors are Invalid "返回字段缺失或类型不符", all others BadJson; the
// decoder's own text is dropped.
ReplyError reply_field_error(DecodeError error);

struct ReplyHeading {
  std::string int_ext;
  std::string location;
  std::string time_of_day;
  friend bool operator==(const ReplyHeading&, const ReplyHeading&) = default;
};

// One body line of a scene as the scene groups its lines.
using SceneUnit = Block;

struct WrittenScene {
  ReplyHeading heading;           // as received, not trimmed
  std::vector<std::string> cast;  // the string elements of `cast`
  std::vector<SceneUnit> units;
};

std::expected<WrittenScene, ReplyError> parse_script_reply(
    std::string_view answer, const std::vector<SourceParagraph>& paragraphs,
    const std::vector<ScenePerson>& people);

}  // namespace quillstead::script
