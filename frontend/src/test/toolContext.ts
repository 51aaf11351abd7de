import { vi } from "vitest";
import { openChapterId } from "../vidozod/tools/location";
import type { KnownId, KnownKind, ToolContext, ToolModule, ToolOutcome, VidozodTool } from "../vidozod/tools/types";
import { useAppStore } from "../store/appStore";

/**
 * A tool context as the agent builds one, with the known ids kept in plain
 * sets: what the model was shown, what the current draft and the open
 * chapter count as, and the modules loaded.
 */
export interface ScriptedContext extends ToolContext {
  known: Map<KnownKind, Set<KnownId>>;
  modules: Set<ToolModule>;
}

export function scriptedContext(fields: Partial<ToolContext> = {}): ScriptedContext {
  const known = new Map<KnownKind, Set<KnownId>>();
  const modules = new Set<ToolModule>();
  const current = (kind: KnownKind): KnownId | null => {
    if (kind === "draft") return useAppStore.getState().draftId;
    if (kind === "chapter") return openChapterId();
    return null;
  };
  const context: ScriptedContext = {
    bookPath: useAppStore.getState().book?.path ?? "",
    draftId: useAppStore.getState().draftId,
    check: vi.fn(),
    flush: vi.fn(async () => undefined),
    remember: (kind, ids) => {
      const set = known.get(kind) ?? new Set<KnownId>();
      ids.forEach((id) => set.add(id));
      known.set(kind, set);
    },
    require: (kind, ids) => {
      if (ids.some((id) => !known.get(kind)?.has(id) && id !== current(kind))) throw new Error("请先查询这些对象的编号");
    },
    loadTools: (module) => modules.add(module),
    switchDraft: vi.fn(async () => true),
    selection: "",
    known,
    modules,
    ...fields,
  };
  return context;
}

export interface Called {
  summary: string;
  details?: string[];
  outcome: ToolOutcome;
}

/** Parses, prepares and runs a call as the agent does; a failed parse throws its text. */
export async function callTool(tool: VidozodTool, args: object, context: ToolContext): Promise<Called> {
  const parsed = tool.parse(JSON.stringify(args));
  if (!parsed.ok) throw new Error(parsed.error);
  const prepared = await parsed.action.prepare(context);
  const outcome = await prepared.run();
  return { summary: prepared.summary, details: prepared.details, outcome };
}

export const toolNamed = (tools: VidozodTool[], name: string) => {
  const found = tools.find((t) => t.name === name);
  if (!found) throw new Error("no tool " + name);
  return found;
};
