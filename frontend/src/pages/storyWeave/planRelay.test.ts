import { describe, expect, it } from "vitest";
import type { AiProvider } from "../../bridge/wireAi";
import type { PlanSuggestAnswer } from "../../bridge/wireStoryWeavePlan";
import { createPlanRelay, type PlanCommands, type RelaySettings } from "./planRelay";

const BOOK = "/books/雪夜.dirad";
const flush = () => new Promise((r) => setTimeout(r, 0));

interface Gate<T> {
  promise: Promise<T>;
  open: (value: T) => void;
}
const gate = <T>(): Gate<T> => {
  let open!: (value: T) => void;
  const promise = new Promise<T>((r) => (open = r));
  return { promise, open };
};

/** A relay on recording stand-ins: every command, access call and post lands in `log` in order. */
function harness(options: { answers?: PlanSuggestAnswer[]; permitProvider?: AiProvider; consent?: boolean; holdConsent?: boolean; holdOpen?: boolean } = {}) {
  const log: string[] = [];
  const posted: Record<string, unknown>[] = [];
  const sent: unknown[] = [];
  const settings: RelaySettings = { enabled: true, inspiration: true, provider: "deepseek" };
  const answers = [...(options.answers ?? [{ status: "ready", directions: [] }])];
  const holds = { consent: gate<boolean>(), open: gate<string>() };
  let sessions = 0;
  const commands: PlanCommands = {
    storyWeavePlanOpen: async (_b, permit, provider) => {
      log.push(`open ${permit} ${provider}`);
      const id = "s" + ++sessions;
      return options.holdOpen ? holds.open.promise.then(() => id) : id;
    },
    storyWeavePlanSuggest: async (_b, session, requestId, request) => {
      log.push(`suggest ${session} ${requestId}`);
      sent.push(request);
      return answers.shift() ?? { status: "ready", directions: [] };
    },
    storyWeavePlanStop: async (_b, session, requestId) => void log.push(`stop ${session} ${requestId}`) as never,
    storyWeavePlanClose: async (_b, session) => void log.push(`close ${session}`) as never,
    storyWeavePlanRead: async (_b, target) => (log.push(`read ${target}`), { version: 1 }),
    storyWeavePlanSave: async (_b, target) => void log.push(`save ${target}`) as never,
    storyWeavePlanDelete: async () => {
      throw new Error("没能删除草稿");
    },
  };
  const relay = createPlanRelay({
    bookPath: BOOK,
    settings: () => settings,
    post: (type, payload) => {
      posted.push({ type, ...payload });
      log.push(["post", type, payload.status, payload.error].filter(Boolean).join(" "));
    },
    commands,
    access: {
      consent: async (provider) => {
        log.push(`consent ${provider}`);
        return options.holdConsent ? holds.consent.promise : options.consent !== false;
      },
      permit: async () => (log.push("permit"), { permit: 7, provider: options.permitProvider ?? "deepseek" }),
      selectInspiration: async () => (log.push("pick"), [3, 1]),
    },
  });
  const send = (type: string, data: Record<string, unknown>) => relay.message(type, { planId: "p1", ...data }, null);
  // The plan becomes current with its first draft read, as the frame opens it.
  const start = async (requestId = "r1", request: Record<string, unknown> = { object: "出城" }, withInspiration = false) => {
    send("plan-draft-read", { requestId: "d0", targetId: "e1" });
    await flush();
    send("plan-suggest", { requestId, request, withInspiration });
  };
  return { relay, log, posted, sent, settings, holds, send, start };
}

// The first suggestion of a plan: its draft read, consent, a permit, a session, then the request.
const OPENED = ["read e1", "post plan-draft", "consent deepseek", "permit", "open 7 deepseek", "post plan-suggestions started", "suggest s1 r1"];

describe("the plan relay", () => {
  it.each<[string, Parameters<typeof harness>[0], (h: ReturnType<typeof harness>) => Promise<void>, string[]]>([
    [
      "a first suggestion asks consent and a permit and opens a session; the next one reuses it",
      {},
      async (h) => {
        await h.start("r1");
        await flush();
        h.send("plan-suggest", { requestId: "r2", request: { object: "再想" } });
        await flush();
      },
      [...OPENED, "post plan-suggestions ready", "consent deepseek", "post plan-suggestions started", "suggest s1 r2", "post plan-suggestions ready"],
    ],
    [
      "an expired session is replaced once under the same request id, with one started",
      { answers: [{ status: "expired" }, { status: "beats", items: [] }] },
      async (h) => {
        await h.start("r1", { scene: "s" });
        await flush();
      },
      [...OPENED, "permit", "open 7 deepseek", "suggest s2 r1", "post plan-suggestions beats"],
    ],
    [
      "two expiries report the expired session",
      { answers: [{ status: "expired" }, { status: "expired" }] },
      async (h) => {
        await h.start();
        await flush();
      },
      [...OPENED, "permit", "open 7 deepseek", "suggest s2 r1", "post plan-suggestions error AI 编排会话已过期，可以重试。"],
    ],
    [
      "a consent for DeepSeek and a permit for OpenAI asks again for OpenAI",
      { permitProvider: "openai" },
      async (h) => {
        await h.start();
        await flush();
      },
      [
        "read e1",
        "post plan-draft",
        "consent deepseek",
        "permit",
        "consent openai",
        "open 7 openai",
        "post plan-suggestions started",
        "suggest s1 r1",
        "post plan-suggestions ready",
      ],
    ],
    [
      "a refused consent ends cancelled without a permit",
      { consent: false },
      async (h) => {
        await h.start();
        await flush();
      },
      ["read e1", "post plan-draft", "consent deepseek", "post plan-suggestions cancelled"],
    ],
    [
      "a stop during the consent sends no stop and posts nothing",
      { holdConsent: true },
      async (h) => {
        await h.start();
        await flush();
        h.send("plan-stop", { requestId: "r1" });
        h.holds.consent.open(true);
        await flush();
      },
      ["read e1", "post plan-draft", "consent deepseek"],
    ],
    [
      "a stop while the session opens closes it as soon as it arrives",
      { holdOpen: true },
      async (h) => {
        await h.start();
        await flush();
        h.send("plan-stop", { requestId: "r1" });
        h.holds.open.open("");
        await flush();
      },
      ["read e1", "post plan-draft", "consent deepseek", "permit", "open 7 deepseek", "close s1"],
    ],
    [
      "a stop naming another request is ignored",
      {},
      async (h) => {
        await h.start();
        h.send("plan-stop", { requestId: "other" });
        await flush();
      },
      [...OPENED, "post plan-suggestions ready"],
    ],
    [
      "inspiration on a route request ends cancelled without calling anything",
      {},
      async (h) => {
        await h.start("r1", { scene: "s" }, true);
        await flush();
      },
      ["read e1", "post plan-draft", "post plan-suggestions cancelled"],
    ],
    [
      "switching the provider while a request runs cancels it and closes the session",
      { holdConsent: true },
      async (h) => {
        await h.start("r1");
        h.holds.consent.open(true);
        await flush();
        h.send("plan-suggest", { requestId: "r2", request: { object: "再想" } });
        h.settings.provider = "openai";
        h.relay.reconfigure();
        await flush();
      },
      [...OPENED, "post plan-suggestions ready", "consent deepseek", "post plan-suggestions cancelled", "close s1"],
    ],
    [
      "a draft read for another plan closes the previous plan's session; a failing delete answers its text",
      {},
      async (h) => {
        await h.start();
        await flush();
        h.relay.message("plan-draft-read", { planId: "p2", requestId: "d1", targetId: "e2" }, null);
        h.relay.message("plan-draft-delete", { planId: "p2", requestId: "d2", targetId: "e2" }, null);
        await flush();
      },
      [...OPENED, "post plan-suggestions ready", "close s1", "read e2", "post plan-draft", "post plan-draft 没能删除草稿"],
    ],
  ])("%s", async (_name, options, act, want) => {
    const h = harness(options);
    await act(h);
    expect(h.log).toEqual(want);
  });

  it("sends the picker's choice only, and never inspiration ids of a plain request or a route", async () => {
    const h = harness();
    await h.start("r1", { object: "甲", inspirationIds: [9] }, true);
    await flush();
    h.send("plan-suggest", { requestId: "r2", request: { object: "乙", inspirationIds: [9] } });
    await flush();
    h.send("plan-suggest", { requestId: "r3", request: { scene: "s", inspirationIds: [9] } });
    await flush();
    expect(h.sent).toEqual([{ object: "甲", inspirationIds: [3, 1] }, { object: "乙" }, { scene: "s" }]);
    expect(h.posted.filter((p) => p.status === "started").map((p) => p.requestId)).toEqual(["r1", "r2", "r3"]);
  });
});
