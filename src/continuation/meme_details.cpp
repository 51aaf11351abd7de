/*
 * Fetches the details of the found memes in a pool task while the run polls for the result or a
 * cancel. The two share only a `Pending` record, whose mutex guards the entries, so the run can
 * leave at once and the task still finishes without it.
 */
#include "continuation/meme_details.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "continuation/meme_reference.h"
#include "memes/db/store.h"
#include "memes/sync/detail.h"
#include "prefs/prefs.h"

namespace quillstead::continuation {

namespace {

constexpr int kForAssistant = 2;
constexpr std::chrono::milliseconds kPollEvery{20};

bool memes_wanted(const prefs::Prefs& prefs, const MemeFinding& finding) {
  return prefs.module_on("memes") && book_meme_level(prefs, finding.work_id) != 0;
}

std::vector<memes::MemeView> fetch_all(const MemeFinding& finding, memes::MemeSlots& memes,
                                       const std::filesystem::path& config_folder) {
  auto dir = memes::memes_config_dir(config_folder);
  if (!dir) return {};
  std::vector<std::int64_t> fetched;
  for (const auto& hit : finding.hits) {
    const auto prefs = prefs::load_prefs(config_folder);
    // Gives up the whole list, including what was fetched in earlier rounds.
    if (!memes_wanted(prefs, finding)) return {};
    if (memes::fetch_meme_detail(memes, *dir, hit.id, kForAssistant, prefs.meme_block_high, false))
      fetched.push_back(hit.id);
  }
  const auto prefs = prefs::load_prefs(config_folder);
  if (!prefs.module_on("memes")) return {};
  std::vector<memes::MemeView> out;
  // Entries are read from the store only after the last fetch, under the block setting just
  // loaded, and keep the order of the hits.
  for (auto id : fetched) {
    auto entry = memes::get_meme_entry(memes.store, *dir, id, kForAssistant, prefs.meme_block_high);
    if (entry) out.push_back(std::move(*entry));
  }
  return out;
}

struct Pending {
  std::mutex mutex;
  std::condition_variable ready;
  std::optional<std::vector<memes::MemeView>> entries;
};

}  // namespace

MemeDetails fetch_continue_memes(const MemeFinding& finding, memes::MemeSlots& memes,
                                 const std::filesystem::path& config_folder,
                                 const runtime::CancelFlag& cancel) {
  if (cancel.raised()) return {true, {}};
  // Shared ownership lets the task store its entries after the run has returned. `finding` and
  // `config_folder` are copied into the task for the same reason.
  auto pending = std::make_shared<Pending>();
  // The meme slots belong to the application state, which outlives every
  // task the shell runs.
  runtime::shared().spawn_blocking([pending, finding, &memes, config_folder] {
    auto entries = fetch_all(finding, memes, config_folder);
    std::lock_guard lock(pending->mutex);
    pending->entries = std::move(entries);
    pending->ready.notify_all();
  });
  std::unique_lock lock(pending->mutex);
  for (;;) {
    // Looked at before the entries, so a cancel wins even when they are ready. One holder left
    // means that only this run still has the flag, and nobody remains to raise it.
    if (cancel.raised() || cancel.holders() <= 1) return {true, {}};
    if (pending->entries) return {false, std::move(*pending->entries)};
    pending->ready.wait_for(lock, kPollEvery);
  }
}

}  // namespace quillstead::continuation
