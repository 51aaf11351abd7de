// The continuation commands: previews, a session per book, streamed runs,
// the adoption snapshot and the recovery of unadopted text.
import type { AiProvider } from "./wireAi";
import type { NoteScope } from "./wireFrames";
import { invokeWithDraft } from "./draft";

/** The back-end event of one streamed piece of a run. */
export const CONTINUE_DELTA = "ai-continue://delta";
/** The window event after a run, a remove or a strip: recovery readers of that chapter read again. */
export const CONTINUE_RECOVERY = "dirad:continue-recovery";

export interface ContinueDelta {
  requestId: string;
  text: string;
}

export interface ContinueRecoveryEvent {
  bookPath: string;
  chapterId: number;
}

/** What to write: continue or rewrite a frame, or propose its detail points. */
export interface FrameRequest {
  eraId?: string | null;
  worldRevision?: number | null;
  worldStamp?: string | null;
  chapterId: number;
  insertOffset: number;
  baseText: string;
  frameId: string;
  title: string;
  note: string;
  scope: NoteScope;
  targetChars: number;
  appendChars?: number | null;
  rewrite?: boolean;
  occurrenceId?: string | null;
  slotId?: string | null;
  continuation?: string | null;
  skipReplay?: boolean;
  onlySelected?: boolean;
  completed?: string[];
}

export interface ReceiptLine {
  label: string;
  chars: number;
}

export interface Receipt {
  world?: { id: string; title: string; when: string; worldRevision: number; sent: string };
  used: ReceiptLine[];
  omitted: { label: string; reason: string }[];
}

export interface Replay {
  chars: number;
  sample: string;
  against: string;
  skipTo: number;
  removeFrom: number;
  removeTo: number;
  ranges: [number, number][];
}

export type LengthCheck = { kind: "ok" } | { kind: "short"; got: number; min: number; cutByLimit: boolean } | { kind: "long"; got: number; max: number };

export interface Guard {
  replay: Replay | null;
  length: LengthCheck;
  cutAt: number | null;
}

export interface Overflow {
  needed: number;
  budget: number;
  required: ReceiptLine[];
  hints: { text: string; action: string }[];
  receipt: Receipt;
}

/** What a run that reached its call booked (fen); `bookingOpen` while an abandoned call may still book, within the quote. */
export interface Booking {
  bookedFen?: number;
  bookingOpen?: boolean;
}

/**
 * Beside a prose run's text: `recoveryError` when the book could not keep it
 * (the text lives only in the page), `cause` when an interruption was not the
 * network's though its reason says "network".
 */
export interface RunNotes {
  recoveryError?: string;
  cause?: string;
}

export type ContinueResult = Booking &
  RunNotes &
  (
    | { status: "done"; text: string; usage: unknown; fen: number; truncated: boolean; boundaries: string[]; guard: Guard; receipt: Receipt }
    | { status: "interrupted"; text: string; reason: string; usage: unknown; guard: Guard; receipt: Receipt }
    | ({ status: "overflow" } & Overflow)
    | { status: "cancelled" }
    | { status: "expired" }
    | { status: "key"; error: string }
    | { status: "error"; error: string }
  );

export type PreviewResult =
  { status: "ready"; receipt: Receipt; inputChars: number; maxTokens: number; fenLow: number; fenHigh: number } | ({ status: "overflow" } & Overflow);

export interface FrameRecovery {
  frameId: string;
  targetChars: number;
  deltaChars: number;
  scope: NoteScope;
  hasNote: boolean;
  rewrite?: boolean;
}

export interface SlotTarget {
  occurrenceId: string;
  slotId: string;
}

/** One continuation text with what is needed to show, check and store it again. */
export interface Recovery {
  requestId: string;
  text: string;
  guard: Guard;
  receipt: Receipt;
  mode: string;
  frame?: FrameRecovery;
  target?: SlotTarget;
}

/** A stage of the chapter structure as the back end writes it; the write page knows its keys. */
export interface StageRecord {
  title: string;
  startOffset: number;
  endOffset: number;
  [key: string]: unknown;
}

/** The stage state a save's stage edit starts from. */
export interface ContinueStageWrite {
  content: string;
  stages: StageRecord[];
  manual: boolean;
  expectedRevision: number;
  framePosition?: { frameId: string; position: number | null };
}

export interface AdoptionBaseline {
  original: ContinueStageWrite;
  current: StageRecord[];
}

export const continueApi = {
  aiContinuePreview: (bookPath: string, request: FrameRequest) => invokeWithDraft<PreviewResult>("ai_continue_preview", { bookPath, request }),
  aiFrameDetailPreview: (bookPath: string, request: FrameRequest) => invokeWithDraft<PreviewResult>("ai_frame_detail_preview", { bookPath, request }),
  aiContinueOpen: (bookPath: string, permit: number, provider: AiProvider) => invokeWithDraft<string>("ai_continue_open", { bookPath, permit, provider }),
  /** `acceptedFen`: the top of the quote the author accepted; the run books no more. */
  aiContinueStart: (bookPath: string, session: string, requestId: string, request: FrameRequest, acceptedFen: number) =>
    invokeWithDraft<ContinueResult>("ai_continue_start", { bookPath, session, requestId, request, acceptedFen }),
  aiFrameDetailStart: (bookPath: string, session: string, requestId: string, request: FrameRequest, acceptedFen: number) =>
    invokeWithDraft<ContinueResult>("ai_frame_detail_start", { bookPath, session, requestId, request, acceptedFen }),
  aiContinueStop: (bookPath: string, session: string, requestId: string) => invokeWithDraft<null>("ai_continue_stop", { bookPath, session, requestId }),
  aiContinueClose: (bookPath: string, session: string) => invokeWithDraft<null>("ai_continue_close", { bookPath, session }),
  aiContinueSnapshot: (bookPath: string, chapterId: number, expected: string) =>
    invokeWithDraft<AdoptionBaseline | null>("ai_continue_snapshot", { bookPath, chapterId, expected }),
  aiContinueRecoveryRead: (bookPath: string, chapterId: number) => invokeWithDraft<Recovery | null>("ai_continue_recovery_read", { bookPath, chapterId }),
  aiContinueRecoveryRemove: (bookPath: string, chapterId: number, requestId: string) =>
    invokeWithDraft<null>("ai_continue_recovery_remove", { bookPath, chapterId, requestId }),
  aiContinueStripReplay: (bookPath: string, chapterId: number, candidate: Recovery) =>
    invokeWithDraft<Recovery>("ai_continue_strip_replay", { bookPath, chapterId, candidate }),
};

export type ContinueApi = typeof continueApi;
