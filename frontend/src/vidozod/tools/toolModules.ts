import type { ModuleKey } from "../../modules";
import type { ToolModule } from "./types";

// The companion's tool modules, the feature each depends on, and the module
// each page of the main window brings into a conversation.

export const TOOL_MODULES: readonly ToolModule[] = ["app", "book", "chapter", "entity", "reading", "foreshadow", "inspiration", "settings", "meme", "material"];

/** Modules whose every tool needs a feature module switched on. */
export const MODULE_FEATURE: Partial<Record<ToolModule, ModuleKey>> = {
  foreshadow: "foreshadow",
  inspiration: "inspiration",
  meme: "memes",
  material: "materials",
};

export const PAGE_MODULE: Record<string, ToolModule> = {
  write: "chapter",
  lore: "entity",
  overview: "reading",
  relations: "reading",
  storyWeave: "reading",
  tools: "foreshadow",
  foreshadow: "foreshadow",
  settings: "settings",
  inspiration: "inspiration",
  memes: "meme",
};
