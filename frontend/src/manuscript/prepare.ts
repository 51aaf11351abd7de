/**
 * Everything between a chosen file and the import review: reading, decoding,
 * cleaning and the proposed split. It runs in a worker where it can (see
 * offThread.ts) and on the page otherwise, so it keeps no state of its own.
 */
import { manuscriptFromBytes, type EncodingId, type Manuscript } from "./read";
import { proposeSplit, type SplitState } from "./split";

export type PrepareStep = { stage: "reading"; done: number; total: number } | { stage: "splitting"; lines: number };

export interface Prepared {
  manuscript: Manuscript;
  split: SplitState;
}

export async function prepareManuscript(
  fileName: string,
  bytes: Uint8Array,
  encoding: EncodingId | null | undefined,
  report: (step: PrepareStep) => void,
): Promise<Prepared> {
  const manuscript = await manuscriptFromBytes(fileName, bytes, encoding, (done, total) => report({ stage: "reading", done, total }));
  report({ stage: "splitting", lines: manuscript.lines.length });
  return { manuscript, split: proposeSplit(manuscript.lines, manuscript.headingHints) };
}

/**
 * What the worker answers; a failure is the text to show. The lines travel as
 * one text (cleaned lines never hold a line break) and are cut again on the page.
 */
export type WorkerAnswer =
  | { kind: "step"; step: PrepareStep }
  | { kind: "done"; manuscript: Omit<Manuscript, "lines">; text: string; split: SplitState }
  | { kind: "failed"; failure: string };

export const joinLines = (lines: string[]) => lines.join("\n");

/** The worker's answer as the page uses it, with the page's own bytes. */
export function preparedFromAnswer(answer: Extract<WorkerAnswer, { kind: "done" }>, bytes: Uint8Array): Prepared {
  const lines = answer.text === "" ? [] : answer.text.split("\n");
  return { manuscript: { ...answer.manuscript, bytes, lines }, split: { ...answer.split, lines } };
}

export interface WorkerRequest {
  fileName: string;
  bytes: Uint8Array;
  encoding: EncodingId | null;
}
