// Test harness of the headless host, started with --llm-probe: commands that
// make one paid language-model call the way a streaming feature does (the
// permit of a key check redeemed, a metered session opened, one request run
// in it), so that the end-to-end tests can drive such a call from the page
// against the fake model server. The desktop program never has them.
//
//   probe_llm_enabled     answers true
//   probe_llm_stream      {permit, provider, requestId, prompt}: a streamed
//                         chat; each piece goes to the page as the event
//                         "probe-llm-delta" {requestId, text}
//   probe_llm_tool_round  {permit, provider, prompt}: one tool round
//
// Both answer the text (and tool calls) with the usage, or fail with the
// author's text of the model error.
#pragma once

#include "platform/shell.h"

namespace quillstead::host {

// Takes the call when it names a probe command of the main window; false
// leaves it to the application's own table.
bool probe_command(platform::Shell& shell, platform::InvokeCall& call);

}  // namespace quillstead::host
