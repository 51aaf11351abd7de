// An entry's detail, downloaded when somebody reads the entry, converted to
// four text sections and cached with the catalogue revision it belongs to.
// A failed download is no failure of the call: it is recorded in the row and
// shows in the view; it is tried again only on request.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "error/app_error.h"
#include "memes/db/view.h"
#include "memes/sync/state.h"

namespace quillstead::memes {

inline constexpr std::string_view kDetailCacheMissing = "本机释义缓存缺失，请重试";
inline constexpr std::string_view kDetailEmpty = "梗维基暂时没有这条释义";

// The "content_html" of a reply body; kWikiBadFormat or kWikiNewVersion, or
// kDetailEmpty when it is blank.
std::expected<std::string, AppError> read_detail_reply(std::string_view body);

// The stored form: compact, "revision", "etag", "summary", "origin", "usage",
// "other".
std::string detail_text(const CachedDetail& detail);

// "/api/v1/public/memes/" + the slug as one percent-encoded segment.
std::string detail_target(std::string_view slug);

std::expected<MemeView, AppError> fetch_meme_detail(MemeSlots& memes,
                                                    const std::filesystem::path& config_dir,
                                                    std::int64_t id, int visibility,
                                                    bool block_high, bool retry);

}  // namespace quillstead::memes
