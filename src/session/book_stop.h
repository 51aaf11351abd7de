// Stopping the open book's work. Each step only signals and lets go; nothing
// waits for a task to end.
#pragma once

#include "platform/shell.h"
#include "session/app_state.h"

namespace quillstead::session {

// Under book_slot: sets the closing marks, cancels the running AI task, the
// AI job, the storyboard run, the three feature sessions' requests and the
// reading companion's turn, and empties their slots.
void stop_book_generation(AppState& state);
// Forgets the last backup's record.
void clear_backup_status(AppState& state);
// Stops the open book's running AI task and job (keeping its progress) and
// the requests of its AI sessions. The caller holds book_slot.
void stop_book_ai_work(work::OpenBook& book);

// Raises the cancel flag of the application's running analysis.
void cancel_running_job(ai::run::AiRunRegistry& registry);
// Throws away every issued AI permit.
void revoke_ai_permits(ai::llm::KeyState& permits);

// After a book's record is dropped: forgets what the process kept of its
// reads (the catalogue, the reading orders), which no later connection can
// match, and hands the freed pages back to the system.
void release_closed_book_memory();

// Stops the open book's work, backs it up when it changed, cancels the
// running job, revokes the permits and drops the book. Never fails.
void close_current_book(platform::Shell& shell, AppState& state);

}  // namespace quillstead::session
