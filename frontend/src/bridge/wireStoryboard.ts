// The storyboard of a screenplay episode as its commands answer it, one typed
// call per storyboard command, and the progress event of a generation.
import { pickExportPath } from "./dialogs";
import { invokeWithDraft } from "./draft";
import { subscribe, type Subscription } from "./events";

/** What a quote or a generation covers. */
export type StoryboardTarget = { kind: "scene"; sceneId: string } | { kind: "episode" } | { kind: "assets" };

export type ClipHook = "freeze" | "hold" | "flash";

export interface StoryboardSubshot {
  seconds: number;
  shot: string;
  camera: string;
  picture: string;
}

/** A spoken line; `cue` is left out when empty and `voice` when there is none. */
export interface StoryboardLine {
  speaker: string;
  text: string;
  cue?: string;
  voice?: string | null;
}

export interface StoryboardCaptionCue {
  block: number;
  picture: string;
}

/** One stored clip, with its id first and its ready-to-copy prompt last. */
export interface StoryboardClip {
  id: string;
  shot: string;
  seconds: number;
  start: string;
  picture: string;
  action: string;
  camera: string;
  end: string;
  link: string;
  sound: string;
  shots: StoryboardSubshot[];
  people: string[];
  blocks: number[];
  lines: StoryboardLine[];
  captionCues: StoryboardCaptionCue[];
  hook: ClipHook | null;
  memory: boolean;
  warnings: string[];
  prompt: string;
}

export interface MissingAppearance {
  name: string;
  entityId: number | null;
}

/** The stored storyboard of one scene; `stale` when the scene changed since. */
export interface StoryboardScene {
  sceneId: string;
  number: string;
  stale: boolean;
  createdAt: string;
  heading: string;
  omittedLines: number;
  omittedActions: number;
  warnings: string[];
  missingAppearances: MissingAppearance[];
  clips: StoryboardClip[];
}

export interface AssetPrompt {
  name: string;
  prompt: string;
}

/** The stored assets of an episode; `prompt` is the whole assets section. */
export interface StoryboardAssets {
  stale: boolean;
  createdAt: string;
  tone: string;
  arc: string;
  people: AssetPrompt[];
  locations: AssetPrompt[];
  props: AssetPrompt[];
  prompt: string;
}

/** What `storyboard_read` answers: the stored scenes in episode order, and the assets or null. */
export interface StoryboardRead {
  title: string;
  scenes: StoryboardScene[];
  assets: StoryboardAssets | null;
}

/** The plan of a generation and its price; `basis` goes back to the start unchanged. */
export interface StoryboardQuote {
  basis: string;
  provider: string;
  characters: number;
  requests: number;
  minFen: number;
  maxFen: number;
  sceneCount: number;
  includeAssets: boolean;
}

export interface StoryboardGenerateRequest {
  episodeId: number;
  target: StoryboardTarget;
  basis: string;
  permit: number;
  runId: string;
}

export interface StoryboardProgress {
  runId: string;
  phase: "assets" | "scene" | "saved" | string;
  current: number;
  total: number;
}

export const STORYBOARD_PROGRESS = "storyboard-progress";

const EXPORT_FILTER = "Markdown";
const EXPORT_EXTENSION = "md";

export const storyboardApi = {
  storyboardRead: (bookPath: string, activeDraftId: number, episodeId: number) =>
    invokeWithDraft<StoryboardRead>("storyboard_read", { bookPath, activeDraftId, episodeId }),
  storyboardQuote: (bookPath: string, activeDraftId: number, episodeId: number, target: StoryboardTarget) =>
    invokeWithDraft<StoryboardQuote>("storyboard_quote", { bookPath, activeDraftId, episodeId, target }),
  /** Answers once the run has ended; progress comes meanwhile as "storyboard-progress". */
  storyboardGenerate: (bookPath: string, activeDraftId: number, request: StoryboardGenerateRequest) =>
    invokeWithDraft<{ cancelled: boolean }>("storyboard_generate", { bookPath, activeDraftId, request }),
  storyboardCancel: (bookPath: string, activeDraftId: number, runId: string) => invokeWithDraft<null>("storyboard_cancel", { bookPath, activeDraftId, runId }),
  /** Asks for a Markdown file and writes the episode's storyboard there; false when the dialog was cancelled. */
  storyboardExport: async (bookPath: string, activeDraftId: number, episodeId: number, title: string) => {
    const path = await pickExportPath(title, EXPORT_FILTER, EXPORT_EXTENSION, " · 分镜");
    if (path === null) return false;
    await invokeWithDraft<null>("storyboard_export", { bookPath, activeDraftId, episodeId, path });
    return true;
  },
};

const isProgress = (p: unknown): p is StoryboardProgress => {
  const x = p as Partial<StoryboardProgress> | null;
  return typeof x?.runId === "string" && typeof x.phase === "string" && typeof x.current === "number" && typeof x.total === "number";
};

/** Hears the progress of every storyboard run; malformed payloads are dropped. */
export function onStoryboardProgress(listener: (progress: StoryboardProgress) => void): Subscription {
  return subscribe<unknown>(STORYBOARD_PROGRESS, (payload) => {
    if (isProgress(payload)) listener(payload);
  });
}
