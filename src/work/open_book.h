// The open book held in `book_slot`: the main file, the read-write connection
// of the current draft's file, the identity token background jobs compare,
// and the per-book slots of the features. Built empty by
// load_opened_book_state; the features fill their own slots.
//
// Members are released in declaration order (the destructor does it
// explicitly, since C++ would go the other way): the connection closes before
// the sessions and handles are let go.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "foreshadow/history.h"
#include "foreshadow/scan/report_view_state.h"
#include "llm/sessions.h"
#include "relations/registries.h"
#include "runtime/runtime.h"
#include "work/book_lock.h"
#include "work/book_state.h"
#include "work/foreshadow_scan.h"
#include "work/issued_records.h"
#include "work/relation_scan.h"

namespace quillstead::work {

// Stands for one book file with one connection; compared by identity.
struct BookIdentity {};
using BookToken = std::shared_ptr<const BookIdentity>;
inline BookToken new_book_token() { return std::make_shared<const BookIdentity>(); }

// A running AI task of the book (analysis run or foreshadow scan).
struct RunningTask {
  runtime::CancelFlag cancel;
};

struct BookSession {
  bool closing = false;  // foreshadow commands answer BookChanged once set
  std::optional<RunningTask> task;
  std::string task_id;
  std::shared_ptr<void> caches;  // the session's cached records and maps
};

struct ScriptRun;  // a running novel-to-screenplay conversion

struct StoryboardRun {
  std::string id;
  runtime::CancelFlag cancel;
};

using KeyedTable = std::unordered_map<std::string, std::shared_ptr<void>>;

struct OpenBook {
  OpenBook() = default;
  ~OpenBook();
  OpenBook(const OpenBook&) = delete;
  OpenBook& operator=(const OpenBook&) = delete;

  std::filesystem::path path;  // the main file, as identify_book_file found it
  db::Connection conn;         // the current draft's file
  std::filesystem::path draft_file;
  // The main file's own connection while the current draft lives in another
  // file; opened by main_file_connection, dropped when the draft is switched.
  std::optional<db::Connection> main_conn;
  BookToken token;
  BookSession session;
  RelationScanSlot relation_scan;
  bool script_closing = false;  // screenplay conversion commands answer BookChanged once set
  std::shared_ptr<ScriptRun> script_run;
  std::optional<db::Connection> script_conn;
  std::optional<StoryboardRun> storyboard_run;
  std::optional<std::string> storyboard_note;
  // The language-model sessions of the streaming features and the companion.
  ai::llm::SessionSlot plan_session;
  ai::llm::SessionSlot world_session;
  ai::llm::SessionSlot continue_session;
  ai::llm::VidozodSlot companion_session;
  std::array<KeyedTable, 5> keyed;
  // The token of the first registry view and the history of registry edits;
  // both go with every new draft state, so older undo tokens stop working.
  std::optional<std::string> registry_session;
  foreshadow::RegistryHistory registry_history;
  // The undo records handed to the page on this draft; only these come back.
  IssuedRecords issued;
  ScanSlots scan;
  // The scan report the page last read and the public ids it was shown with.
  foreshadow::scan::ReportViewState report_view;
  // The pair tokens and evidence ids the relations page was last shown.
  relations::RelationRegistries relation_registries;
  std::int64_t draft_id = 1;
  // Keeps other programs from opening the book for work; let go last, once
  // every connection of the record is closed.
  BookLock lock;
};

// Cancels the session's running task and drops its caches.
void reset_book_session(BookSession& session);

// Forgets the registry view's token, the registry edit history and the
// records handed to the page.
void reset_registry_state(OpenBook& book);

// Whether the current draft lives in the main file itself.
bool draft_in_main_file(const OpenBook& book);

// The connection of the main file, for what the book keeps there whatever the
// current draft (the title, the arcs, the novel and its AI results): `conn`
// when the current draft lives in the main file, else the book's main_conn,
// opened on first use.
std::expected<db::Connection*, AppError> main_file_connection(OpenBook& book);

// The connection for `draft_id`: `conn` for the current draft, the main
// file's for any other (draft 1, the novel, lives there).
std::expected<db::Connection*, AppError> draft_connection(OpenBook& book, std::int64_t draft_id);

// The book's summary on the draft it is open on.
std::expected<BookInfo, AppError> open_book_summary(OpenBook& book);

}  // namespace quillstead::work
