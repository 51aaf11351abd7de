import { isModuleOn, moduleInfo, moduleLabel, type ModuleKey } from "../../modules";
import { useAppStore } from "../../store/appStore";
import { checkValue } from "./schema";
import type { JsonSchema, ParseResult, PreparedAction, ToolContext, VidozodTool, VidozodToolSpec } from "./types";

// What every companion tool shares: its parser, the shaping of its results
// and the gate of its feature module.

/** The names the companion gives the main window's pages. */
export const PAGE_LABELS: Record<string, string> = {
  home: "首页",
  write: "写作",
  lore: "设定",
  overview: "人物出场",
  relations: "角色关系",
  world: "世界观",
  storyWeave: "故事脉络",
  tools: "伏笔",
  foreshadow: "伏笔页的 AI 扫描",
  settings: "设置",
  shortcuts: "快捷键",
  inspiration: "灵感库",
  memes: "梗词库",
  materials: "现实素材",
};

export const pageLabel = (view: string) => PAGE_LABELS[view] ?? view;

/** A failure whose text the author and the model see as it is. */
export class ToolFailure extends Error {}

export function fail(text: string): never {
  throw new ToolFailure(text);
}

const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === "object" && value !== null && !Array.isArray(value);

/** Arguments that are not JSON at all; the engine's own message is not for the author. */
const UNREADABLE_ARGUMENTS = "参数不是合法的 JSON 对象";

function readArguments(schema: JsonSchema, text: string): { ok: true; args: Record<string, unknown> } | { ok: false; error: string } {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return { ok: false, error: UNREADABLE_ARGUMENTS };
  }
  if (!isRecord(value)) return { ok: false, error: "参数必须是一个对象" };
  const required = (schema.required as string[] | undefined) ?? [];
  const missing = required.find((key) => !Object.hasOwn(value, key));
  if (missing !== undefined) return { ok: false, error: "缺少参数 " + missing };
  const properties = (schema.properties as Record<string, JsonSchema> | undefined) ?? {};
  const bad = Object.keys(value).find((key) => !Object.hasOwn(properties, key) || !checkValue(properties[key], value[key]));
  if (bad !== undefined) return { ok: false, error: "参数不合法：" + bad };
  return { ok: true, args: value };
}

/** Completes a declaration with the parser that checks a call against its own schema. */
export function defineTool<A>(spec: VidozodToolSpec<A>): VidozodTool {
  const declared = spec as unknown as VidozodToolSpec;
  const parse = (argumentsText: string): ParseResult => {
    const read = readArguments(declared.inputSchema, argumentsText);
    if (!read.ok) return read;
    const { args } = read;
    const batch = declared.batchKey === undefined ? undefined : args[declared.batchKey];
    const count = Array.isArray(batch) ? batch.length : 1;
    const prepare = async (context: ToolContext): Promise<PreparedAction> => {
      context.check();
      if (declared.prepare) return declared.prepare(args, context);
      const run = declared.run;
      if (!run) fail(declared.title + "没有可执行的操作");
      return { summary: declared.title, run: () => run(args, context) };
    };
    return { ok: true, action: { count, prepare } };
  };
  return { ...declared, parse };
}

/** The first n code points and "…" when the text is longer. */
export function clip(text: string, n: number): string {
  const points = [...text];
  return points.length > n ? points.slice(0, n).join("") + "…" : text;
}

export interface ItemPage<T> {
  items: T[];
  total: number;
  nextOffset: number | null;
}

const PAGE_SIZE = 3200;

/** A page of a list that stays under a size the model can take, but never empty while elements remain. */
export function pageItems<T>(list: readonly T[], offset = 0, limit = 35): ItemPage<T> {
  const items: T[] = [];
  let size = 0;
  for (let i = offset; i < list.length && items.length < limit; i++) {
    size += JSON.stringify(list[i]).length + 1;
    if (items.length > 0 && size > PAGE_SIZE) break;
    items.push(list[i]);
  }
  const end = offset + items.length;
  return { items, total: list.length, nextOffset: end < list.length ? end : null };
}

/** Whether a feature module may be used now: available in this version and not switched off. */
export function featureOn(feature: ModuleKey | undefined, prefs = useAppStore.getState().prefs): boolean {
  return !feature || isModuleOn(prefs, feature);
}

export function requireFeature(feature: ModuleKey | undefined, prefs = useAppStore.getState().prefs): void {
  if (!feature) return;
  if (!moduleInfo(feature).offered) fail("当前版本不提供此功能");
  if (!isModuleOn(prefs, feature)) fail(moduleLabel(feature) + "已在设置里关闭");
}
