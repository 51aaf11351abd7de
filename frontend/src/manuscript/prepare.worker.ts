/// <reference lib="webworker" />
// Reads and splits a manuscript away from the page's main thread.
import { joinLines, prepareManuscript, type WorkerAnswer, type WorkerRequest } from "./prepare";

const scope = self as unknown as DedicatedWorkerGlobalScope;
const answer = (message: WorkerAnswer) => scope.postMessage(message);

scope.onmessage = async (event: MessageEvent<WorkerRequest>) => {
  const { fileName, bytes, encoding } = event.data;
  try {
    const prepared = await prepareManuscript(fileName, bytes, encoding, (step) => answer({ kind: "step", step }));
    // The page holds the bytes already; sending them back would copy 10 MB again.
    // One long string crosses to the page far faster than 60,000 short ones.
    const { lines, ...rest } = prepared.manuscript;
    answer({ kind: "done", manuscript: { ...rest, bytes: new Uint8Array(0) }, text: joinLines(lines), split: { ...prepared.split, lines: [] } });
  } catch (failure) {
    answer({ kind: "failed", failure: typeof failure === "string" ? failure : String((failure as Error)?.message ?? failure) });
  }
};
