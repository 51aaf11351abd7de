// The companion panel's fixed texts and the small rules it applies without
// React: the remembered expanded state, the price of a message, the undo
// phrases, the selection that may still be sent and the dragged position.
import type { Prefs } from "../../bridge/wireBook";
import type { AiProvider } from "../../bridge/wireAi";
import { providerName } from "../../shell/aiMoney";
import type { ConsentRequest, Quote } from "../../shell/CostApproval";

export const EXPANDED_KEY = "quillstead:vidozod-expanded";
export const MESSAGE_LIMIT = 2400;
export const UNDO_PHRASES = ["撤销", "撤销上一步", "撤销vu这次的改动", "全部撤销"];
export const SUGGESTIONS = ["列出所有人物", "打开伏笔页", "切换深色模式"];
export const MODAL = "[aria-modal=true], dialog[open]";
/** Where the author's selection counts as a selection of the chapter. */
export const CHAPTER_EDITOR = ".chapter-editor";
export const EDGE = 8;
export const STICK_PX = 48;
/** Changes shown before the rest fold away. */
export const SHOWN_CHANGES = 3;

export function readExpanded(): boolean {
  try {
    return localStorage.getItem(EXPANDED_KEY) === "yes";
  } catch {
    return false;
  }
}

export function writeExpanded(expanded: boolean): void {
  try {
    localStorage.setItem(EXPANDED_KEY, expanded ? "yes" : "no");
  } catch {
    // Storage off: the panel starts collapsed next time.
  }
}

export function providerOf(prefs: Prefs | null | undefined): AiProvider {
  return prefs?.aiProvider === "openai" ? "openai" : "deepseek";
}

export function messageQuote(provider: AiProvider): Quote {
  return { minFen: 1, maxFen: provider === "openai" ? 30 : 6, basis: "vu回复 · " + providerName(provider), approximate: true };
}

export function messageConsent(provider: AiProvider): ConsentRequest {
  return { provider, scope: "vidozod", disclosure: "消息、当前位置和查到的资料会发给 " + providerName(provider) + "。" };
}

/** For an undo phrase (closing marks ignored): whether it undoes every record; null for any other text. */
export function undoPhrase(text: string): { all: boolean } | null {
  const bare = text.trim().replace(/[。！.!]+$/u, "");
  if (!UNDO_PHRASES.includes(bare)) return null;
  return { all: bare.includes("这次") || bare.includes("全部") };
}

export interface CapturedSelection {
  text: string;
  draftRevision: number;
  chapterId: number | null;
}

/** The captured text while its draft and chapter are still the ones shown, else nothing. */
export function selectionToSend(captured: CapturedSelection | null, draftRevision: number, chapterId: number | null): string {
  if (!captured || captured.draftRevision !== draftRevision || captured.chapterId !== chapterId) return "";
  return captured.text;
}

export interface Point {
  left: number;
  top: number;
}

export interface Size {
  width: number;
  height: number;
}

/** Kept inside the window with a margin on every side. */
export function clampDrag(at: Point, panel: Size, view: Size): Point {
  const clamp = (value: number, most: number) => Math.max(EDGE, Math.min(value, most));
  return { left: clamp(at.left, view.width - panel.width - EDGE), top: clamp(at.top, view.height - panel.height - EDGE) };
}

/** A dragged position pulled back after the window shrank; never past the top-left margin. */
export function pullBack(at: Point, panel: Size, view: Size): Point {
  return {
    left: Math.min(at.left, Math.max(EDGE, view.width - panel.width - EDGE)),
    top: Math.min(at.top, Math.max(EDGE, view.height - panel.height - EDGE)),
  };
}
