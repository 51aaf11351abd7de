// What the desktop gives the library: the source of a capture, the
// clipboard's content as an item (text, or else a picture as PNG, with the
// page address a browser puts beside it), and writing items back onto the
// clipboard.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "inspiration/intake.h"
#include "platform/capture.h"

namespace quillstead::inspiration {

// The source of a window, and its executable's file name (not stored with
// items; the capture compares it with the blocked programs).
struct DetectedSource {
  CaptureSource source;
  std::string exe;
};

DetectedSource detect_capture_source(const platform::DesktopWindow& window);

// An entry of `blocked` names `exe`: trimmed, ignoring the case of ASCII
// letters and a trailing ".exe" on either side; an entry with a folder in it
// never matches.
bool is_blocked_app(const std::vector<std::string>& blocked, std::string_view exe);

// The clipboard's content for an item: a text, or the bytes of a PNG file.
struct ClipboardContent {
  bool image = false;
  std::string bytes;
  std::string url;
};

// Clipboard targets the reader knows by name.
inline constexpr std::string_view kPasswordHintTarget = "x-kde-passwordManagerHint";
inline constexpr std::string_view kPngTarget = "image/png";
inline constexpr std::string_view kUtf8Targets[] = {"UTF8_STRING", "text/plain;charset=utf-8",
                                                    "text/plain;charset=UTF-8"};
inline constexpr std::string_view kSourceAddressTargets[] = {"chromium/x-source-url",
                                                             "text/x-moz-url-priv"};
inline constexpr std::size_t kMaxClipboardTextBytes = 4'194'304;
inline constexpr std::size_t kMaxSourceAddressBytes = 4'096;
// Beyond the intake's limit, so that the intake refuses it in its words.
inline constexpr std::size_t kMaxClipboardPngBytes = kMaxFileBytes + 1;
inline constexpr std::size_t kMaxClipboardImageBytes = 128u << 20;

// Text first, then "image/png", then any other picture converted to PNG.
Result<ClipboardContent> read_clipboard_content(platform::ClipboardReading& reading);

// The author's text for a failure of the desktop.
InspirationError capture_error(const platform::CaptureFailure& failure);

Result<void> write_clipboard(platform::CaptureServices& desktop,
                             std::vector<platform::ClipboardTarget> targets);
// The text as UTF-8, unchanged.
Result<void> copy_text_to_clipboard(platform::CaptureServices& desktop, std::string_view text);
// A picture in any format the library reads, as PNG: its own bytes when it
// is one, else encoded anew.
Result<void> copy_image_to_clipboard(platform::CaptureServices& desktop, std::string_view bytes);

}  // namespace quillstead::inspiration
