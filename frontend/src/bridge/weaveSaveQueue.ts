import { errorText } from "./errors";
import { createSaveTimers } from "./saveQueue";
import type { WeaveSaveOutcome } from "./wireStoryWeave";

export const WEAVE_SAVE_FAILED = "故事脉络没有保存成功。 ";
export const WEAVE_CONFLICT = "书中的故事脉络已有更新。请选择要保存的版本。";
export const WEAVE_QUIET_MS = 450;
export const WEAVE_MAX_WAIT_MS = 1800;
export const WEAVE_RETRY_MS = 750;
const AUTO_RETRIES = 2;

export type WeaveStatusName = "saving" | "saved" | "error" | "conflict";

export interface WeaveStatus {
  status: WeaveStatusName;
  revision: number;
  clientVersion: number;
  error: string | null;
  /** The book will not take the latest document as it is: trying it again changes nothing. */
  refused?: boolean;
}

export interface WeaveSnapshot<D> {
  state: D;
  clientVersion: number;
}

export interface WeaveQueueOptions<D> {
  initial: { document: D; revision: number };
  save: (expectedRevision: number, document: D) => Promise<WeaveSaveOutcome>;
  onStatus: (status: WeaveStatus) => void;
  /**
   * Whether a failed save would fail the same way again (the book changed, the
   * document breaks a rule of the book). Such a failure is not retried.
   */
  isRefusal?: (failure: unknown) => boolean;
}

export interface WeaveSaveQueue<D> {
  /** Takes a snapshot newer than the latest; answers whether it was taken. */
  update: (snapshot: WeaveSnapshot<D>) => boolean;
  current: () => { state: D; clientVersion: number; revision: number };
  hasUnsaved: () => boolean;
  /** Resolves once the book holds the latest snapshot. */
  flush: () => Promise<void>;
  retry: () => Promise<void>;
  /** After a conflict: writes the latest snapshot over the book's version. */
  replaceSavedVersion: () => Promise<void>;
  /** The author gave up the unsaved snapshot (after copying it): leaving no longer waits for it. */
  discard: () => void;
  isDiscarded: () => boolean;
  /** The book refused the latest snapshot and would refuse it again. */
  isRefused: () => boolean;
  dispose: () => void;
}

/** Failures of reading or writing the file may pass; anything else the book said is its answer. */
export function isWeaveRefusal(failure: unknown): boolean {
  if (typeof failure !== "string") return false;
  return !failure.startsWith("读写书籍文件时出错：") && !failure.startsWith("读写文件时出错：");
}

/**
 * The story weave's writer: the latest snapshot of the frame goes to the book
 * under the revision the queue last saw, after 450 ms of quiet and at most
 * 1800 ms after the first unsaved one, one save at a time. A conflict stops
 * every save until the author chooses a version; a refusal is not retried
 * until the document changes or the author asks.
 */
export function createWeaveSaveQueue<D>({ initial, save, onStatus, isRefusal = isWeaveRefusal }: WeaveQueueOptions<D>): WeaveSaveQueue<D> {
  let latest: WeaveSnapshot<D> = { state: initial.document, clientVersion: 0 };
  let expected = initial.revision;
  let saved = 0;
  let conflict: number | null = null;
  // The client version and text of the snapshot the book refused.
  let refused: { clientVersion: number; text: string } | null = null;
  let discarded = false;
  let failures = 0;
  let disposed = false;
  let running: Promise<void> | null = null;

  const report = (status: WeaveStatusName, error: string | null = null, refusal = false) => {
    if (disposed) return;
    const record: WeaveStatus = { status, revision: conflict ?? expected, clientVersion: latest.clientVersion, error };
    if (refusal) record.refused = true;
    onStatus(record);
  };

  const timers = createSaveTimers(() => void flush().catch(() => {}), WEAVE_MAX_WAIT_MS);

  const loop = async () => {
    while (!disposed && latest.clientVersion > saved) {
      const snapshot = latest;
      report("saving");
      let outcome: WeaveSaveOutcome;
      try {
        outcome = await save(expected, snapshot.state);
      } catch (failure) {
        if (disposed) return;
        const text = WEAVE_SAVE_FAILED + errorText(failure);
        if (isRefusal(failure)) {
          refused = { clientVersion: snapshot.clientVersion, text };
          report("error", text, true);
        } else {
          failures += 1;
          report("error", text);
          if (failures <= AUTO_RETRIES) timers.arm(WEAVE_RETRY_MS * failures);
        }
        throw new Error(text);
      }
      if (disposed) return;
      if (outcome.status === "conflict") {
        conflict = outcome.revision;
        report("conflict", WEAVE_CONFLICT);
        throw new Error(WEAVE_CONFLICT);
      }
      expected = outcome.revision;
      saved = snapshot.clientVersion;
      failures = 0;
    }
    report("saved");
  };

  function flush(): Promise<void> {
    if (disposed || discarded) return Promise.resolve();
    if (conflict !== null) return Promise.reject(new Error(WEAVE_CONFLICT));
    // The same snapshot again would only be refused again.
    if (refused && refused.clientVersion === latest.clientVersion) return Promise.reject(new Error(refused.text));
    timers.clear();
    if (running) return running;
    if (latest.clientVersion <= saved) return Promise.resolve();
    running = loop().finally(() => {
      running = null;
    });
    return running;
  }

  const update = (snapshot: WeaveSnapshot<D>) => {
    if (disposed || snapshot.clientVersion <= latest.clientVersion) return false;
    latest = { state: structuredClone(snapshot.state), clientVersion: snapshot.clientVersion };
    discarded = false;
    // Still in conflict: the frame's newer snapshot hears so, or its label would say it is saving.
    if (conflict !== null) {
      report("conflict", WEAVE_CONFLICT);
      return true;
    }
    refused = null;
    failures = 0;
    if (!running) {
      report("saving");
      timers.arm(WEAVE_QUIET_MS);
    }
    return true;
  };

  return {
    update,
    current: () => ({ state: latest.state, clientVersion: latest.clientVersion, revision: expected }),
    hasUnsaved: () => !discarded && (latest.clientVersion > saved || running !== null),
    flush,
    retry: () => {
      refused = null;
      failures = 0;
      return flush();
    },
    replaceSavedVersion: () => {
      if (conflict === null) return flush();
      expected = conflict;
      conflict = null;
      failures = 0;
      return flush();
    },
    discard: () => {
      timers.clear();
      discarded = true;
    },
    isDiscarded: () => discarded,
    isRefused: () => refused !== null && refused.clientVersion === latest.clientVersion,
    dispose: () => {
      disposed = true;
      timers.clear();
    },
  };
}
