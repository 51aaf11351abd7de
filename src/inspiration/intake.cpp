/*
 * Takes captured text or file bytes into the library: each insert function checks its input, adds
 * one row to the items table and returns its id. Files go to disk before their row is written,
 * under a name made from the SHA-256 of their bytes, so the same bytes always lead to the same
 * name. For an image the thumbnail comes first and the original after it, both through a temporary
 * file that is renamed into place. Failures come back as InspirationError values.
 */
#include "inspiration/intake.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "inspiration/image.h"
#include "inspiration/link.h"
#include "platform/files.h"
#include "text/digest.h"
#include "text/utf8.h"

namespace quillstead::inspiration {

namespace fs = std::filesystem;

namespace {

// Keeps only the detail of the system error, since InspirationError::text() puts its own words in
// front.
InspirationError io_error(const std::error_code& ec) {
  return InspirationError::io(AppError::io(ec).data());
}

// The loop has no step of its own: decode_utf8 moves pos past each character, so white space
// beyond ASCII is found too.
bool has_white_space(std::string_view s) {
  for (std::size_t pos = 0; pos < s.size();)
    if (text::is_white_space(text::decode_utf8(s, pos))) return true;
  return false;
}

// Cuts at either kind of slash, whichever system the name came from: "C:\a\b.txt" gives "b.txt". A
// name that is empty or ends in a slash, such as "dir/", gives "文件", so the result is never empty.
std::string base_name(std::string_view name) {
  auto cut = name.find_last_of("/\\");
  std::string_view last = cut == std::string_view::npos ? name : name.substr(cut + 1);
  return last.empty() ? std::string("文件") : std::string(last);
}

// On disk before it is renamed into place: a stored name is trusted to hold
// its bytes whole ever after.
std::expected<void, std::error_code> write_whole(const fs::path& path, std::string_view bytes) {
  // O_TRUNC clears what an interrupted earlier run may have left under the same temporary name.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(std::error_code(errno, std::system_category()));
  std::error_code failed;
  // write may take fewer bytes than offered, so at moves on by what was taken and the rest is
  // offered again; EINTR simply retries.
  for (std::size_t at = 0; at < bytes.size() && !failed;) {
    ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (n > 0)
      at += static_cast<std::size_t>(n);
    else if (errno != EINTR)
      failed = std::error_code(errno, std::system_category());
  }
  // The data must reach the disk before the caller renames, or a crash could leave the final name
  // on a file with missing bytes.
  if (!failed && ::fdatasync(fd) != 0) failed = std::error_code(errno, std::system_category());
  // The descriptor is closed on failure as well, but an earlier error is kept over one from close.
  if (::close(fd) != 0 && !failed) failed = std::error_code(errno, std::system_category());
  if (failed) return std::unexpected(failed);
  return {};
}

}  // namespace

bool is_link(std::string_view trimmed) {
  return !has_white_space(trimmed) && parses_as_web_address(trimmed);
}

// Stores body as given, outer white space included; the trimmed view serves only the emptiness
// test, the link test and the link's address. is_note wins over the link test, so an address saved
// as a note stays a note.
Result<std::int64_t> insert_text_item(InspirationStore& store, std::string_view body, bool is_note,
                                      const CaptureSource& source,
                                      const std::optional<std::string>& book_uid) {
  std::string_view trimmed = text::trim_white(body);
  if (trimmed.empty()) return std::unexpected(InspirationError::message("没有可以收录的文字。"));
  // Counts bytes of the untrimmed body, not characters; exactly 2,097,152 still passes.
  if (body.size() > kMaxTextBytes)
    return std::unexpected(InspirationError::message("灵感文字超过 2 MB，无法收录。"));
  std::string_view kind = is_note ? "note" : is_link(trimmed) ? "link" : "text";
  std::string_view url = source.url;
  // An address given by the source is kept; otherwise the link itself becomes source_url. The view
  // points into body, which outlives the insert.
  if (kind == "link" && url.empty()) url = trimmed;
  auto fail = [](const AppError& e) { return std::unexpected(InspirationError::database(e)); };
  auto tx = db::Transaction::begin(store.conn);
  if (!tx) return fail(tx.error());
  std::int64_t now = store.now();
  if (auto r = db::execute(store.conn,
                           "INSERT INTO items(kind,body,source_app,source_title,source_url,"
                           "book_uid,created_at,updated_at) VALUES(?1,?2,?3,?4,?5,?6,?7,?7)",
                           kind, body, source.app, source.title, url, book_uid, now);
      !r)
    return fail(r.error());
  // Read right after the insert, because a later insert on this connection would change it.
  std::int64_t id = store.conn.last_insert_rowid();
  if (auto r = tx->commit(); !r) return fail(r.error());
  return id;
}

// Relies on names that stand for their content: an existing file is taken as already holding these
// bytes and is not compared with them.
Result<void> write_file_atomically(const fs::path& path, std::string_view bytes) {
  std::error_code ec;
  if (fs::is_regular_file(path, ec)) return {};
  if (auto made = platform::create_folders(path.parent_path()); !made)
    return std::unexpected(io_error(made.error()));
  // The temporary file is a sibling of the target ("x.png" is written as "x.part"), so the rename
  // stays within one folder and readers see either no file or the whole one.
  fs::path part = path;
  part.replace_extension(".part");
  if (auto written = write_whole(part, bytes); !written) {
    std::error_code ignored;
    fs::remove(part, ignored);
    return std::unexpected(io_error(written.error()));
  }
  fs::rename(part, path, ec);
  if (ec) {
    // Cleaning up uses an error code of its own, so that ec still holds the rename's failure.
    std::error_code ignored;
    fs::remove(part, ignored);
    return std::unexpected(io_error(ec));
  }
  return {};
}

// The cheap tests come before the costly ones: length, signature, size from the header, pixel
// count, and only then a full decoding. Unrecognised bytes are stored as ".bin" without width or
// height, unless image_required refuses them.
Result<StoredFile> save_inspiration_file(const fs::path& folder, std::string_view bytes,
                                         bool image_required) {
  if (bytes.empty() || bytes.size() > kMaxFileBytes)
    return std::unexpected(InspirationError::message("文件为空或超过 20 MB，无法收录。"));
  auto format = detect_image_format(bytes);
  if (!format && image_required)
    return std::unexpected(
        InspirationError::message("无法识别这张图片。支持 PNG、JPEG、WebP、GIF 和 BMP。"));
  text::Sha256 sha;
  sha.update(bytes);
  StoredFile stored;
  stored.name = sha.hex() + "." + std::string(format ? image_extension(*format) : "bin");
  if (!format) {
    if (auto r = write_file_atomically(inspiration_file_path(folder, stored.name), bytes); !r)
      return std::unexpected(r.error());
    return stored;
  }
  auto size = read_image_size(*format, bytes);
  if (!size) return std::unexpected(InspirationError::image(size.error()));
  // Widened to 64 bits before multiplying, as 100000 × 100000 would overflow 32. 10000 × 10000 is
  // exactly the limit and passes.
  if (static_cast<std::uint64_t>(size->width) * size->height > kMaxPixels)
    return std::unexpected(InspirationError::message("图片尺寸太大，无法收录。"));
  fs::path thumb = inspiration_thumbnail_path(folder, stored.name);
  std::error_code ec;
  // A thumbnail that already stands under this digest spares the decoding, scaling and encoding.
  if (!fs::exists(thumb, ec)) {
    auto bitmap = decode_image(*format, bytes);
    if (!bitmap) return std::unexpected(InspirationError::image(bitmap.error()));
    // With a box of 320, an image of 4000 × 3000 becomes 320 × 240.
    auto small = scale_bitmap(*bitmap, thumbnail_size(*size, kThumbnailBox));
    auto webp = encode_webp_lossless(small);
    if (!webp) return std::unexpected(InspirationError::image(webp.error()));
    if (auto r = write_file_atomically(thumb, *webp); !r) return std::unexpected(r.error());
  }
  // Written last, so bytes that fail to decode never get stored as an image.
  if (auto r = write_file_atomically(inspiration_image_path(folder, stored.name), bytes); !r)
    return std::unexpected(r.error());
  stored.width = size->width;
  stored.height = size->height;
  stored.is_image = true;
  return stored;
}

Result<std::int64_t> insert_file_item(InspirationStore& store, std::string_view bytes,
                                      std::string_view name, bool image_required,
                                      const CaptureSource& source,
                                      const std::optional<std::string>& book_uid) {
  auto stored = save_inspiration_file(store.folder, bytes, image_required);
  if (!stored) return std::unexpected(stored.error());
  std::optional<std::int64_t> width, height;
  // save_inspiration_file sets width and height together, so testing one covers both.
  if (stored->width) width = *stored->width, height = *stored->height;
  // One of the two columns receives the stored name and the other stays NULL, in step with kind
  // below.
  std::optional<std::string> image, attachment;
  (stored->is_image ? image : attachment) = stored->name;
  // Only attachments keep their file name, as the body; the name of an image is dropped.
  std::string body = stored->is_image ? std::string() : base_name(name);
  std::string_view kind = stored->is_image ? "image" : "file";
  std::int64_t now = store.now();
  auto inserted = db::execute(store.conn,
                              "INSERT INTO items(kind,body,image,attachment,width,height,"
                              "source_app,source_title,source_url,book_uid,created_at,updated_at) "
                              "VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?11)",
                              kind, body, image, attachment, width, height, source.app,
                              source.title, source.url, book_uid, now);
  if (!inserted) {
    // The insert's failure is the answer; a file left behind is swept when
    // the store next opens.
    (void)release_inspiration_file(store, stored->name, stored->is_image);
    return std::unexpected(InspirationError::database(inserted.error()));
  }
  return store.conn.last_insert_rowid();
}

}  // namespace quillstead::inspiration
