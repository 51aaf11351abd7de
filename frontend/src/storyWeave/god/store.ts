// The route draft's storage through the host's plan relay: one plan id per
// opening, a request id per draft call with its own time-out, saves 350 ms
// after the last change, and a change made during a save saved again after it.
import { randomToken } from "../model/ids";

export const SAVE_TIMEOUT = "保存服务未响应，请重试。";
const DRAFT_TIMEOUT_MS = 12000;
const SAVE_DELAY_MS = 350;

export type StoreStatus = { kind: "saving" } | { kind: "saved" } | { kind: "error"; text: string };

type Send = (message: { type: string; [key: string]: unknown }) => void;

interface Waiting {
  resolve(draft: unknown): void;
  reject(error: Error): void;
  timer: ReturnType<typeof setTimeout>;
}

export interface RouteStore {
  readonly planId: string;
  readonly targetId: string;
  open(targetId: string, capture: () => unknown, status: (s: StoreStatus) => void): Promise<unknown>;
  post(type: string, fields?: Record<string, unknown>): void;
  touch(): void;
  flush(): Promise<void>;
  saveForScene(targetId: string): Promise<void>;
  hasUnsaved(): boolean;
  close(): void;
  /** Takes draft answers; anything else goes to `other`. */
  handle(message: Record<string, unknown>, other: (message: Record<string, unknown>) => void): void;
}

export function createRouteStore(send: Send): RouteStore {
  let planId = "";
  let targetId = "";
  let capture: () => unknown = () => null;
  let status: (s: StoreStatus) => void = () => undefined;
  const waiting = new Map<string, Waiting>();
  let changes = 0;
  let savedChanges = 0;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let saving: Promise<void> | null = null;

  function request(type: string, fields: Record<string, unknown>, target = targetId): Promise<unknown> {
    const requestId = randomToken();
    return new Promise((resolve, reject) => {
      const t = setTimeout(() => {
        waiting.delete(requestId);
        reject(new Error(SAVE_TIMEOUT));
      }, DRAFT_TIMEOUT_MS);
      waiting.set(requestId, { resolve, reject, timer: t });
      send({ type: `story-weave:plan-${type}`, planId, targetId: target, requestId, ...fields });
    });
  }

  async function save(): Promise<void> {
    while (changes !== savedChanges) {
      const at = changes;
      status({ kind: "saving" });
      await request("draft-save", { draft: capture() });
      savedChanges = at;
    }
    status({ kind: "saved" });
  }

  function run(): Promise<void> {
    clearTimeout(timer);
    timer = undefined;
    if (!saving)
      saving = save()
        .catch((error: Error) => {
          status({ kind: "error", text: error.message });
          throw error;
        })
        .finally(() => {
          saving = null;
        });
    return saving;
  }

  const store: RouteStore = {
    get planId() {
      return planId;
    },
    get targetId() {
      return targetId;
    },
    open(target, take, report) {
      planId = randomToken();
      targetId = target;
      capture = take;
      status = report;
      changes = savedChanges = 0;
      return request("draft-read", {}).then((answer) => (answer as { draft?: unknown }).draft ?? null);
    },
    post(type, fields = {}) {
      send({ type: `story-weave:plan-${type}`, planId, targetId, ...fields });
    },
    touch() {
      changes += 1;
      status({ kind: "saving" });
      clearTimeout(timer);
      timer = setTimeout(() => void run().catch(() => undefined), SAVE_DELAY_MS);
    },
    async flush() {
      if (changes === savedChanges && !saving) return;
      await run();
      if (changes !== savedChanges) await run();
    },
    async saveForScene(target) {
      await request("draft-save", { draft: capture() }, target);
      targetId = target;
    },
    hasUnsaved: () => changes !== savedChanges,
    close() {
      clearTimeout(timer);
      for (const w of waiting.values()) clearTimeout(w.timer);
      waiting.clear();
      send({ type: "story-weave:plan-close", planId });
    },
    handle(message, other) {
      if (message.planId !== planId) return;
      if (message.type !== "story-weave:plan-draft") return other(message);
      const w = waiting.get(String(message.requestId));
      if (!w) return;
      waiting.delete(String(message.requestId));
      clearTimeout(w.timer);
      if (typeof message.error === "string") w.reject(new Error(message.error));
      else w.resolve(message);
    },
  };
  return store;
}
