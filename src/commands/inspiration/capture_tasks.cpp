/*
 * Turns the clipboard or a dragged screen region into one stored item, and puts items or plain
 * text back onto the clipboard. Both captures check the module switch, look up the open book and
 * the window in front, gather the content, and then take the store to insert it. Slow desktop work
 * stays outside the store, and the change is announced after the insert has succeeded. Failures
 * come back as a notice with its failure flag set instead of being thrown away.
 */
#include "commands/inspiration/capture_tasks.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "commands/inspiration/inspiration_access.h"
#include "inspiration/capture.h"
#include "inspiration/image.h"
#include "inspiration/items.h"
#include "prefs/prefs.h"

namespace quillstead::commands {

using namespace inspiration;
using platform::CaptureServices;

namespace {

// At four bytes a pixel this bounds a screenshot's pixel data to 400,000,000 bytes. A 3840 x 2160
// desktop has 8,294,400 pixels and is far below it.
inline constexpr std::uint64_t kMaxDesktopPixels = 100'000'000;

CaptureNotice failed(const InspirationError& e) {
  return CaptureNotice{std::nullopt, e.text(), true};
}

// The lookup takes the inspiration store itself to record the book, so it has to run before a
// caller takes the store. Without a book the capture goes on and passes no uid.
std::optional<std::string> current_book_uid(platform::Shell& shell) {
  auto book = inspiration_current_book(shell);
  if (!book) return std::nullopt;
  return book->uid;
}

// The program itself, or nothing readable, in front: the owner of what is
// captured names its source better.
bool is_own_window(const platform::DesktopWindow& window, const DetectedSource& source) {
  return source.exe.empty() || window.pid == static_cast<std::int64_t>(getpid());
}

// Reads the clipboard and decides which program to name as its source. `chosen` is written once
// the block list has been passed; on an earlier error it keeps the caller's value.
Result<ClipboardContent> read_clipboard(CaptureServices& desktop,
                                        const std::vector<std::string>& blocked,
                                        const platform::DesktopWindow& front,
                                        CaptureSource& chosen) {
  auto reading = desktop.read_clipboard();
  if (!reading) return std::unexpected(capture_error(reading.error()));
  DetectedSource fg = detect_capture_source(front);
  DetectedSource owner = detect_capture_source((*reading)->owner());
  // Either program is enough to refuse: the one in front or the one that owns the clipboard. The
  // check comes before the content is taken out of the reading.
  if (is_blocked_app(blocked, fg.exe) || is_blocked_app(blocked, owner.exe))
    return std::unexpected(InspirationError::message("该程序在剪贴板不收录名单中。"));
  chosen = is_own_window(front, fg) ? owner.source : fg.source;
  return read_clipboard_content(**reading);
}

Result<std::string> read_whole_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(InspirationError::io(std::strerror(errno)));
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Reaching the end of the file is normal here; bad() singles out a real read error, so a partly
  // read file is not returned as whole.
  if (in.bad()) return std::unexpected(InspirationError::io(std::strerror(errno)));
  return bytes;
}

// The rectangle of the screenshot, its rows from the top, fully opaque.
Bitmap crop(const platform::Screenshot& shot, const platform::Region& r) {
  // The region must lie inside the shot, since the offsets are not checked here;
  // std::string::append throws when a row starts past the end of the pixels.
  Bitmap out{r.width, r.height, {}};
  out.rgba.reserve(std::size_t(r.width) * r.height * 4);
  for (std::uint32_t y = 0; y < r.height; ++y) {
    // Byte offset of the row's first pixel. In a shot 1920 wide, a region at x 10, y 5 starts at
    // (5 * 1920 + 10) * 4 = 38440. The cast makes the multiplication run in size_t.
    std::size_t at = (std::size_t(r.y + y) * shot.width + r.x) * 4;
    out.rgba.append(shot.rgba, at, std::size_t(r.width) * 4);
  }
  // The fourth byte of each pixel is its alpha: offsets 3, 7, 11 and so on.
  for (std::size_t i = 3; i < out.rgba.size(); i += 4) out.rgba[i] = static_cast<char>(0xFF);
  return out;
}

// Files the PNG without a name and with the image-required flag set, so it has to be accepted as a
// picture.
Result<std::int64_t> store_screenshot_item(InspirationState& state, std::string_view png,
                                           const CaptureSource& source,
                                           const std::optional<std::string>& book) {
  return with_inspiration_store(state, [&](InspirationStore& store) {
    return insert_file_item(store, png, "", true, source, book);
  });
}

}  // namespace

json::OrderedJson notice_json(const CaptureNotice& notice) {
  json::OrderedJson out = json::OrderedJson::object();
  out["id"] = notice.id ? json::OrderedJson(*notice.id) : json::OrderedJson(nullptr);
  out["text"] = notice.text;
  out["failure"] = notice.failure;
  return out;
}

CaptureNotice capture_clipboard(platform::Shell& shell) {
  if (auto on = ensure_inspiration_enabled(shell); !on) return failed(on.error());
  auto prefs = prefs::load_prefs(shell.folders().config);
  auto book = current_book_uid(shell);
  CaptureServices& desktop = shell.capture();
  platform::DesktopWindow front = desktop.foreground();
  CaptureSource source;
  // The clipboard is read whole before the store is taken.
  auto content = read_clipboard(desktop, prefs.inspiration.blocked_apps, front, source);
  if (!content) return failed(content.error());
  // detect_capture_source named the program; the address comes from the clipboard content itself
  // and is added once that has been read.
  source.url = content->url;
  auto id = with_inspiration_store(inspiration_state(shell), [&](InspirationStore& store) {
    return content->image ? insert_file_item(store, content->bytes, "", true, source, book)
                          : insert_text_item(store, content->bytes, false, source, book);
  });
  if (!id) return failed(id.error());
  emit_inspiration_changed(shell);
  return CaptureNotice{*id, "已收录", false};
}

std::optional<CaptureNotice> capture_screen_region(platform::Shell& shell) {
  if (auto on = ensure_inspiration_enabled(shell); !on) return failed(on.error());
  auto book = current_book_uid(shell);
  CaptureServices& desktop = shell.capture();
  // Taken before the selection starts, so the item names the program that was in front when the
  // capture began.
  CaptureSource source = detect_capture_source(desktop.foreground()).source;
  auto shot = desktop.screenshot();
  if (!shot) return failed(capture_error(shot.error()));
  // One factor is widened to 64 bits before multiplying, so a huge desktop cannot wrap round to a
  // small number and pass the limit.
  if (shot->width < 1 || shot->height < 1 ||
      std::uint64_t(shot->width) * shot->height > kMaxDesktopPixels)
    return failed(InspirationError::message("当前桌面的截图范围太大或无效。"));
  auto region = desktop.select_region(*shot);
  if (!region) return failed(capture_error(region.error()));
  // An empty region inside a successful result means the selection was cancelled, which gives no
  // notice at all.
  if (!*region) return std::nullopt;
  Bitmap picture = crop(*shot, **region);
  // The region has been copied out, so the full screenshot is given up before encoding. clear()
  // alone would keep the capacity.
  shot->rgba.clear();
  shot->rgba.shrink_to_fit();
  // The author may have switched the library off while selecting.
  auto prefs = prefs::load_prefs(shell.folders().config);
  if (!prefs.module_on("inspiration")) return std::nullopt;
  auto png = encode_png(picture);
  if (!png) return failed(InspirationError::image(png.error()));
  auto id = store_screenshot_item(inspiration_state(shell), *png, source, book);
  if (!id) return failed(id.error());
  emit_inspiration_changed(shell);
  // The item is already stored and announced at this point. A failed copy therefore gives a notice
  // that is marked as a failure yet carries the new item's id.
  if (prefs.inspiration.copy_screenshot) {
    if (auto copied = copy_image_to_clipboard(desktop, *png); !copied)
      return CaptureNotice{*id, "图已存，未复制。" + copied.error().text(), true};
  }
  return CaptureNotice{*id, "已收录", false};
}

std::optional<CaptureNotice> run_capture(platform::Shell& shell, const std::string& kind) {
  if (kind == "clipboard") return capture_clipboard(shell);
  if (kind == "screen") return capture_screen_region(shell);
  return CaptureNotice{std::nullopt, "未知的收录方式：" + kind, true};
}

lib::CommandResult inspiration_copy(lib::CommandContext& ctx) {
  auto id = json::required_arg<std::int64_t>(ctx.args, ctx.name, "id");
  if (!id) return lib::fail_text(id.error());
  if (auto on = ensure_inspiration_enabled(ctx.shell); !on)
    return lib::fail_text(on.error().text());
  auto item = with_inspiration_store(inspiration_state(ctx.shell), [&](InspirationStore& store) {
    return load_inspiration_item(store, *id);
  });
  if (!item) return lib::fail_text(item.error().text());
  // The lock is released before the file and the clipboard are touched.
  Result<void> copied;
  // An item with an image path is copied as a picture and its body is left out; other items are
  // copied as text.
  if (item->image_path) {
    auto bytes = read_whole_file(*item->image_path);
    copied = bytes ? copy_image_to_clipboard(ctx.shell.capture(), *bytes)
                   : Result<void>(std::unexpected(bytes.error()));
  } else {
    copied = copy_text_to_clipboard(ctx.shell.capture(), item->body);
  }
  if (!copied) return lib::fail_text(copied.error().text());
  return nullptr;
}

// Does not ask for the module switch, so it works with the inspiration module turned off.
lib::CommandResult copy_text(lib::CommandContext& ctx) {
  // Long enough for every prompt of an episode at once.
  constexpr std::size_t kMaxCopiedBytes = 4u << 20;
  auto text = json::required_arg<std::string>(ctx.args, ctx.name, "text");
  if (!text) return lib::fail_text(text.error());
  // The limit is 4 * 1,048,576 = 4,194,304 bytes, and a text of exactly that size passes. It
  // counts bytes, not characters: at three UTF-8 bytes each, about 1.39 million Chinese characters
  // fit.
  if (text->size() > kMaxCopiedBytes) return lib::fail_text("要复制的文字太长");
  if (auto copied = copy_text_to_clipboard(ctx.shell.capture(), *text); !copied)
    return lib::fail_text(copied.error().text());
  return nullptr;
}

}  // namespace quillstead::commands
