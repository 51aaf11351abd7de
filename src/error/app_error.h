// AppError: the one error of the commands and of the helpers they call. Each
// variant has one fixed Chinese text, which is all the author ever sees.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <system_error>

namespace quillstead {

class AppError {
 public:
  // Declaration order is part of the contract (the debug form names these).
  enum class Kind : std::uint8_t {
    EmptyTitle,
    AlreadyExists,
    NotFound,
    NotABook,
    NewerVersion,
    NoBookOpen,
    ChapterNotFound,
    BookChanged,
    InvalidOrder,
    VolumeNotFound,
    VolumeNotEmpty,
    NothingToImport,
    EntityNotFound,
    InvalidShortcut,
    ShortcutConflict,
    UnknownEntityType,
    Lore,
    Ai,
    StoryWeave,
    Meme,
    Materials,
    Script,
    MigrationIntegrity,
    Io,
    Database,
  };

  static AppError empty_title() { return AppError(Kind::EmptyTitle); }
  static AppError already_exists(std::string path) {
    return {Kind::AlreadyExists, std::move(path)};
  }
  static AppError not_found(std::string path) { return {Kind::NotFound, std::move(path)}; }
  static AppError not_a_book() { return AppError(Kind::NotABook); }
  static AppError newer_version(std::int32_t found, std::int32_t supported);
  static AppError no_book_open() { return AppError(Kind::NoBookOpen); }
  static AppError chapter_not_found() { return AppError(Kind::ChapterNotFound); }
  static AppError book_changed() { return AppError(Kind::BookChanged); }
  static AppError invalid_order() { return AppError(Kind::InvalidOrder); }
  static AppError volume_not_found() { return AppError(Kind::VolumeNotFound); }
  static AppError volume_not_empty() { return AppError(Kind::VolumeNotEmpty); }
  static AppError nothing_to_import() { return AppError(Kind::NothingToImport); }
  static AppError entity_not_found() { return AppError(Kind::EntityNotFound); }
  static AppError invalid_shortcut() { return AppError(Kind::InvalidShortcut); }
  static AppError shortcut_conflict() { return AppError(Kind::ShortcutConflict); }
  static AppError unknown_entity_type(std::string id) {
    return {Kind::UnknownEntityType, std::move(id)};
  }
  static AppError lore(std::string text) { return {Kind::Lore, std::move(text)}; }
  static AppError ai(std::string text) { return {Kind::Ai, std::move(text)}; }
  static AppError story_weave(std::string text) { return {Kind::StoryWeave, std::move(text)}; }
  static AppError meme(std::string text) { return {Kind::Meme, std::move(text)}; }
  static AppError materials(std::string text) { return {Kind::Materials, std::move(text)}; }
  static AppError script(std::string text) { return {Kind::Script, std::move(text)}; }
  static AppError migration_integrity(std::int32_t version);
  // A file-system failure; `what` says what went wrong, in the author's words.
  static AppError io(std::string what) { return {Kind::Io, std::move(what)}; }
  // The system's error described by system_error_text.
  static AppError io(const std::error_code& ec);
  // A failure of the SQLite library; `what` is its own message. The result
  // codes ride along for the few callers that branch on them; they are not
  // part of the text, the debug form or equality.
  static AppError database(std::string what, int code = 0, int extended_code = 0);

  Kind kind() const { return kind_; }
  // The carried text (path, type id, message, or the embedded error's text).
  const std::string& data() const { return data_; }
  std::int32_t first_number() const { return a_; }
  std::int32_t second_number() const { return b_; }
  // SQLite's primary and extended result codes of a Database error; 0 for
  // any other error and for database errors raised by the program itself.
  int database_code() const { return db_code_; }
  int database_extended_code() const { return db_extended_; }

  // The fixed text shown to the author.
  std::string text() const;
  // Variant name with its data; for diagnostics in tests only.
  std::string debug() const;

  friend bool operator==(const AppError& l, const AppError& r) {
    return l.kind_ == r.kind_ && l.data_ == r.data_ && l.a_ == r.a_ && l.b_ == r.b_;
  }

 private:
  explicit AppError(Kind k) : kind_(k) {}
  AppError(Kind k, std::string data) : kind_(k), data_(std::move(data)) {}

  Kind kind_;
  std::string data_;
  std::int32_t a_ = 0;
  std::int32_t b_ = 0;
  int db_code_ = 0;
  int db_extended_ = 0;
};

// A system error as the author reads it: the common file-system failures
// (a full disk, a folder without write access, a read-only disk, a missing
// or taken name…) each in a sentence of their own, any other by its number.
// The system's own message is English on this platform and never shown.
std::string system_error_text(const std::error_code& ec);
// A full disk, in the words the file and the database errors share.
inline constexpr std::string_view kDiskFullText = "磁盘已满，没能写入。腾出空间后再试";

// The failure answer of a command: a JSON string holding exactly the text.
nlohmann::json error_into_invoke(AppError&& error);

}  // namespace quillstead
