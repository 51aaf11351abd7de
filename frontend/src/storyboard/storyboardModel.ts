// The storyboard panel's rules that need no React: when the page shows it,
// how scenes, targets, estimates, progress and clips read, and what is copied.
import type { ClipHook, StoryboardClip, StoryboardLine, StoryboardProgress, StoryboardQuote, StoryboardTarget } from "../bridge/wireStoryboard";
import { isModuleOn, type ModuleSwitches } from "../modules";
import type { Quote } from "../shell/CostApproval";

/** A scene of the open episode as the screenplay page has it. */
export interface PanelScene {
  id: string;
  heading: string;
  slug: { time: string; place: string } | null;
}

export type TargetKind = StoryboardTarget["kind"];

/** Lines before the first heading form a scene of their own that has none. */
export function isHeaded(scene: Pick<PanelScene, "id" | "heading">): boolean {
  return !scene.id.startsWith("unheaded") || scene.heading !== "";
}

export function headedScenes<S extends Pick<PanelScene, "id" | "heading">>(scenes: readonly S[]): S[] {
  return scenes.filter(isHeaded);
}

export interface ToggleInput {
  prefs: (ModuleSwitches & { aiEnabled?: boolean }) | null;
  /** An episode of a screenplay draft is open and can be edited. */
  editable: boolean;
  scenes: readonly Pick<PanelScene, "id" | "heading">[];
}

/** Whether the screenplay page shows the "分镜" toggle and may mount the panel. */
export function storyboardToggleShown({ prefs, editable, scenes }: ToggleInput): boolean {
  return isModuleOn(prefs, "storyboard") && prefs?.aiEnabled !== false && editable && scenes.some(isHeaded);
}

/** "{episode}-{index} {place}", the place with the slug's time and place when there is one. */
export function sceneOptionLabel(episodeNumber: number, index: number, scene: PanelScene, saved: boolean): string {
  const place = scene.slug ? `${scene.slug.time}/${scene.slug.place} ${scene.heading}` : scene.heading;
  return `${episodeNumber}-${index + 1} ${place.trim() === "" ? "未命名场次" : place}${saved ? " · 已保存" : ""}`;
}

/** The scene shown: the chosen one while the episode still has it, else the first. */
export function shownScene(scenes: readonly PanelScene[], chosen: string | null): string | null {
  return chosen !== null && scenes.some((s) => s.id === chosen) ? chosen : (scenes[0]?.id ?? null);
}

/** The scene shown first: the editor's, when it is a headed scene, else the first headed one. */
export function initialScene(scenes: readonly PanelScene[], pointed: string | null): string | null {
  if (pointed !== null && scenes.some((s) => s.id === pointed)) return pointed;
  return scenes[0]?.id ?? null;
}

export const ACTIVITY: Record<TargetKind, string> = { scene: "转成分镜", episode: "整集逐场转换", assets: "生成资产" };

export function targetOf(kind: TargetKind, sceneId: string | null): StoryboardTarget {
  if (kind === "scene") return { kind, sceneId: sceneId ?? "" };
  return { kind };
}

/** The key a quote is remembered by: the target as JSON text. */
export const targetText = (target: StoryboardTarget) => JSON.stringify(target);

const grouping = new Intl.NumberFormat("zh-CN");

/** The quote as the cost displays show it. */
export function quoteEstimate(quote: StoryboardQuote): Quote {
  const scope = quote.sceneCount > 0 ? `${quote.sceneCount} 场` : "本集资产";
  return { minFen: quote.minFen, maxFen: quote.maxFen, basis: [scope, `${grouping.format(quote.characters)} 字`, quote.provider].join(" · ") };
}

/**
 * The button's estimate: the last quote when it was made for the same
 * target, else a rough one of up to 9 fen a request.
 */
export function buttonEstimate(target: StoryboardTarget, last: { quote: StoryboardQuote; target: string } | null, headedCount: number): Quote {
  if (last && last.target === targetText(target)) return quoteEstimate(last.quote);
  const t = target.kind === "episode" ? Math.max(1, headedCount) : 1;
  return { minFen: t, maxFen: 9 * t, basis: ACTIVITY[target.kind], approximate: true };
}

export interface RunProgress extends Pick<StoryboardProgress, "phase" | "current" | "total"> {
  stopping: boolean;
}

export function progressText(p: RunProgress): string {
  if (p.stopping) return "正在取消…";
  if (p.phase === "key") return "正在验证 API Key…";
  if (p.phase === "assets") return "正在生成本集资产…";
  if (p.current > 0) return `第 ${p.current} / ${p.total} 场${p.phase === "saved" ? "已保存" : "正在转换…"}`;
  return "正在准备分镜…";
}

export const HOOK_TEXT: Record<ClipHook, string> = { freeze: "悬念定格", hold: "留白", flash: "剧本已有画面闪现" };

/** A quoted line as the clip card shows it. */
export function speakerLineText(line: StoryboardLine): string {
  const voice = line.voice === "OS" ? "画外音·" : line.voice === "VO" ? "内心独白·" : "";
  return `${voice}${line.speaker}${line.cue ? `（${line.cue}）` : ""}：「${line.text}」`;
}

/** Where each sub-shot begins and ends within its clip, in seconds. */
export function subshotSpans(clip: Pick<StoryboardClip, "shots">): { start: number; end: number }[] {
  let at = 0;
  return clip.shots.map((shot) => {
    const span = { start: at, end: at + shot.seconds };
    at = span.end;
    return span;
  });
}

/** "共 {n} 个片段", with what the clips leave out when they leave anything out. */
export function clipCountText(scene: { clips: unknown[]; omittedLines: number; omittedActions: number }): string {
  const left = scene.omittedLines > 0 || scene.omittedActions > 0 ? ` · ${scene.omittedLines} 句台词、${scene.omittedActions} 个动作未进入分镜` : "";
  return `共 ${scene.clips.length} 个片段${left}`;
}

/** A scene's clip prompts under one line that names it. */
export function sceneCopyText(scene: { number: string; heading: string; clips: Pick<StoryboardClip, "prompt">[] }): string {
  const head = `${scene.number} ${scene.heading} · 共 ${scene.clips.length} 个片段 · 竖屏 9:16`;
  return head + "\n\n" + scene.clips.map((c) => c.prompt).join("\n\n");
}

/** A failed generation that a fresh quote can mend. */
export const asksNewQuote = (text: string) => text.includes("重新预估");

export const PROVIDER_SWITCHED = "AI 服务商已切换，请再试一次。";
export const CANCELLED = "已取消。已生成的结果已保存。";

export function savedMessage(kind: TargetKind): string {
  return kind === "assets" ? "本集资产已保存。" : "分镜已保存。";
}

/** A random version-4 UUID, also where the page's origin offers no randomUUID. */
export function newRunId(random: (bytes: Uint8Array) => Uint8Array = (b) => crypto.getRandomValues(b)): string {
  const b = random(new Uint8Array(16));
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  const hex = Array.from(b, (x) => x.toString(16).padStart(2, "0")).join("");
  return [hex.slice(0, 8), hex.slice(8, 12), hex.slice(12, 16), hex.slice(16, 20), hex.slice(20)].join("-");
}
