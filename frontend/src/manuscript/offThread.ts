/**
 * Runs prepareManuscript in a Web Worker so that a long manuscript never
 * freezes the page. Word files stay on the page (their converted HTML needs
 * the DOM parser, which workers lack), and so does everything where no worker
 * can start; the result is the same either way.
 */
import { prepareManuscript, preparedFromAnswer, type Prepared, type PrepareStep, type WorkerAnswer, type WorkerRequest } from "./prepare";
import { isWordFile, type EncodingId } from "./read";

const WORKER_SILENCE_MS = 5000;

export function prepareOffThread(fileName: string, bytes: Uint8Array, encoding: EncodingId | null, report: (step: PrepareStep) => void): Promise<Prepared> {
  const onPage = () => prepareManuscript(fileName, bytes, encoding, report);
  if (isWordFile(fileName) || typeof Worker === "undefined") return onPage();
  let worker: Worker;
  try {
    worker = new Worker(new URL("./prepare.worker.ts", import.meta.url), { type: "module" });
  } catch {
    return onPage();
  }
  return new Promise<Prepared>((resolve, reject) => {
    let settled = false;
    let heard = false;
    const finish = () => {
      settled = true;
      clearTimeout(watchdog);
      worker.terminate();
    };
    // A worker that cannot load (an engine that refuses module workers on
    // this scheme) leaves the work to the page, whether it says so with an
    // error or stays silent: its first step comes within milliseconds.
    const fallBack = () => {
      if (settled) return;
      finish();
      onPage().then(resolve, reject);
    };
    const watchdog = setTimeout(() => {
      if (!heard) fallBack();
    }, WORKER_SILENCE_MS);
    worker.onmessage = (event: MessageEvent<WorkerAnswer>) => {
      heard = true;
      const message = event.data;
      if (message.kind === "step") {
        report(message.step);
        return;
      }
      finish();
      if (message.kind === "failed") reject(message.failure);
      else preparedFromAnswer(message, bytes).then(resolve, reject);
    };
    worker.onerror = (event) => {
      event.preventDefault();
      fallBack();
    };
    // The page keeps its bytes for another encoding; the worker gets a copy
    // handed over, since cloning 10 MB into a message held the page far longer.
    const copy = bytes.slice();
    worker.postMessage({ fileName, bytes: copy, encoding } satisfies WorkerRequest, [copy.buffer]);
  });
}
