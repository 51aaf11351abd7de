// How every AI feature tells the author that a model call failed, and the
// one JSON shape of a call's token usage.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "llm/provider.h"

namespace quillstead::ai::llm {

// One fixed text per kind with the provider's display name filled in; only a
// `Rejected` shows its detail (the service's own message), and `Unmetered`
// is its own text (why no paid call may start). A `Network` failure of a
// service that was reached but did not answer has a text of its own. Never
// fails.
std::string describe_llm_error(const LlmError& error, std::string_view provider_name);

// Failures that no later call of the same client gets past: a refused key,
// an empty balance, a rejected request, a barred region, a spend that
// cannot be booked, a reply that is not the protocol at all (what answers
// there is not the service, or not a working one, and each further request
// would pay for the same), or a service that took the request and let the
// answer wait (each further request would wait as long). Work made of many
// calls stops at the first of them.
bool ends_paid_work(const LlmError& error);

// {"cacheHit", "cacheMiss", "output"} in this order.
nlohmann::ordered_json serialize_token_usage(const TokenUsage& usage);

}  // namespace quillstead::ai::llm
