// The body of story_weave_plan_suggest: checks the request, builds its
// prompt from the open book, asks the model on the book's plan session (at
// most two calls within 30 seconds, cut short by the request's cancel
// signal), checks the reply whole and answers a PlanSuggestAnswer.
#pragma once

#include <expected>
#include <string>

#include "commands/story_weave_plan/request.h"
#include "error/app_error.h"
#include "json/value.h"
#include "platform/shell.h"
#include "session/book_access.h"

namespace quillstead::commands::story_weave_plan {

struct SuggestCall {
  session::BookArgs book;
  std::string session_id;
  std::string request_id;
  SuggestRequest request;
};

// Failures of the model are answers ("key", "error"); a failure of the
// command is a request refused before the model was asked, or a book that
// changed meanwhile.
std::expected<json::OrderedJson, AppError> suggest_weave_directions(platform::Shell& shell,
                                                                    SuggestCall call);

}  // namespace quillstead::commands::story_weave_plan
