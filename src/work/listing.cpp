#include "work/listing.h"

#include <map>

#include "work/companion.h"
#include "work/draft_companion.h"
#include "work/paths.h"

namespace quillstead::work {

namespace fs = std::filesystem;

std::expected<DraftState, AppError> resolve_draft_files(db::Connection& book,
                                                        const fs::path& book_path) {
  auto state = load_draft_state(book);
  if (!state) return state;
  auto primary = primary_draft_id(book);
  if (!primary) return std::unexpected(primary.error());
  state->primary_draft_id = *primary;

  auto entries = list_draft_files(book);
  if (!entries) return std::unexpected(entries.error());
  std::map<std::int64_t, fs::path> located;
  if (!entries->empty()) {
    auto work_id = read_meta(book, "work_id");
    if (!work_id) return std::unexpected(work_id.error());
    if (!*work_id) return std::unexpected(AppError::script("作品缺少识别信息"));
    for (const auto& e : *entries) {
      auto found = locate_draft_file(book_path, e.entry, **work_id, e.draft_id);
      if (found) located.emplace(e.draft_id, *found);
    }
  }

  // The folder that holds the companion files: where the lowest located draft
  // lies, else the folder part of the first entry.
  state->companion_folder.reset();
  if (!located.empty()) {
    auto name = located.begin()->second.parent_path().filename();
    if (!name.empty()) state->companion_folder = name.string();
  }
  if (!state->companion_folder && !entries->empty()) {
    fs::path first(entries->front().entry);
    if (first.has_parent_path()) {
      auto name = first.parent_path().filename();
      if (!name.empty()) state->companion_folder = name.string();
    }
  }

  // A rename to the default folder is proposed only when it is safe: every
  // file found, all in one folder, and nothing at the default place.
  state->rename_folder_to.reset();
  if (!entries->empty() && located.size() == entries->size()) {
    fs::path target = drafts_folder_path(book_path);
    std::error_code ec;
    // Anything there, or a place that cannot be read, rules the rename out.
    bool target_taken = fs::symlink_status(target, ec).type() != fs::file_type::not_found;
    fs::path folder = located.begin()->second.parent_path();
    bool one_folder = true;
    for (const auto& [id, path] : located) one_folder = one_folder && path.parent_path() == folder;
    if (!target_taken && one_folder) state->rename_folder_to = target.filename().string();
  }

  std::map<std::int64_t, bool> has_entry;
  for (const auto& e : *entries) has_entry[e.draft_id] = true;
  for (auto& d : state->drafts) d.missing = has_entry.contains(d.id) && !located.contains(d.id);

  auto usable = [&](std::int64_t id) {
    for (const auto& d : state->drafts)
      if (d.id == id) return !d.missing;
    return false;
  };
  if (!state->recent_script_draft_id || !usable(*state->recent_script_draft_id)) {
    state->recent_script_draft_id.reset();
    for (const auto& d : state->drafts) {
      if (d.kind == DraftKind::Script && !d.missing) {
        state->recent_script_draft_id = d.id;
        break;
      }
    }
  }
  return state;
}

}  // namespace quillstead::work
