// The captures from the desktop: the clipboard and a region of the screen,
// each filed as one item through the intake and reported as a notice, and
// the commands that copy an item or a text onto the clipboard.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "lib/dispatch.h"

namespace quillstead::commands {

// What a capture tells the author: the new item (none on a failure), the
// text, and whether it failed.
struct CaptureNotice {
  std::optional<std::int64_t> id;
  std::string text;
  bool failure = false;
};

json::OrderedJson notice_json(const CaptureNotice& notice);

// The clipboard as it is now, filed; on a thread of the blocking pool.
CaptureNotice capture_clipboard(platform::Shell& shell);

// A region the author drags out over the frozen screen, filed; none when
// the author cancels. Blocks its thread while the author selects.
std::optional<CaptureNotice> capture_screen_region(platform::Shell& shell);

// The capture of `kind` ("clipboard" or "screen"); anything else fails.
std::optional<CaptureNotice> run_capture(platform::Shell& shell, const std::string& kind);

lib::CommandResult inspiration_copy(lib::CommandContext& ctx);

// A text of the main window (a prompt, say) onto the desktop's clipboard.
lib::CommandResult copy_text(lib::CommandContext& ctx);

}  // namespace quillstead::commands
