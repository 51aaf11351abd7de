// The catalogue sync commands and the entry read.
//
//   meme_sync_start  {"mode": "auto" | "fullCheck"}
//                    → the status as reset for the new run:
//                      {"phase":"list","done":0,"added":0,"changed":0,"gone":0,
//                       "message":null,"failed":false}
//                    fails with "目录正在更新" while a run is active.
//   meme_sync_status {} → the status record, keys in this order:
//                      "phase"   "list" while a run is active, else "idle"
//                      "done"    entries listed so far by the current or last run
//                      "added", "changed", "gone"   counts of the last run that
//                                applied a batch
//                      "message" text for the author or null
//                      "failed"  the last run ended with an error that no cancel
//                                caused
//   meme_sync_cancel {} → null; a run stops at its next check with
//                      "目录更新已取消" and failed false.
//   meme_get         {"id": int, "load"?: bool|null, "retry"?: bool|null,
//                     "forAi"?: bool|null}
//                    → {"entry": MemeView, "original": null | {"title","summary",
//                       "origin","usage","other","aliases","tags","era"}}
//                    "original" is the wiki's own fields, given only for a wiki
//                    entry that the author has edited. "load" downloads a
//                    missing detail once; "retry" also downloads after a
//                    recorded failure.
#pragma once

#include "lib/dispatch.h"
#include "session/app_state.h"

namespace quillstead::commands {

inline constexpr std::string_view kSyncAlreadyRunning = "目录正在更新";

// The status record as the page reads it.
lib::OrderedJson meme_sync_status_json(const session::MemeSync& sync);

lib::CommandResult meme_sync_start(lib::CommandContext& ctx);
lib::CommandResult meme_sync_status(lib::CommandContext& ctx);
lib::CommandResult meme_sync_cancel(lib::CommandContext& ctx);
lib::CommandResult meme_get(lib::CommandContext& ctx);

void register_meme_sync_commands(lib::CommandTable& t);

}  // namespace quillstead::commands
