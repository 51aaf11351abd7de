// One author message: open the session, then model steps until the model
// answers without tool calls or a limit ends the message.
import { errorText } from "../../bridge/errors";
import type { AiProvider } from "../../bridge/wireAi";
import type { ToolCall, ToolMessage, ToolSpec } from "../../bridge/wireVidozod";
import type { ParsedAction, VidozodTool } from "../tools/types";
import type { AgentCore } from "./core";
import { execute } from "./execute";
import { foldContext } from "./fold";
import { LIMITS, LOCATION_PREFIX, REFUSED_ARGUMENTS, SYSTEM_PROMPT, TEXT } from "./texts";
import type { Turn, VidozodRun } from "./types";

interface MessageState {
  run: VidozodRun;
  system: ToolMessage[];
  turn: Turn;
  sessionId: number;
  calls: number;
}

type Parsed = { call: ToolCall; tool?: VidozodTool; action?: ParsedAction; error?: string };

function specsOf(tools: VidozodTool[]): ToolSpec[] {
  return tools.map((tool) => {
    const advert = tool.advertise?.();
    return { name: tool.name, description: advert?.description ?? tool.description, inputSchema: advert?.inputSchema ?? tool.inputSchema };
  });
}

function parseCalls(calls: ToolCall[], tools: VidozodTool[]): Parsed[] {
  return calls.map((call) => {
    const tool = tools.find((t) => t.name === call.function?.name);
    if (!tool) return { call, error: TEXT.notOffered };
    const parsed = tool.parse(call.function.arguments);
    return parsed.ok ? { call, tool, action: parsed.action } : { call, tool, error: parsed.error };
  });
}

/** The calls as the conversation keeps them: a refused call without what it sent. */
function keptCalls(parsed: Parsed[]): ToolCall[] {
  return parsed.map(({ call, action }) => (action ? call : { ...call, function: { ...call.function, arguments: REFUSED_ARGUMENTS } }));
}

async function runCalls(core: AgentCore, m: MessageState, parsed: Parsed[]): Promise<boolean> {
  const writes = parsed.reduce((n, p) => n + (p.action && p.tool?.risk === "write" ? p.action.count : 0), 0);
  const confirmWrites = m.run.autoWrites + writes > LIMITS.autoWrites;
  for (const p of parsed) {
    core.checkRunning(m.run);
    let content: string | null;
    if (!p.tool || !p.action) {
      const error = p.error ?? TEXT.notOffered;
      core.addEntry({ kind: "action", risk: p.tool?.risk ?? "read", text: error, outcome: "error", reversible: false });
      content = JSON.stringify({ 错误: error });
    } else {
      content = await execute(core, { tool: p.tool, action: p.action, run: m.run, confirmWrites });
      if (content === null) return false;
    }
    m.turn.push({ role: "tool", tool_call_id: p.call.id, content });
  }
  return true;
}

/** Answers whether another step follows. */
async function modelStep(core: AgentCore, m: MessageState): Promise<boolean> {
  core.checkRunning(m.run);
  const tools = core.deps.offeredTools(core.modules);
  const specs = specsOf(tools);
  const messages = foldContext(m.system, core.past, m.turn, specs);
  m.run.sending = true;
  let answer;
  try {
    answer = await core.deps.api.vidozodTurn(core.bookPath, m.sessionId, { messages, tools: specs });
  } finally {
    m.run.sending = false;
  }
  core.setBalance(answer.balance);
  m.sessionId = answer.balance.id;
  core.checkRunning(m.run);

  if (answer.budgetExceeded) {
    if (!(await core.ask("budget", { title: TEXT.budgetTitle, accept: TEXT.budgetAccept }))) return false;
    core.checkRunning(m.run);
    const raised = await core.deps.api.vidozodExtend(core.bookPath, m.sessionId);
    core.setBalance(raised);
    m.sessionId = raised.id;
    return true;
  }
  const reply = answer.reply;
  if (!reply) throw new Error(answer.error || TEXT.noReply);
  const content = reply.content ?? "";
  if (content.trim()) core.addEntry({ kind: "assistant", text: content });
  if (reply.truncated) {
    core.notice(TEXT.truncated);
    return false;
  }
  const calls = reply.tool_calls ?? [];
  if (calls.length === 0) {
    if (!content.trim()) core.notice(TEXT.noAnswer);
    m.turn.push({ role: "assistant", content });
    core.past.push(m.turn);
    return false;
  }
  if (m.calls + calls.length > LIMITS.callsPerMessage) {
    core.notice(TEXT.callLimit);
    return false;
  }
  m.calls += calls.length;
  const parsed = parseCalls(calls, tools);
  m.turn.push({ role: "assistant", content, tool_calls: keptCalls(parsed) });
  return runCalls(core, m, parsed);
}

async function openAndStep(core: AgentCore, run: VidozodRun, text: string, provider: AiProvider): Promise<void> {
  const turn: Turn = [{ role: "user", content: text }];
  const balance = await core.deps.api.vidozodOpen(core.bookPath, provider, core.resetOnOpen);
  core.resetOnOpen = false;
  core.setBalance(balance);
  core.checkRunning(run);
  const location = await core.deps.currentLocation(core.bookPath);
  core.checkRunning(run);
  if (typeof location.chapter?.id === "number") core.remember("chapter", [location.chapter.id]);
  const system: ToolMessage[] = [
    { role: "system", content: SYSTEM_PROMPT },
    { role: "system", content: LOCATION_PREFIX + JSON.stringify(location) },
  ];
  core.sent++;
  const m: MessageState = { run, system, turn, sessionId: balance.id, calls: 0 };
  while (await modelStep(core, m));
}

export async function sendMessage(core: AgentCore, text: string, provider: AiProvider, selection: string): Promise<void> {
  if (core.snapshot.phase !== "idle") return;
  if (core.sent >= LIMITS.messagesPerConversation && provider === core.provider) {
    core.notice(TEXT.conversationFull);
    return;
  }
  if (core.provider && core.provider !== provider) core.resetSession();
  const state = core.deps.getState();
  const run: VidozodRun = {
    draftRevision: state.draftRevision,
    selection,
    stopped: false,
    sending: false,
    afterSwitch: false,
    autoWrites: 0,
    backedUp: false,
    switching: null,
  };
  core.run = run;
  core.provider = provider;
  core.turn++;
  core.update({ phase: "working" });
  core.addEntry({ kind: "user", text });
  void core.persist();
  try {
    await openAndStep(core, run, text, provider);
  } catch (failure) {
    if (!run.stopped && core.belongs()) core.notice(errorText(failure));
  } finally {
    if (run.stopped && core.belongs()) core.notice(TEXT.stoppedNotice);
    await core.persist();
    core.run = null;
    core.update({ phase: "idle", decision: null });
  }
}
