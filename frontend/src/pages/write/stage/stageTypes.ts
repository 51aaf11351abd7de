// The stage records as the back end sends and takes them. Offsets count
// UTF-16 units of the newline-normalised text they belong to, which is how
// the editor measures its own text.

export type Emotion = "joy" | "anger" | "sadness" | "fear" | "love" | "disgust" | "desire";
export type ReaderMood = "amusement" | "curiosity" | "tension" | "excitement" | "anger" | "compassion";

export const READER_MOODS: { value: ReaderMood; label: string }[] = [
  { value: "amusement", label: "搞笑" },
  { value: "curiosity", label: "好奇" },
  { value: "tension", label: "紧张" },
  { value: "excitement", label: "兴奋" },
  { value: "anger", label: "气愤" },
  { value: "compassion", label: "哀怜" },
];

export interface ChapterMoodSpan {
  startOffset: number;
  endOffset: number;
  mood: ReaderMood;
  intensity: number;
  /** true: drawn or cut by the author; absent: drawn by the analysis. */
  manual?: boolean;
  reactionVersion?: number;
}

export interface ChapterStage {
  slotKey?: string;
  frameId?: string;
  collapsed?: boolean;
  /** Empty for an untitled stage. */
  title: string;
  startOffset: number;
  endOffset: number;
  emotion?: Emotion;
  intensity?: number;
  moods?: ChapterMoodSpan[];
}

/** The stored stages on the text they were cut on, while it differs from the chapter text. */
export interface StageAnchor {
  content: string;
  stages: ChapterStage[];
  manual: boolean;
}

/** A structure row as the stage commands report it; sent back verbatim. */
export interface StageSnapshot {
  sourceText: string;
  analysisSource?: string;
  primaryAnalysisSource?: string;
  stagesJson: string;
  manual: boolean;
  ignoreGeneration: number;
  primaryIgnoreGeneration: number;
  primaryRetry: boolean;
  moodRetry: boolean;
  moodBackfill: boolean;
  moodRefreshPending: boolean;
}

export type ChangeStatus = "new" | "modified" | "clean";

/** The answer of every stage command. */
export interface StageEditResult {
  stages: ChapterStage[];
  stagesManual: boolean;
  stagesRevision: number;
  stageAnchor?: StageAnchor;
  changeStatus: ChangeStatus;
  before: StageSnapshot | null;
  after: StageSnapshot | null;
}

/** The stage members closing a chapter answer (get_chapter, save_chapter, stage commands). */
export interface ChapterStageFields {
  stages?: ChapterStage[];
  stagesManual: boolean;
  stagesRevision: number;
  stageAnchor?: StageAnchor;
}

/** Stages merged into one: their frame notes go into the survivor's note. */
export interface FrameMerge {
  into: string;
  from: string[];
}

/** A stage command as the band asks the page to run it. */
export type StageCommand =
  | { kind: "save"; content: string; stages: ChapterStage[]; frameMerge?: FrameMerge }
  | { kind: "resume"; content: string }
  | { kind: "restore"; content: string; expected: StageSnapshot | null; snapshot: StageSnapshot | null };

/** The stage edit a chapter save carries with its text. */
export interface SaveStageEdit {
  content: string;
  stages: ChapterStage[];
  manual: true;
  expectedRevision: number;
  framePosition?: { frameId: string; position: number | null };
}
