// The reading companion's commands: its budgeted session, one tool round per
// turn, the text search in the book and the saved conversations.
import { invokeWithDraft } from "./draft";
import type { AiProvider } from "./wireAi";

const call = <T>(cmd: string, args?: object) => invokeWithDraft<T>(cmd, args);

/** The session's budget, in yuan. */
export interface VidozodBalance {
  id: number;
  spentYuan: number;
  estimatedYuan: number;
  limitYuan: number;
}

export interface ToolCall {
  id: string;
  type: string;
  function: { name: string; arguments: string };
}

export type ToolMessage =
  | { role: "system"; content: string }
  | { role: "user"; content: string }
  | { role: "assistant"; content: string; tool_calls?: ToolCall[] }
  | { role: "tool"; tool_call_id: string; content: string };

export interface ToolSpec {
  name: string;
  description: string;
  inputSchema: unknown;
}

export interface TurnInput {
  messages: ToolMessage[];
  tools: ToolSpec[];
}

export interface TokenUsageRecord {
  cacheHit: number;
  cacheMiss: number;
  output: number;
}

export interface ToolReply {
  content: string;
  tool_calls: ToolCall[];
  usage: TokenUsageRecord;
  truncated: boolean;
}

export interface TurnAnswer {
  balance: VidozodBalance;
  reply: ToolReply | null;
  error: string | null;
  budgetExceeded: boolean;
}

/** One occurrence; `start` and `end` count UTF-16 units in the chapter text. */
export interface TextSearchHit {
  chapterId: number;
  title: string;
  start: number;
  end: number;
  excerpt: string;
}

export interface TextSearchPage {
  hits: TextSearchHit[];
  nextOffset: number | null;
}

export const vidozodApi = {
  vidozodOpen: (bookPath: string, provider: AiProvider, reset: boolean) => call<VidozodBalance>("vidozod_open", { bookPath, provider, reset }),
  vidozodTurn: (bookPath: string, sessionId: number, input: TurnInput) => call<TurnAnswer>("vidozod_turn", { bookPath, sessionId, input }),
  vidozodExtend: (bookPath: string, sessionId: number) => call<VidozodBalance>("vidozod_extend", { bookPath, sessionId }),
  vidozodCancel: (bookPath: string, sessionId: number) => call<VidozodBalance>("vidozod_cancel", { bookPath, sessionId }),
  searchText: (bookPath: string, query: string, offset = 0) => call<TextSearchPage>("search_text", { bookPath, query, offset }),
  vidozodHistoryRead: (bookPath: string) => call<unknown[]>("vidozod_history_read", { bookPath }),
  vidozodHistorySave: (bookPath: string, history: unknown[]) => call<null>("vidozod_history_save", { bookPath, history }),
};
