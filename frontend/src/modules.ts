/**
 * The studio's optional modules: the key the preferences switch them by, the
 * name the window shows, whether a module is on when the settings say
 * nothing, and whether this version has its pages yet. Everything that names
 * a module takes it from here.
 */
export const MODULES = [
  { key: "relations", label: "角色关系", offered: true, defaultOn: true, built: true },
  { key: "foreshadow", label: "伏笔", offered: true, defaultOn: true, built: true },
  { key: "world", label: "世界观", offered: true, defaultOn: true, built: true },
  { key: "storyWeave", label: "故事脉络", offered: true, defaultOn: true, built: true },
  { key: "structure", label: "章节结构与续写", offered: true, defaultOn: true, built: true },
  { key: "appearance", label: "人物出场", offered: true, defaultOn: true, built: true },
  { key: "scriptAdapt", label: "剧本改编", offered: true, defaultOn: true, built: true },
  { key: "storyboard", label: "分镜", offered: true, defaultOn: true, built: true },
  { key: "memes", label: "梗词库", offered: true, defaultOn: true, built: true },
  // Real-world materials are not offered in this edition: off whatever the
  // settings hold. The back end's build switch carries the same value.
  { key: "materials", label: "现实素材", offered: false, defaultOn: true, built: false },
  { key: "inspiration", label: "灵感", offered: true, defaultOn: true, built: true },
] as const;

export type ModuleKey = (typeof MODULES)[number]["key"];
export type ModuleInfo = (typeof MODULES)[number];

/** The modules the settings page lets the author switch, in the table's order. */
export type OfferedModule = Extract<ModuleInfo, { offered: true }>["key"];

const BY_KEY = new Map<string, ModuleInfo>(MODULES.map((m) => [m.key, m]));

export function moduleInfo(module: ModuleKey): ModuleInfo {
  return BY_KEY.get(module)!;
}

/**
 * Whether this version has the module's pages. One it lacks is shown in the
 * settings as coming later, and its shortcuts are not listed; what the
 * settings store for it is kept as it is.
 */
export function isModuleBuilt(module: ModuleKey): boolean {
  return moduleInfo(module).built;
}

export function moduleLabel(module: ModuleKey): string {
  return moduleInfo(module).label;
}

/** Where the preferences keep the switches; a key set to anything but a boolean counts as unset. */
export interface ModuleSwitches {
  modules?: Partial<Record<ModuleKey, boolean>>;
}

export function isModuleOn(prefs: ModuleSwitches | null, module: ModuleKey): boolean {
  const info = moduleInfo(module);
  if (!info.offered) return false;
  const value = prefs?.modules?.[module];
  return typeof value === "boolean" ? value : info.defaultOn;
}

/**
 * Whether the preferences switch a module off, as the back end reads them:
 * only a stored false does, whether or not this edition offers the module.
 */
export function isSwitchedOff(prefs: ModuleSwitches | null, module: ModuleKey): boolean {
  return prefs?.modules?.[module] === false;
}
