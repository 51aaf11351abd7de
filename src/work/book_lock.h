// The advisory lock that an open book holds on its main file, so that a
// second program (another copy, another user's session) cannot open the same
// book for work and overwrite what this one saves.
//
// The lock is per program: every BookLock of one file in this process shares
// one lock, so reopening the open book, its read-only connections, companion
// files and backups are never refused by the program's own lock.
#pragma once

#include <expected>
#include <filesystem>

#include "error/app_error.h"
#include "platform/files.h"

namespace quillstead::work {

class BookLock {
 public:
  BookLock() = default;  // holds nothing
  ~BookLock() { release(); }
  BookLock(BookLock&& other) noexcept;
  BookLock& operator=(BookLock&& other) noexcept;
  BookLock(const BookLock&) = delete;
  BookLock& operator=(const BookLock&) = delete;

  explicit operator bool() const { return held_; }
  void release();

 private:
  friend std::expected<BookLock, AppError> lock_book(const std::filesystem::path& main_file);
  explicit BookLock(platform::FileIdentity id) : id_(id), held_(true) {}
  platform::FileIdentity id_;
  bool held_ = false;
};

// Takes the program's lock on `main_file`; another program holding it is the
// refusal book_in_use_error(). A file that cannot be locked at all answers a
// lock that holds nothing. Never waits and never writes to the file.
std::expected<BookLock, AppError> lock_book(const std::filesystem::path& main_file);

AppError book_in_use_error();

}  // namespace quillstead::work
