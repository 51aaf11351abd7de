/// <reference lib="webworker" />
// Reads and splits a manuscript away from the page's main thread.
import { doneAnswer, prepareManuscript, type WorkerAnswer, type WorkerRequest } from "./prepare";

const scope = self as unknown as DedicatedWorkerGlobalScope;
const answer = (message: WorkerAnswer) => scope.postMessage(message);

scope.onmessage = async (event: MessageEvent<WorkerRequest>) => {
  const { fileName, bytes, encoding } = event.data;
  try {
    const prepared = await prepareManuscript(fileName, bytes, encoding, (step) => answer({ kind: "step", step }));
    const message = doneAnswer(prepared);
    scope.postMessage(message, [message.sums.buffer]);
  } catch (failure) {
    answer({ kind: "failed", failure: typeof failure === "string" ? failure : String((failure as Error)?.message ?? failure) });
  }
};
