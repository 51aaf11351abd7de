import type { BiographyEdit, BiographyItem, BiographyLayout, BiographySection } from "../../bridge/api";

/**
 * A person's biography as the card editor shows it: the book-wide items of
 * the layout, the card's texts for them, and the checks an item edit must
 * pass before it is sent (the same the back end makes, so a refusal costs no
 * round trip).
 */

export const SECTIONS: readonly { id: BiographySection; label: string; suggestions: string[] }[] = [
  { id: "external", label: "外在", suggestions: ["声音", "随身物件", "穿着习惯"] },
  { id: "internal", label: "内在", suggestions: ["执念", "底线", "软肋"] },
  { id: "action", label: "行动", suggestions: ["计划", "阻碍", "拿手本事"] },
  { id: "change", label: "变化", suggestions: ["起点", "转折", "结局"] },
];

const BUILT_IN: readonly BiographyItem[] = [
  { key: "fullName", section: "external", label: "姓名" },
  { key: "identity", section: "external", label: "身份" },
  { key: "personality", section: "external", label: "性格" },
  { key: "appearance", section: "external", label: "外貌特征" },
  { key: "relationships", section: "external", label: "人际关系" },
  { key: "mannerism", section: "external", label: "标志性动作或口头禅" },
  { key: "belief", section: "internal", label: "价值信仰" },
  { key: "desire", section: "internal", label: "欲望" },
  { key: "fear", section: "internal", label: "恐惧" },
  { key: "flaw", section: "internal", label: "缺陷" },
  { key: "secret", section: "internal", label: "秘密" },
  { key: "contrast", section: "internal", label: "反差" },
  { key: "goal", section: "action", label: "目标" },
  { key: "motivation", section: "action", label: "动机" },
  { key: "resources", section: "action", label: "资源" },
  { key: "arc", section: "change", label: "人物弧光" },
];
const BUILT_IN_KEYS = new Set(BUILT_IN.map((i) => i.key));

export const EMPTY_LAYOUT: BiographyLayout = { hidden: [], custom: [] };

/** An item as shown; `builtIn` items keep their label, own items can be renamed. */
export interface ShownItem extends BiographyItem {
  builtIn: boolean;
}

/** An own item labelled "动机" in "行动" stands in for the built-in one. */
const legacyMotivation = (layout: BiographyLayout) => layout.custom.find((c) => c.section === "action" && c.label === "动机");

/** Every item of the layout, hidden ones included, section by section. */
export function effectiveItems(layout: BiographyLayout): ShownItem[] {
  const legacy = legacyMotivation(layout);
  return SECTIONS.flatMap(({ id }) => [
    ...BUILT_IN.filter((i) => i.section === id).map((i) => ({ ...i, key: legacy && i.key === "motivation" ? legacy.key : i.key, builtIn: true })),
    ...layout.custom.filter((c) => c.section === id && c !== legacy).map((c) => ({ ...c, builtIn: false })),
  ]);
}

export const visibleItems = (layout: BiographyLayout) => effectiveItems(layout).filter((i) => !layout.hidden.includes(i.key));
export const hiddenItems = (layout: BiographyLayout) => effectiveItems(layout).filter((i) => layout.hidden.includes(i.key));

/** The card's biography record: sixteen texts and "extra" for the book's own items. */
export type Biography = Record<string, unknown> & { extra?: Record<string, string> };

export function itemText(bio: Biography | null, key: string): string {
  if (!bio) return "";
  const value = BUILT_IN_KEYS.has(key) ? bio[key] : bio.extra?.[key];
  return typeof value === "string" ? value : "";
}

/** A record with every member, so a save never drops a text the editor did not show. */
export function withItemText(bio: Biography | null, key: string, text: string): Biography {
  const base: Biography = { ...Object.fromEntries(BUILT_IN.map((i) => [i.key, itemText(bio, i.key)])), extra: { ...(bio?.extra ?? {}) } };
  if (BUILT_IN_KEYS.has(key)) base[key] = text;
  else base.extra = { ...base.extra, [key]: text };
  return base;
}

/** What the folded summary says of how much is written. */
export function writtenSummary(layout: BiographyLayout, bio: Biography | null): string {
  const items = visibleItems(layout);
  if (items.length === 0) return "还没有条目";
  const written = items.filter((i) => itemText(bio, i.key).trim() !== "").length;
  if (written === 0) return "还没写";
  if (written === items.length) return `${items.length} 项都写了`;
  return `写了 ${written} 项`;
}

/** Per section: written and shown items. */
export function sectionProgress(layout: BiographyLayout, bio: Biography | null): { label: string; written: number; total: number }[] {
  const items = visibleItems(layout);
  return SECTIONS.map(({ id, label }) => {
    const own = items.filter((i) => i.section === id);
    return { label, written: own.filter((i) => itemText(bio, i.key).trim() !== "").length, total: own.length };
  });
}

const KEY_PATTERN = /^custom:[A-Za-z0-9-]{1,64}$/;

function checkLabel(layout: BiographyLayout, section: BiographySection, key: string, label: string): string | null {
  const trimmed = label.trim();
  const length = [...trimmed].length;
  if (length < 1 || length > 12) return "条目名请写 1 到 12 个字";
  const clash = effectiveItems(layout).some((i) => i.section === section && i.key !== key && i.label === trimmed);
  return clash ? `这一段已经有「${trimmed}」了` : null;
}

/** The refusal the back end would give an edit, or null when it passes. */
export function checkBiographyEdit(layout: BiographyLayout, edit: BiographyEdit): string | null {
  const items = effectiveItems(layout);
  const known = items.some((i) => i.key === edit.key);
  switch (edit.type) {
    case "add":
      if (!KEY_PATTERN.test(edit.key) || known) return "小传条目编号无效，请重新添加";
      return checkLabel(layout, edit.section, edit.key, edit.label);
    case "rename": {
      const item = items.find((i) => i.key === edit.key);
      if (!item || item.builtIn) return "只有自定义条目可以改名";
      return checkLabel(layout, item.section, edit.key, edit.label);
    }
    case "hide":
      if (edit.key === "fullName") return "姓名用于剧本标题，必须保留";
      return known ? null : "找不到这个小传条目";
    case "restore":
      return known ? null : "找不到这个小传条目";
  }
}

/** Adding a label to a section brings back a hidden item of that label, else makes a new one. */
export function additionFor(layout: BiographyLayout, section: BiographySection, label: string, newKey: () => string): BiographyEdit {
  const trimmed = label.trim();
  const hidden = hiddenItems(layout).find((i) => i.section === section && i.label === trimmed);
  return hidden ? { type: "restore", key: hidden.key } : { type: "add", key: newKey(), section, label: trimmed };
}

export const newItemKey = () => `custom:${crypto.randomUUID()}`;

/** The notice after a successful edit. */
export function editNotice(edit: BiographyEdit, layout: BiographyLayout): string {
  const label = edit.type === "add" || edit.type === "rename" ? edit.label.trim() : (effectiveItems(layout).find((i) => i.key === edit.key)?.label ?? "");
  if (edit.type === "hide") return `全书已删掉「${label}」`;
  const verb = edit.type === "rename" ? "改名为" : edit.type === "restore" ? "找回" : "添加";
  return `全书已${verb}「${label}」`;
}

/** One relation line per labelled person relation, "{other}是{holder}的{label}", without repeats. */
export function relationLines(relations: readonly { holder: string; other: string; label: string }[]): string {
  const lines: string[] = [];
  for (const r of relations) {
    if (!r.label.trim()) continue;
    const line = `${r.other}是${r.holder}的${r.label.trim()}`;
    if (!lines.includes(line)) lines.push(line);
  }
  return lines.join("\n");
}
