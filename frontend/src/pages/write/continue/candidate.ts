// The one candidate of an editor and the events that move it. Events of
// another run (by id) change nothing, except start and clear.
import type { Guard, Overflow, Receipt } from "../../../bridge/wireContinue";
import type { NoteScope } from "../../../bridge/wireFrames";

export type Phase = "asking" | "streaming" | "ready" | "interrupted" | "accepting";

/** What a run was asked to write, and where. */
export interface Basis {
  mode: "frame";
  frameId: string;
  title: string;
  slotKey: string | null;
  /** Where a planned frame goes among the stages; null for a stage's frame. */
  position: number | null;
  targetChars: number;
  scope: NoteScope;
  deltaChars: number;
  hasNote: boolean;
  rewrite: boolean;
  /** The boundaries of later plot points, as the prompt named them. */
  boundaries: string[];
}

export interface Candidate {
  id: string;
  phase: Phase;
  raw: string;
  guard: Guard | null;
  receipt: Receipt | null;
  fen: number | null;
  truncated: boolean;
  basis: Basis;
  error: string | null;
  overflow: Overflow | null;
  recovered: boolean;
  /** Why the book could not keep the text: it lives only in this page. */
  unkept: string | null;
}

export type CandidateEvent =
  | { kind: "start"; id: string; basis: Basis; raw: string; recovered?: { guard: Guard; receipt: Receipt; unkept?: string | null } }
  | { kind: "previewed"; id: string; receipt: Receipt }
  | { kind: "stream"; id: string }
  | { kind: "delta"; id: string; text: string }
  | { kind: "ready"; id: string; text: string; guard: Guard; receipt: Receipt; fen: number; truncated: boolean; boundaries: string[]; unkept?: string | null }
  | {
      kind: "interrupt";
      id: string;
      error: string;
      text?: string;
      guard?: Guard;
      receipt?: Receipt;
      overflow?: Overflow;
      fen?: number | null;
      unkept?: string | null;
    }
  | { kind: "accepting"; id: string }
  | { kind: "clear" };

export function nextCandidate(c: Candidate | null, e: CandidateEvent): Candidate | null {
  if (e.kind === "clear") return null;
  if (e.kind === "start") {
    const { id, basis, raw, recovered } = e;
    const base = { id, basis, raw, fen: null, truncated: false, error: null, overflow: null };
    return recovered
      ? { ...base, phase: "interrupted", guard: recovered.guard, receipt: recovered.receipt, recovered: true, unkept: recovered.unkept ?? null }
      : { ...base, phase: "asking", guard: null, receipt: null, recovered: false, unkept: null };
  }
  if (!c || c.id !== e.id) return c;
  switch (e.kind) {
    case "previewed":
      return c.phase === "asking" ? { ...c, receipt: e.receipt } : c;
    case "stream":
      return c.phase === "asking" ? { ...c, phase: "streaming" } : c;
    case "delta":
      return c.phase === "streaming" ? { ...c, raw: c.raw + e.text } : c;
    case "ready":
      if (c.phase !== "streaming") return c;
      return {
        ...c,
        phase: "ready",
        raw: e.text,
        guard: e.guard,
        receipt: e.receipt,
        fen: e.fen,
        truncated: e.truncated,
        basis: { ...c.basis, boundaries: e.boundaries },
        unkept: e.unkept ?? null,
      };
    case "interrupt":
      return {
        ...c,
        phase: "interrupted",
        error: e.error,
        raw: e.text ?? c.raw,
        guard: e.guard ?? c.guard,
        receipt: e.receipt ?? c.receipt,
        overflow: e.overflow ?? c.overflow,
        fen: e.fen ?? c.fen,
        unkept: e.unkept ?? c.unkept,
      };
    case "accepting":
      return { ...c, phase: "accepting" };
  }
}
