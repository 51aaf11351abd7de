import type { Prefs } from "../../bridge/wire";
import { useAppStore } from "../../store/appStore";
import { APP_TOOLS } from "./appTools";
import { BOOK_TOOLS } from "./bookTools";
import { CHAPTER_TOOLS } from "./chapterTools";
import { ENTITY_TOOLS } from "./entityTools";
import { FORESHADOW_TOOLS } from "./foreshadowTools";
import { INSPIRATION_TOOLS } from "./inspirationTools";
import { MATERIAL_TOOLS } from "./materialTools";
import { MEME_TOOLS } from "./memeTools";
import { featureOn } from "./model";
import { SETTINGS_TOOLS } from "./settingsTools";
import { PAGE_MODULE } from "./toolModules";
import { READING_TOOLS } from "./readingTools";
import type { ToolAdvert, ToolModule, VidozodTool } from "./types";

// Every companion tool, in the order the model is offered them. A module adds
// its array here.
export const REGISTRY: readonly VidozodTool[] = [
  ...APP_TOOLS,
  ...BOOK_TOOLS,
  ...CHAPTER_TOOLS,
  ...ENTITY_TOOLS,
  ...READING_TOOLS,
  ...FORESHADOW_TOOLS,
  ...INSPIRATION_TOOLS,
  ...SETTINGS_TOOLS,
  ...MEME_TOOLS,
  ...MATERIAL_TOOLS,
];

/** The back end refuses a turn that carries more tool specifications than this. */
export const MOST_OFFERED = 40;

export interface OfferedTools {
  tools: VidozodTool[];
  /** The module the current page brings into the conversation, for the agent to keep loaded. */
  load: ToolModule | null;
}

/** The module a page brings into the conversation, if any. */
export function pageModule(page: string | null): ToolModule | null {
  return (page !== null && PAGE_MODULE[page]) || null;
}

/**
 * Drops tools from the end of the registry order until the set fits the back
 * end's bound. The app tools, the current page's module and the modules the
 * conversation loaded for their extra tools go last: they are why the set grew.
 */
function capped(tools: VidozodTool[], kept: (tool: VidozodTool) => boolean, most: number): VidozodTool[] {
  const result = tools.slice();
  for (const pass of [(t: VidozodTool) => !kept(t), () => true]) {
    for (let i = result.length - 1; i >= 0 && result.length > most; i--) {
      if (pass(result[i])) result.splice(i, 1);
    }
  }
  return result;
}

/** The tools offered at a model step: feature on, and extra ones only once their module is loaded. */
export function offeredTools(
  loaded: ReadonlySet<ToolModule>,
  page: string | null,
  prefs: Prefs | null = useAppStore.getState().prefs,
  registry: readonly VidozodTool[] = REGISTRY,
  most = MOST_OFFERED,
): OfferedTools {
  const load = pageModule(page);
  const modules = new Set(loaded);
  if (load) modules.add(load);
  const tools = registry.filter((tool) => featureOn(tool.feature, prefs) && (!tool.extra || modules.has(tool.module)));
  const withExtras = new Set(registry.filter((tool) => tool.extra && modules.has(tool.module)).map((tool) => tool.module));
  const kept = (tool: VidozodTool) => tool.module === "app" || tool.module === load || withExtras.has(tool.module);
  return { tools: capped(tools, kept, most), load };
}

/** What is sent to the model for a tool at this step. */
export function advertised(tool: VidozodTool): ToolAdvert & { name: string } {
  const advert = tool.advertise?.() ?? { description: tool.description, inputSchema: tool.inputSchema };
  return { name: tool.name, ...advert };
}

export function toolByName(name: string, tools: readonly VidozodTool[] = REGISTRY): VidozodTool | undefined {
  return tools.find((tool) => tool.name === name);
}
