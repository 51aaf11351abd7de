// The application context: identity, the main window's entry, the page
// security policy, the asset scope and the built-in commands each window may call.
#pragma once

#include <expected>
#include <string>

#include "platform/context.h"

namespace quillstead::app {

std::expected<platform::AppContext, std::string> build_context();

}  // namespace quillstead::app
