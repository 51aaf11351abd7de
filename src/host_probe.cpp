/*
 * Offers a few commands that make real model calls through the same access checks and sessions as
 * the application. A call passes from the command table to its handler, which opens a request with
 * a permit, talks to the provider and then closes the request. All handlers share one session slot
 * under its own mutex. No lock is held during the model call itself, so each step that touches the
 * slot takes the mutex anew.
 */
#include "./host_probe.h"

#include <chrono>
#include <mutex>

#include "lib/dispatch.h"
#include "llm/access.h"
#include "llm/error_text.h"
#include "llm/providers.h"
#include "llm/sessions.h"
#include "llm/tools.h"
#include "prefs/ai_provider.h"
#include "prefs/prefs.h"
#include "session/ai_metering.h"
#include "session/app_state.h"

namespace quillstead::host {

namespace {

using namespace ai::llm;
using lib::OrderedJson;

// The answer when the session just stored does not grant the request.
constexpr std::string_view kSettingsChanged = "AI 设置已有变化，请重新尝试。";

// The probe's one session, as a streaming feature keeps one per page.
struct ProbeSession {
  // Guards `slot`; every use of the slot in open_request and finish happens under it.
  std::mutex mutex;
  SessionSlot slot;
};

ProbeSession& probe_session() {
  static ProbeSession session;
  return session;
}

// What a handler carries from open_request to finish. The grant holds the client that makes the
// call, so this must live until the client is no longer used.
struct Opened {
  std::string session_id;
  SessionGrant grant;
};

// Redeems the permit and opens a metered session on the provider's default
// model, then starts request `request_id` in it.
std::expected<Opened, AppError> open_request(lib::CommandContext& ctx,
                                             std::string_view request_id) {
  // Both arguments are read before the permit is used, so a malformed call fails without reaching
  // open_ai_session.
  auto permit = json::required_arg<std::uint64_t>(ctx.args, ctx.name, "permit");
  if (!permit) return std::unexpected(AppError::ai(permit.error()));
  auto asked = json::required_arg<std::string>(ctx.args, ctx.name, "provider");
  if (!asked) return std::unexpected(AppError::ai(asked.error()));

  // The credential store is read before any lock is taken.
  session::AiAccessNow access_now = session::read_ai_access_now(ctx.shell);
  auto& state = ctx.shell.state<session::AppState>();
  SharedProvider client;
  Service chosen;
  {
    // The book must stay open while the session is opened against it. The lock ends with this
    // block, before the probe's mutex is taken, so the two are never held together; only the
    // provider and client are carried out.
    std::lock_guard book_lock(state.book_slot.mutex);
    if (!state.book_slot.value) return std::unexpected(AppError::no_book_open());
    auto opened = session::open_ai_session(ctx.shell, state, *state.book_slot.value, *permit,
                                           *asked, access_now);
    if (!opened) return std::unexpected(std::move(opened.error()));
    chosen = opened->provider;
    client = std::move(opened->client);
  }

  auto& probe = probe_session();
  std::lock_guard lock(probe.mutex);
  auto now = std::chrono::steady_clock::now();
  // Storing the session and starting the request happen under one lock, so no other probe call can
  // replace the session between the two steps.
  std::string id = store_ai_session(probe.slot, chosen, std::move(client), now);
  auto grant = begin_session_request(probe.slot, id, request_id, chosen, now);
  if (!grant) {
    // Clears the slot's active request before the refusal is returned, as the caller gets no
    // Opened and so never calls finish.
    drop_active_request(probe.slot);
    return std::unexpected(AppError::ai(std::string(kSettingsChanged)));
  }
  return Opened{std::move(id), std::move(*grant)};
}

void finish(const Opened& opened, std::string_view request_id) {
  auto& probe = probe_session();
  std::lock_guard lock(probe.mutex);
  finish_session_request(probe.slot, opened.session_id, request_id, true,
                         std::chrono::steady_clock::now());
}

// Needs no permit and makes no model call.
lib::CommandResult probe_llm_enabled(lib::CommandContext&) { return OrderedJson(true); }

lib::CommandResult probe_llm_stream(lib::CommandContext& ctx) {
  auto request_id = json::required_arg<std::string>(ctx.args, ctx.name, "requestId");
  if (!request_id) return lib::fail_text(request_id.error());
  auto prompt = json::required_arg<std::string>(ctx.args, ctx.name, "prompt");
  if (!prompt) return lib::fail_text(prompt.error());
  auto opened = open_request(ctx, *request_id);
  if (!opened) return lib::fail(std::move(opened.error()));

  platform::Shell& shell = ctx.shell;
  std::string id = *request_id;
  // The callback owns a copy of the request id but only refers to the shell, which must outlive
  // it. Each event names its request so that a listener can tell streams apart. A failed emit is
  // ignored: the full text is still in the command's answer.
  auto on_delta =
      std::make_shared<std::function<void(std::string_view)>>([&shell, id](std::string_view piece) {
        OrderedJson payload;
        payload["requestId"] = id;
        payload["text"] = std::string(piece);
        (void)shell.emit("probe-llm-delta", payload);
      });
  ChatRequest request{"你是写作助手。", *prompt, std::nullopt, 4096};
  const SharedProvider& client = opened->grant.client;
  auto answer = client->chat_stream(std::move(request), on_delta, CallContext{});
  // Comes before the error check so that a failed call closes its request too.
  finish(*opened, *request_id);
  if (!answer) return lib::fail_text(describe_llm_error(answer.error(), client->name()));
  OrderedJson out;
  out["text"] = answer->text;
  out["usage"] = serialize_token_usage(answer->usage);
  out["truncated"] = answer->truncated;
  return out;
}

lib::CommandResult probe_llm_tool_round(lib::CommandContext& ctx) {
  auto prompt = json::required_arg<std::string>(ctx.args, ctx.name, "prompt");
  if (!prompt) return lib::fail_text(prompt.error());
  // This command takes no request id from the caller; the fixed one serves to open and finish the
  // request.
  const std::string request_id = "tool-round";
  auto opened = open_request(ctx, request_id);
  if (!opened) return lib::fail(std::move(opened.error()));

  ToolRound round;
  round.messages = {SystemMessage{"你是写作助手，需要时查设定卡片。"}, UserMessage{*prompt}};
  round.tools = {ToolSpec{"find_card",
                          "按名字查找一张设定卡片",
                          {{"type", "object"},
                           {"properties", {{"name", {{"type", "string"}}}}},
                           {"required", {"name"}}}}};
  round.max_tokens = 4096;
  const SharedProvider& client = opened->grant.client;
  auto answer = client->tool_round(std::move(round), CallContext{});
  finish(*opened, request_id);
  if (!answer) return lib::fail_text(describe_llm_error(answer.error(), client->name()));
  OrderedJson calls = OrderedJson::array();
  // The requested calls are only reported, not carried out: no card is looked up and no second
  // round follows.
  for (const ToolCall& call : answer->tool_calls) {
    OrderedJson one;
    one["id"] = call.id;
    one["name"] = call.function.name;
    one["arguments"] = call.function.arguments;
    calls.push_back(std::move(one));
  }
  OrderedJson out;
  out["content"] = answer->content;
  out["toolCalls"] = std::move(calls);
  out["usage"] = serialize_token_usage(answer->usage);
  return out;
}

const lib::CommandTable& probe_table() {
  static const lib::CommandTable table = [] {
    lib::CommandTable t;
    t.add("probe_llm_enabled", &probe_llm_enabled);
    t.add("probe_llm_stream", &probe_llm_stream);
    t.add("probe_llm_tool_round", &probe_llm_tool_round);
    return t;
  }();
  return table;
}

}  // namespace

// Calls from other windows are turned down before the table is consulted. On false, the handler in
// host_main.cpp passes the call on to the application's own commands.
bool probe_command(platform::Shell& shell, platform::InvokeCall& call) {
  return call.window == "main" && lib::dispatch_command(probe_table(), shell, call);
}

}  // namespace quillstead::host
