// The checks every story weave document passes before it is trusted. They
// stop at the first failing rule and give its one fixed text (StoryWeave);
// the words count chapters, and a screenplay caller rewords them with
// episode_wording.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <unordered_set>

#include "error/app_error.h"
#include "weave/document.h"

namespace quillstead::weave {

// `script`: the file's main draft is a screenplay draft, which lets tellings
// of a part with a planned count step back in chapter position.
std::expected<void, AppError> validate_weave_document(const Document& doc, bool script);

// validate_weave_document, then check_scene_overlaps.
std::expected<void, AppError> check_weave_document(const Document& doc, bool script);

// The id rule: non-empty ASCII letters, digits, "-" and "_", new in `scope`
// (which it joins). Fails with the id message naming `kind_word`.
std::expected<void, AppError> check_weave_id(std::unordered_set<std::string_view>& scope,
                                             std::string_view id, std::string_view kind_word);

}  // namespace quillstead::weave
