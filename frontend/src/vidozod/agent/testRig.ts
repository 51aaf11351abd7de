// A scripted world for the agent's tests: a store whose changes reach the
// agent as the main window's would, a back end answering a script of model
// replies, and real tool records with a small parser of their own.
import type { ToolCall, TurnAnswer, TurnInput, VidozodBalance } from "../../bridge/wireVidozod";
import type { PreparedAction, ToolContext, ToolModule, ToolOutcome, VidozodTool, VidozodToolSpec } from "../tools/types";
import { VidozodAgent } from "./VidozodAgent";
import type { AgentLocation, AgentStoreState } from "./types";

export const BOOK = "/books/雪夜.qsbook";
export const HISTORY_BYTES = 524288;
/** What the back end takes of one request, measured as its compact JSON. */
export const TURN_BYTES = 48000;

export const balanceOf = (id = 7, spentYuan = 0): VidozodBalance => ({ id, spentYuan, estimatedYuan: 0, limitYuan: 1 });

let callSeq = 0;
export function call(name: string, args: unknown = {}): ToolCall {
  return { id: `call-${++callSeq}`, type: "function", function: { name, arguments: typeof args === "string" ? args : JSON.stringify(args) } };
}

export function reply(content: string, calls: ToolCall[] = [], extra: Partial<TurnAnswer> = {}): TurnAnswer {
  return {
    balance: balanceOf(),
    reply: { content, tool_calls: calls, usage: { cacheHit: 0, cacheMiss: 0, output: 0 }, truncated: false },
    error: null,
    budgetExceeded: false,
    ...extra,
  };
}

type Scripted = TurnAnswer | ((input: TurnInput) => TurnAnswer | Promise<TurnAnswer>);

/** A hand-written parse: an object of arguments, counted by the batch array when there is one. */
export function tool(spec: Omit<VidozodToolSpec, "module" | "title" | "description" | "inputSchema"> & Partial<VidozodToolSpec>): VidozodTool {
  const full: VidozodToolSpec = {
    module: "book",
    title: spec.name,
    description: `${spec.name} 的说明`,
    inputSchema: { type: "object", properties: {}, required: [] },
    ...spec,
  };
  return {
    ...full,
    parse: (text) => {
      let args: unknown;
      try {
        args = JSON.parse(text);
      } catch (failure) {
        return { ok: false, error: (failure as Error).message };
      }
      if (typeof args !== "object" || args === null || Array.isArray(args)) return { ok: false, error: "参数必须是一个对象" };
      const a = args as Record<string, unknown>;
      const batch = full.batchKey ? a[full.batchKey] : undefined;
      return {
        ok: true,
        action: {
          count: Array.isArray(batch) ? batch.length : 1,
          prepare: async (context: ToolContext): Promise<PreparedAction> => {
            context.check();
            if (full.prepare) return full.prepare(a, context);
            return { summary: full.title, run: () => full.run!(a, context) };
          },
        },
      };
    },
  };
}

/** A write that records itself and its undo in `log`. */
export function writeTool(name: string, log: string[], extra: Partial<VidozodToolSpec> = {}): VidozodTool {
  return tool({
    name,
    risk: "write",
    prepare: async (args) => ({
      summary: `写入 ${JSON.stringify(args)}`,
      details: ["改动一行"],
      run: async (): Promise<ToolOutcome> => {
        log.push(`${name} ${JSON.stringify(args)}`);
        return { summary: `已写入 ${name}`, undo: async () => void log.push(`undo ${name} ${JSON.stringify(args)}`) };
      },
    }),
    ...extra,
  });
}

export function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (failure: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

export const tick = () => new Promise((resolve) => setTimeout(resolve, 0));

export interface RigOptions {
  tools?: VidozodTool[];
  history?: unknown[] | Error;
  location?: AgentLocation;
  pageModule?: ToolModule;
}

export function makeRig(options: RigOptions = {}) {
  let state: AgentStoreState = {
    book: { path: BOOK, title: "雪夜" } as { path: string },
    bookRevision: 3,
    bookChanging: false,
    draftId: 1,
    draftRevision: 10,
    prefs: { aiProvider: "deepseek" },
  };
  const listeners = new Set<(s: AgentStoreState, p: AgentStoreState) => void>();
  const setState = (patch: Partial<AgentStoreState>) => {
    const previous = state;
    state = { ...state, ...patch };
    for (const l of [...listeners]) l(state, previous);
  };
  const script: Scripted[] = [];
  const log = {
    open: [] as { provider: string; reset: boolean }[],
    turns: [] as TurnInput[],
    extend: 0,
    cancel: [] as number[],
    backups: 0,
    flushes: 0,
    saves: [] as unknown[][],
    reads: 0,
  };
  const history = { value: options.history ?? ([] as unknown[] | Error), saveFailure: null as Error | null };
  const api = {
    vidozodOpen: async (_bookPath: string, provider: string, reset: boolean) => {
      log.open.push({ provider, reset });
      return balanceOf();
    },
    vidozodTurn: async (_bookPath: string, _sessionId: number, input: TurnInput) => {
      // Copied: the agent's own lists change after the call.
      log.turns.push(JSON.parse(JSON.stringify(input)));
      if (new TextEncoder().encode(JSON.stringify([input.messages, input.tools])).length > TURN_BYTES) throw new Error("vu的对话太长，请开启新对话");
      const next = script.shift();
      if (!next) throw new Error("脚本里没有更多回复");
      return typeof next === "function" ? next(input) : next;
    },
    vidozodExtend: async () => {
      log.extend++;
      return balanceOf(7, 0.5);
    },
    vidozodCancel: async (_bookPath: string, sessionId: number) => {
      log.cancel.push(sessionId);
      return balanceOf(sessionId, 0.2);
    },
    vidozodHistoryRead: async () => {
      log.reads++;
      if (history.value instanceof Error) throw history.value;
      return history.value;
    },
    vidozodHistorySave: async (_bookPath: string, entries: unknown[]) => {
      if (history.saveFailure) throw history.saveFailure;
      // The back end's own bound on one saved conversation.
      if (entries.length > 160 || new TextEncoder().encode(JSON.stringify(entries)).length > HISTORY_BYTES) throw new Error("vu的本机记录太长");
      log.saves.push(entries);
      return null;
    },
    backupNow: async () => {
      log.backups++;
      return { last: "2026-12-31 10:00" };
    },
  };
  const tools = options.tools ?? [];
  const agent = new VidozodAgent(BOOK, 3, {
    api,
    getState: () => state,
    subscribe: (l) => {
      listeners.add(l);
      return () => listeners.delete(l);
    },
    flushPending: async () => {
      log.flushes++;
    },
    offeredTools: (modules) => {
      if (options.pageModule) modules.add(options.pageModule);
      return tools.filter((t) => !t.extra || modules.has(t.module));
    },
    requireFeature: (feature) => {
      if (feature === "materials") throw new Error("当前版本不提供此功能");
    },
    currentLocation: async () => options.location ?? { book: "雪夜", space: "write" },
    openChapterId: () => null,
    switchDraft: async (draftId) => {
      setState({ draftId, draftRevision: state.draftRevision + 1 });
      return true;
    },
  });
  const entries = () => agent.getSnapshot().entries;
  const texts = () => entries().map((e) => e.text);
  const actions = () => entries().filter((e) => e.kind === "action");
  /** Attached and with its record read: ready for a message. */
  const ready = async () => {
    agent.attach();
    await agent.loadHistory();
  };
  /** Resolves at the next question put to the author. */
  const question = () =>
    new Promise<void>((resolve) => {
      const stop = agent.subscribe(() => {
        const phase = agent.getSnapshot().phase;
        if (phase === "confirm" || phase === "budget") {
          stop();
          resolve();
        }
      });
    });
  /** Sends a message whose model call waits on `gate`, and answers once that call is in flight. */
  const sendHeld = async (text: string) => {
    const gate = deferred<TurnAnswer>();
    script.push(() => gate.promise);
    const sending = agent.send(text, "deepseek");
    await tick();
    return { gate, sending };
  };
  return { agent, api, log, script, history, state: () => state, setState, entries, texts, actions, ready, question, sendHeld };
}

export type Rig = ReturnType<typeof makeRig>;
