import { beforeEach, describe, expect, it } from "vitest";
import type { Prefs } from "../../bridge/wire";
import type { TurnAnswer, TurnInput } from "../../bridge/wireVidozod";
import { initialAppState, useAppStore } from "../../store/appStore";
import { memeEntry } from "../../test/memeFixture";
import { deferred, installFakeIpc, settle, type FakeIpc } from "../../test/fakeIpc";
import { book, drafts, openFixtureBook, s } from "../../test/storeFixture";
import { TEXT } from "../agent/texts";
import { call, reply } from "../agent/testRig";
import { VidozodAgent } from "../agent/VidozodAgent";
import { panelDeps } from "./panelDeps";

// The agent as the panel builds it: the main window's real store, its real
// tools, and only the back end faked.

type Step = TurnAnswer | (() => Promise<TurnAnswer>);

let ipc: FakeIpc;
let script: Step[];
let inputs: TurnInput[];
let created: string[];

const balance = { id: 7, spentYuan: 0, estimatedYuan: 0, limitYuan: 1 };
beforeEach(() => {
  useAppStore.setState(initialAppState, true);
  script = [];
  inputs = [];
  created = [];
  ipc = installFakeIpc({
    vidozod_open: () => balance,
    vidozod_turn: (args) => {
      inputs.push(args.input as TurnInput);
      const next = script.shift();
      if (!next) throw "脚本里没有更多回复";
      return typeof next === "function" ? next() : next;
    },
    vidozod_cancel: () => balance,
    vidozod_history_read: () => [],
    vidozod_history_save: () => null,
    backup_now: () => ({ last: null }),
    meme_search: () => ({ items: [{ id: 3 }], total: 1, nextOffset: null }),
    meme_find_in_text: () => [{ id: 3 }],
    meme_get: (args) => ({ entry: memeEntry(args.id as number), original: null }),
    meme_stats: () => ({ staleDays: 3, level: "moderate" }),
    meme_create: (args) => {
      created.push((args.fields as { title: string }).title);
      return memeEntry(40, { title: (args.fields as { title: string }).title });
    },
    drafts_list: () => ({ drafts, currentDraftId: s().draftId }),
    draft_word_stats: () => [],
    draft_set_current: (args) => ({ drafts, currentDraftId: args.draftId as number }),
  });
  openFixtureBook();
  s().setPrefs({ aiProvider: "deepseek" } as Prefs);
});

async function attached() {
  const agent = new VidozodAgent(book.path, s().bookRevision, panelDeps());
  agent.attach();
  await agent.loadHistory();
  return agent;
}

/** What the model was sent back for the tool call named `name`, last time it was called. */
function resultOf(name: string): string {
  for (const input of [...inputs].reverse()) {
    const asked = input.messages.flatMap((m) => ("tool_calls" in m ? (m.tool_calls ?? []) : [])).filter((c) => c.function.name === name);
    const answers = asked.map((c) => input.messages.find((m) => m.role === "tool" && m.tool_call_id === c.id));
    const found = answers.at(-1);
    if (found) return String(found.content);
  }
  return "";
}

const callsOf = (cmd: string) => ipc.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
const actions = (agent: VidozodAgent) => agent.getSnapshot().entries.filter((e) => e.kind === "action");

describe("the panel's agent on the real store", () => {
  it.each([
    ["the memes module is switched off", { aiProvider: "deepseek", modules: { memes: false } }],
    ["high-risk memes are blocked", { aiProvider: "deepseek", memeBlockHigh: true }],
  ])("stops and forgets the past and the meme ids when %s", async (_what, changed) => {
    const agent = await attached();
    script.push(reply("", [call("meme_search", { query: "梗" })]), reply("查到了"));
    await agent.send("查一下梗", "deepseek");
    expect(resultOf("meme_search")).toContain("梗3");
    expect(agent.past.length).toBeGreaterThan(0);

    // A message under way when the preference flips stops there.
    const gate = deferred<TurnAnswer>();
    script.push(() => gate.promise);
    const sending = agent.send("再读一条", "deepseek");
    await settle();
    s().setPrefs(changed as Prefs);
    gate.resolve(reply("", [call("meme_read", { id: 3 })]));
    await sending;
    expect(agent.getSnapshot().entries.at(-1)?.text).toBe(TEXT.stoppedNotice);
    expect(callsOf("vidozod_cancel")).toHaveLength(1);
    expect(agent.past).toEqual([]);

    // Back on, a read of the id found before the change must look it up again.
    s().setPrefs({ aiProvider: "deepseek" } as Prefs);
    script.push(reply("", [call("meme_read", { id: 3 })]), reply("要先查"));
    await agent.send("读第 3 条梗", "deepseek");
    expect(resultOf("meme_read")).toContain(TEXT.toolFailedForModel);
    expect(actions(agent).at(-1)).toMatchObject({ outcome: "error", text: "读梗的解释" + TEXT.unfinished + TEXT.unknownIds });
    expect(callsOf("meme_get")).toHaveLength(1);
    agent.detach();
  });

  it("after a tool switches the draft, later tools of the message see no selection and writes ask first", async () => {
    const agent = await attached();
    const revision = s().draftRevision;
    script.push(
      reply("", [call("app_load_tools", { module: "book" }), call("draft_list", {})]),
      reply("", [call("meme_find_in_selection", {})]),
      reply("", [call("draft_switch", { draftId: 2 }), call("meme_find_in_selection", {})]),
      reply("", [call("meme_add", { title: "新梗" })]),
      reply("记好了"),
    );
    const sending = agent.send("切到剧本，再把选中的梗记下", "deepseek", "这句话里有梗");
    for (let i = 0; i < 50 && agent.getSnapshot().phase !== "confirm"; i++) await settle();

    expect(s().draftId).toBe(2);
    expect(s().draftRevision).toBe(revision + 1);
    const [before, after] = callsOf("meme_find_in_text").map((c) => c.text);
    expect(before).toBe("这句话里有梗");
    expect(after).toBeUndefined();
    expect(actions(agent).map((a) => a.text)).toContain("在选区查梗" + TEXT.unfinished + "请先在正文选中文字");
    // One write would go without asking; after the switch it waits for the author.
    expect(agent.getSnapshot().phase).toBe("confirm");
    expect(created).toEqual([]);

    agent.decide(true);
    await sending;
    expect(created).toEqual(["新梗"]);
    expect(agent.getSnapshot().entries.at(-1)?.text).toBe("记好了");
    agent.detach();
  });
});
