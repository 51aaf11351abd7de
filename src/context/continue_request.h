// What a continuation request tells the prompt builder: the chapter and the
// text the editor sees, the cursor, the frame being written and how, and the
// world era chosen on the page.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillstead::context {

enum class FrameScope { Full, Partial };

struct ContinueRequest {
  std::int64_t chapter_id = 0;
  std::string base_text;            // the chapter as the editor sees it
  std::uint64_t insert_offset = 0;  // UTF-16 units of base_text
  std::string frame_id;
  std::string title;  // of a frame that has no stage yet
  std::string note;   // the author's note of the frame
  FrameScope scope = FrameScope::Partial;
  bool rewrite = false;
  bool skip_replay = false;
  bool only_selected = false;
  std::optional<std::string> continuation;  // already written by an interrupted run
  std::vector<std::string> completed;       // slot keys the author marked done
  std::optional<std::string> occurrence_id;
  std::optional<std::string> slot_id;
  std::int64_t target_chars = 0;
  std::optional<std::int64_t> append_chars;
  std::optional<std::string> era_id;
  std::optional<std::int64_t> world_revision;
  std::optional<std::string> world_stamp;
};

// The name the pages and commands know the request by.
using FrameRequest = ContinueRequest;

}  // namespace quillstead::context
