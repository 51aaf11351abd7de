// A stand-in for the routing worker where the tests have none: it answers each
// request with the worker's own code, on a copy, when `flush` is called, or
// fails as told.
import { answerRoutes, type RouteAnswer, type RouteRequest } from "./routeMessages";

export type FakeMode = "answers" | "fails" | "silent";

export function fakeRouteWorker(mode: FakeMode) {
  const queued: RouteRequest[] = [];
  const made: FakeWorker[] = [];
  class FakeWorker {
    onmessage: ((event: MessageEvent<RouteAnswer>) => void) | null = null;
    onerror: ((event: { preventDefault: () => void }) => void) | null = null;
    constructor() {
      made.push(this);
      queueMicrotask(() => mode === "answers" && this.onmessage?.({ data: { kind: "ready" } } as MessageEvent<RouteAnswer>));
    }
    postMessage(request: RouteRequest) {
      queued.push(structuredClone(request));
      if (mode === "fails") queueMicrotask(() => this.onerror?.({ preventDefault: () => {} }));
    }
    terminate() {}
  }
  /** Answers every request asked so far. */
  const flush = () => {
    for (const request of queued.splice(0)) {
      const lines = structuredClone(answerRoutes(request));
      made.at(-1)?.onmessage?.({ data: { kind: "routes", id: request.id, lines } } as MessageEvent<RouteAnswer>);
    }
  };
  return { FakeWorker, flush, queued };
}
