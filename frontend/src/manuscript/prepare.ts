/**
 * Everything between a chosen file and the import review: reading, decoding,
 * cleaning and the proposed split. It runs in a worker where it can (see
 * offThread.ts) and on the page otherwise, so it keeps no state of its own.
 */
import { manuscriptFromBytes, type EncodingId, type Manuscript } from "./read";
import { nextTask } from "../bridge/jsonBlob";
import { adoptWordSums, proposeSplit, wordSums, type SplitState } from "./split";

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
 * one text (cleaned lines never hold a line break) and are cut again on the
 * page, their running word sums beside them so the page need not count again.
 */
export type WorkerAnswer =
  | { kind: "step"; step: PrepareStep }
  | { kind: "done"; manuscript: Omit<Manuscript, "lines">; text: string; sums: Float64Array; split: SplitState }
  | { kind: "failed"; failure: string };

export type DoneAnswer = Extract<WorkerAnswer, { kind: "done" }>;

export const joinLines = (lines: string[]) => lines.join("\n");

/** The worker's answer for what it prepared; `sums` can be transferred. */
export function doneAnswer(prepared: Prepared): DoneAnswer {
  // The page holds the bytes already; sending them back would copy 10 MB again.
  // One long string crosses to the page far faster than 60,000 short ones.
  const { lines, ...rest } = prepared.manuscript;
  return {
    kind: "done",
    manuscript: { ...rest, bytes: new Uint8Array(0) },
    text: joinLines(lines),
    sums: wordSums(lines),
    split: { ...prepared.split, lines: [] },
  };
}

/** UTF-16 units of the text cut into lines in one task of the page: a few milliseconds. */
export const CUT_UNITS = 1 << 19;

/** `text.split("\n")`, a slice per task, so a long manuscript holds the page in no one task. */
export async function cutLines(text: string, units = CUT_UNITS): Promise<string[]> {
  if (text === "") return [];
  const lines: string[] = [];
  for (let at = 0; at <= text.length;) {
    let end = at + units >= text.length ? -1 : text.indexOf("\n", at + units);
    if (end < 0) end = text.length;
    for (const line of text.slice(at, end).split("\n")) lines.push(line);
    at = end + 1;
    if (at <= text.length) await nextTask();
  }
  return lines;
}

/** The worker's answer as the page uses it, with the page's own bytes. */
export async function preparedFromAnswer(answer: DoneAnswer, bytes: Uint8Array): Promise<Prepared> {
  const lines = await cutLines(answer.text);
  adoptWordSums(lines, answer.sums);
  return { manuscript: { ...answer.manuscript, bytes, lines }, split: { ...answer.split, lines } };
}

export interface WorkerRequest {
  fileName: string;
  bytes: Uint8Array;
  encoding: EncodingId | null;
}
