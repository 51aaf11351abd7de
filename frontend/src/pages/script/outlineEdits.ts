// The author's edits of an episode's scene outline before it is written.
import type { OutlineScene, SceneAction } from "../../bridge/wireScript";

export const FIELD_LIMITS = { location: 120, timeOfDay: 40, summary: 500 } as const;
export const INT_EXT = ["内", "外", "内/外"] as const;
export const ACTION_LABELS: Record<SceneAction, string> = { keep: "保留", condense: "精简", skip: "跳过" };

/** `text` cut to `limit` characters, counted as the author sees them. */
export const clip = (text: string, limit: number) => [...text].slice(0, limit).join("");

const united = (a: string[] = [], b: string[] = []) => [...a, ...b.filter((n, i) => !a.includes(n) && b.indexOf(n) === i)];

/** Scene `at` joined onto the one before it. */
export function mergeIntoPrevious(outline: OutlineScene[], at: number): OutlineScene[] {
  if (at <= 0 || at >= outline.length) return outline;
  const [prev, cur] = [outline[at - 1], outline[at]];
  const merged: OutlineScene = {
    ...prev,
    endPara: cur.endPara,
    characters: united(prev.characters, cur.characters),
    summary: clip([prev.summary, cur.summary].join("；"), FIELD_LIMITS.summary),
    action: (prev.action ?? "keep") === (cur.action ?? "keep") ? (prev.action ?? "keep") : "keep",
  };
  return [...outline.slice(0, at - 1), merged, ...outline.slice(at + 1)];
}

/** Where the split field starts: the middle of the scene, as the author counts paragraphs (from 1). */
export const splitProposal = (scene: OutlineScene) => Math.floor((scene.startPara + 1 + scene.endPara) / 2);

export const canSplit = (scene: OutlineScene) => scene.endPara > scene.startPara;

/** Scene `at` split after paragraph `shown` (counted from 1); null when that is not inside it. */
export function splitAfter(outline: OutlineScene[], at: number, shown: number): OutlineScene[] | null {
  const scene = outline[at];
  const t = shown - 1;
  if (!scene || !Number.isInteger(shown) || t < scene.startPara || t >= scene.endPara) return null;
  return [...outline.slice(0, at), { ...scene, endPara: t }, { ...scene, startPara: t + 1 }, ...outline.slice(at + 1)];
}

/** "原文段 3–5", or one paragraph alone. */
export const paragraphsText = (scene: OutlineScene) => `原文段 ${scene.startPara + 1}` + (scene.endPara !== scene.startPara ? `–${scene.endPara + 1}` : "");

export const writtenScenes = (outline: OutlineScene[]) => outline.filter((s) => s.action !== "skip").length;
