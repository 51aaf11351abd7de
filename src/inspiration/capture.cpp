/*
 * Turns what the desktop reports into material for the library, and puts library material back on
 * the clipboard. A window yields a display name and an executable name; the latter is what the
 * blocked list is compared with. A clipboard reading goes through one fixed order: password hint,
 * page address, text, PNG, then other pictures converted to PNG, and the first usable content ends
 * it. Failures of the desktop become library errors in capture_error, for reading and writing
 * alike. No state is kept between calls.
 */
#include "inspiration/capture.h"

#include <array>
#include <utility>

#include "inspiration/image.h"
#include "text/utf8.h"

namespace quillstead::inspiration {

namespace {

using text::lossy_utf8;

using platform::CaptureFault;

// Display names of the programs people capture from most, by the file name
// of their executable on Linux, in lower case.
constexpr std::array<std::pair<std::string_view, std::string_view>, 20> kKnownPrograms{{
    {"gedit", "记事本"},
    {"gnome-text-editor", "记事本"},
    {"mousepad", "记事本"},
    {"nautilus", "文件资源管理器"},
    {"dolphin", "文件资源管理器"},
    {"thunar", "文件资源管理器"},
    {"wechat", "微信"},
    {"weixin", "微信"},
    {"chrome", "Chrome"},
    {"google-chrome", "Chrome"},
    {"chromium", "Chrome"},
    {"chromium-browser", "Chrome"},
    {"firefox", "Firefox"},
    {"firefox-esr", "Firefox"},
    {"firefox-bin", "Firefox"},
    {"msedge", "Edge"},
    {"microsoft-edge", "Edge"},
    {"quillstead", "砚川"},
    {"quillstead-host", "砚川"},
    {"quillstead.exe", "砚川"},
}};

// Changes A to Z only, whatever the locale, so the other bytes of a UTF-8 name pass through
// untouched.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string without_exe(std::string_view s) {
  // Lower case comes first, so that one suffix test also covers "WeChat.EXE", which becomes
  // "wechat".
  std::string lower = ascii_lower(s);
  if (lower.ends_with(".exe")) lower.resize(lower.size() - 4);
  return lower;
}

// Titles are kept as long as the desktop the library comes from reads them.
constexpr std::size_t kMaxTitleUnits = 511;

// The characters of `text` that fit in `units` UTF-16 units.
std::string first_utf16_units(std::string text, std::size_t units) {
  std::size_t pos = 0, used = 0;
  while (pos < text.size()) {
    std::size_t at = pos;
    // Counts a whole character before testing the limit, so a surrogate pair is never split. With
    // a limit of 3, "ab" and an emoji count 1, 2 and 4; the text is cut back to where the emoji
    // began, leaving "ab".
    used += text::utf16_units(text::decode_utf8(text, pos));
    if (used > units) {
      text.resize(at);
      break;
    }
  }
  return text;
}

// UTF-16 in host order up to a zero unit, unpaired surrogates replaced.
std::string utf16_text(std::string_view bytes) {
  std::string out;
  // An odd last byte is half a unit and is dropped by the division.
  std::size_t units = bytes.size() / 2;
  auto unit = [&](std::size_t i) {
    return static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                 static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
  };
  for (std::size_t i = 0; i < units; ++i) {
    char16_t u = unit(i);
    if (u == 0) break;
    char32_t cp = u;
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units && unit(i + 1) >= 0xDC00 &&
        unit(i + 1) <= 0xDFFF) {
      // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step of i
      // below skips the second half, which would otherwise be read again as an unpaired surrogate.
      cp = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(unit(i + 1)) - 0xDC00);
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      cp = 0xFFFD;
    }
    text::append_utf8(out, cp);
  }
  return out;
}

// The address a browser names beside what it copied: its first line, when
// that is a web address. Firefox writes UTF-16, Chromium UTF-8.
std::string source_address(std::string_view bytes) {
  // An address begins with an ASCII letter, whose second byte in little-endian UTF-16 is zero; in
  // UTF-8 that byte is the next letter.
  bool wide = bytes.size() >= 2 && bytes[1] == '\0';
  std::string text = wide ? utf16_text(bytes) : lossy_utf8(bytes.substr(0, bytes.find('\0')));
  std::string_view line = text;
  line = text::trim_white(line.substr(0, line.find('\n')));
  return is_link(line) ? std::string(line) : std::string();
}

bool offered(const platform::ClipboardReading& reading, std::string_view target) {
  for (auto& t : reading.targets())
    if (t == target) return true;
  return false;
}

// Two levels of answer: an error ends the whole reading, while an empty optional means this target
// gave nothing and the caller goes on to its next choice.
Result<std::optional<std::string>> fetch(platform::ClipboardReading& reading,
                                         std::string_view target, std::size_t limit) {
  auto got = reading.fetch(std::string(target), limit);
  if (!got) return std::unexpected(capture_error(got.error()));
  return std::move(*got);
}

// A picture of another format, as PNG; none when the bytes are no picture
// the library reads.
Result<std::optional<std::string>> as_png(std::string_view bytes) {
  auto format = detect_image_format(bytes);
  if (!format) return std::optional<std::string>();
  // The size is read from the file before decoding, so a picture with too many pixels is refused
  // without its bitmap being built.
  auto size = read_image_size(*format, bytes);
  if (!size) return std::unexpected(InspirationError::message("无法读取剪贴板图片。"));
  if (size->width == 0 || size->height == 0)
    return std::unexpected(InspirationError::message("剪贴板图片尺寸无效。"));
  // Multiplied in 64 bits: 65536 by 65536 is 4294967296, which would wrap to 0 in 32 bits and pass
  // the limit.
  if (std::uint64_t(size->width) * size->height > kMaxPixels)
    return std::unexpected(InspirationError::message("剪贴板图片尺寸太大，无法收录。"));
  auto bitmap = decode_image(*format, bytes);
  if (!bitmap) return std::unexpected(InspirationError::message("无法读取剪贴板图片。"));
  auto png = encode_png(*bitmap);
  if (!png) return std::unexpected(InspirationError::image(png.error()));
  return std::optional<std::string>(std::move(*png));
}

}  // namespace

DetectedSource detect_capture_source(const platform::DesktopWindow& window) {
  DetectedSource out;
  out.source.title = first_utf16_units(lossy_utf8(window.title), kMaxTitleUnits);
  std::string_view path = window.exe_path;
  // A program replaced while it runs keeps the old file's name.
  if (path.ends_with(" (deleted)")) path.remove_suffix(10);
  // "/usr/bin/firefox (deleted)" has lost its suffix by now and gives the exe "firefox", shown as
  // "Firefox". A program not in the table is shown under its file name, and an empty path leaves
  // both names empty.
  auto slash = path.find_last_of('/');
  out.exe = lossy_utf8(slash == std::string_view::npos ? path : path.substr(slash + 1));
  out.source.app = out.exe;
  std::string lower = ascii_lower(out.exe);
  for (auto& [exe, name] : kKnownPrograms)
    if (exe == lower) out.source.app = std::string(name);
  return out;
}

bool is_blocked_app(const std::vector<std::string>& blocked, std::string_view exe) {
  // A window whose program is unknown matches no entry.
  if (exe.empty()) return false;
  std::string wanted = without_exe(exe);
  for (auto& entry : blocked) {
    std::string_view name = text::trim_white(entry);
    if (name.empty() || name.find_first_of("/\\") != std::string_view::npos) continue;
    if (without_exe(name) == wanted) return true;
  }
  return false;
}

InspirationError capture_error(const platform::CaptureFailure& failure) {
  switch (failure.fault) {
    case CaptureFault::Busy:
      return InspirationError::message("剪贴板正被占用，请再试一次。");
    case CaptureFault::SelectorUnusable:
      return InspirationError::message("无法打开区域截图窗口。");
    case CaptureFault::PixelsUnreadable:
      return InspirationError::message("无法读取当前桌面的像素。");
    case CaptureFault::System:
      break;
  }
  // The one fault without a fixed text carries the desktop's own detail.
  return InspirationError::io(failure.detail);
}

Result<ClipboardContent> read_clipboard_content(platform::ClipboardReading& reading) {
  ClipboardContent out;
  // Asked before any content is fetched: a reading marked "secret" ends here, and so does one
  // whose offered hint fails to arrive.
  if (offered(reading, kPasswordHintTarget)) {
    auto hint = fetch(reading, kPasswordHintTarget, 64);
    if (!hint) return std::unexpected(hint.error());
    if (*hint && text::trim_white(**hint) == "secret")
      return std::unexpected(InspirationError::message("来源程序已限制这份剪贴板内容。"));
  }
  for (auto target : kSourceAddressTargets) {
    if (!offered(reading, target)) continue;
    auto bytes = fetch(reading, target, kMaxSourceAddressBytes);
    if (!bytes) return std::unexpected(bytes.error());
    // Anything but a web address leaves the url empty, and the next target is tried. The url stays
    // with the content whether that turns out to be text or a picture.
    if (*bytes) out.url = source_address(**bytes);
    if (!out.url.empty()) break;
  }
  for (auto target : kUtf8Targets) {
    if (!offered(reading, target)) continue;
    auto bytes = fetch(reading, target, kMaxClipboardTextBytes);
    if (!bytes) return std::unexpected(bytes.error());
    if (!*bytes) continue;
    std::string_view read = **bytes;
    std::string text = lossy_utf8(read.substr(0, read.find('\0')));
    // Blank text does not end the reading: the remaining text targets are skipped and the pictures
    // get their turn.
    if (text::is_blank(text)) break;
    out.bytes = std::move(text);
    return out;
  }
  out.image = true;
  if (offered(reading, kPngTarget)) {
    // These bytes are handed on as they came, without the decoding that as_png does for other
    // formats.
    auto bytes = fetch(reading, kPngTarget, kMaxClipboardPngBytes);
    if (!bytes) return std::unexpected(bytes.error());
    if (*bytes) {
      out.bytes = std::move(**bytes);
      return out;
    }
  }
  bool unreadable = false;
  for (auto& target : reading.targets()) {
    if (!target.starts_with("image/") || target == kPngTarget) continue;
    // One byte beyond the limit is asked for, so that a picture over it can be told from one that
    // fits exactly.
    auto bytes = fetch(reading, target, kMaxClipboardImageBytes + 1);
    if (!bytes) return std::unexpected(bytes.error());
    if (!*bytes) continue;
    if ((*bytes)->size() > kMaxClipboardImageBytes)
      return std::unexpected(InspirationError::message("剪贴板图片尺寸太大，无法收录。"));
    auto png = as_png(**bytes);
    if (!png) return std::unexpected(png.error());
    if (!*png) {
      // Remembered rather than reported, since a later target may still be readable. It only
      // selects the final message: a picture was there but could not be read, or nothing usable
      // was offered.
      unreadable = true;
      continue;
    }
    out.bytes = std::move(**png);
    return out;
  }
  if (unreadable) return std::unexpected(InspirationError::message("无法读取剪贴板图片。"));
  return std::unexpected(InspirationError::message("剪贴板里没有可以收录的文字或图片。"));
}

Result<void> write_clipboard(platform::CaptureServices& desktop,
                             std::vector<platform::ClipboardTarget> targets) {
  std::erase_if(targets, [](const platform::ClipboardTarget& t) { return t.first.empty(); });
  if (auto r = desktop.write_clipboard(std::move(targets)); !r)
    return std::unexpected(capture_error(r.error()));
  return {};
}

Result<void> copy_text_to_clipboard(platform::CaptureServices& desktop, std::string_view text) {
  std::vector<platform::ClipboardTarget> targets;
  // The same text goes out under the older X11 name and the MIME name, because programs differ in
  // which one they ask for.
  for (auto target : {kUtf8Targets[0], kUtf8Targets[1]})
    targets.emplace_back(std::string(target), std::string(text));
  return write_clipboard(desktop, std::move(targets));
}

Result<void> copy_image_to_clipboard(platform::CaptureServices& desktop, std::string_view bytes) {
  auto format = detect_image_format(bytes);
  if (!format) return std::unexpected(InspirationError::image("无法识别的图片格式"));
  // A PNG is decoded too, although its bitmap is not used: a damaged file then fails here instead
  // of reaching the clipboard.
  auto bitmap = decode_image(*format, bytes);
  if (!bitmap) return std::unexpected(InspirationError::image(bitmap.error()));
  std::string png;
  if (*format == ImageFormat::Png) {
    png = std::string(bytes);
  } else {
    auto encoded = encode_png(*bitmap);
    if (!encoded) return std::unexpected(InspirationError::image(encoded.error()));
    png = std::move(*encoded);
  }
  std::vector<platform::ClipboardTarget> targets;
  targets.emplace_back(std::string(kPngTarget), std::move(png));
  return write_clipboard(desktop, std::move(targets));
}

}  // namespace quillstead::inspiration
