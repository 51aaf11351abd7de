// The screenplay page beside a conversion run: it shows what the run wrote
// into the open episode, how a run ended and what it booked (in the summary
// line, whose record may be an earlier run's), and its tab keeps the open
// episode.
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { RunOutcome } from "../../bridge/wireScriptPage";
import { deferred, installFakeIpc, settle, type FakeIpc, type Handler } from "../../test/fakeIpc";
import { s } from "../../test/storeFixture";
import { clickSettled, hideTab, showInTab, typeInto } from "../../test/tabPage";
import { currentPage } from "../../store/tabs";
import { BOOK, episodeRows, openForDialogs, PROGRESS, scriptHandlers, type EpisodeRow } from "./scriptPageFixture";
import { ScriptPage } from "./ScriptPage";

let rows: EpisodeRow[];
let ipc: FakeIpc;
let page: HTMLElement;

beforeEach(() => {
  rows = episodeRows();
  openForDialogs();
});
afterEach(hideTab);

async function open(over: Record<string, Handler> = {}) {
  ipc = installFakeIpc({ ...scriptHandlers(rows), ...over });
  page = await showInTab({ view: "write", draftScope: 2 }, (p, tabId) => <ScriptPage page={p} tabId={tabId} />);
}

const lines = () => [...page.querySelectorAll<HTMLInputElement>(".script-line input")].map((i) => i.value);
const button = (text: string) => [...page.querySelectorAll("button")].find((b) => b.textContent === text);

async function emit(payload: Record<string, unknown>) {
  await act(async () => {
    ipc.emit("script:progress", { bookPath: BOOK, draftId: 2, sceneId: null, ...payload });
    await settle(30);
  });
}

/** The run writes the whole body of episode 11 at once, as a planned episode is written. */
function runWrites() {
  rows[0].content = "山门 晨\n林照踏上石阶";
  rows[0].scriptLines = [{ k: "h", sid: "scene-1", cs: [] }, "a"];
}

describe("the open episode follows the run that writes it", () => {
  beforeEach(() => {
    rows[0] = { ...rows[0], content: "", scriptLines: ["a"] };
  });

  it("the run's closing event, naming no scene, brings the written lines in", async () => {
    await open();
    expect(lines()).toEqual([""]);
    runWrites();
    await emit({ episodeId: 11 });
    expect(lines()).toEqual(["山门 晨", "林照踏上石阶"]);
  });

  it("a read overtaken by a later one still brings the lines it was asked for", async () => {
    await open();
    const held = deferred();
    const answer = scriptHandlers(rows).get_chapter;
    ipc.handlers.get_chapter = async (a) => {
      await held.promise;
      return answer(a);
    };
    runWrites();
    await emit({ episodeId: 11, sceneId: "scene-1" });
    // An event about another episode reads the open one again, lightly, before the first read is back.
    await emit({ episodeId: 12 });
    held.resolve();
    await act(() => settle(30));
    expect(lines()).toEqual(["山门 晨", "林照踏上石阶"]);
  });

  it("keeps what the author typed over the run's write", async () => {
    await open();
    await typeInto(page.querySelector<HTMLInputElement>(".script-line input")!, "雨夜");
    ipc.handlers.save_chapter = () => new Promise(() => {});
    runWrites();
    await emit({ episodeId: 11 });
    expect(lines()).toEqual(["雨夜"]);
  });
});

describe("how the last run ended", () => {
  const outcome = (o: Partial<RunOutcome>): RunOutcome => ({
    message: "第三集生成失败：DeepSeek 返回的本集正文为空或格式损坏，请重新生成本集本次已记费用 ¥0.0012。",
    episodeId: 13,
    episodeOnly: false,
    ...o,
  });
  // Said in the summary line when the open episode has one, else above the episode.
  const told = () => page.querySelector(".script-outcome[role=status], .script-summary[role=status] .script-summary-outcome")?.textContent ?? null;

  it.each([
    ["a draft-wide message", outcome({}), true],
    ["a message about an episode that is gone", outcome({ episodeOnly: true }), true],
    ["a message about the open episode", outcome({ episodeOnly: true, episodeId: 11 }), true],
    ["a message about another episode that is there", outcome({ episodeOnly: true, episodeId: 12 }), false],
  ])("shows %s on the page", async (_name, last, shown) => {
    await open({ script_progress: () => ({ ...PROGRESS, outcome: last }) });
    expect(told()).toBe(shown ? last.message : null);
  });

  it("takes the summary line's place of what the record wrote, which may be an earlier run's, and stands above an episode without one", async () => {
    const last = outcome({});
    let record = true;
    const episode = scriptHandlers(rows).script_episode_get;
    await open({
      script_progress: () => ({ ...PROGRESS, outcome: last }),
      script_episode_get: (a) => (record ? episode(a) : { ...(episode(a) as object), conversion: null }),
    });
    expect(page.querySelector(".script-summary")?.textContent).toBe(last.message + "质检 3 处提醒 · 查看撤销这次转换");
    expect(page.querySelector(".script-outcome")).toBeNull();
    record = false;
    await clickSettled(button("第2集"));
    expect(page.querySelector(".script-outcome[role=status]")?.textContent).toBe(last.message);
    expect(page.querySelector(".script-summary")).toBeNull();
  });

  it("appears when the run settles and is said once, not again under the episode", async () => {
    let last: RunOutcome | null = null;
    const episode = scriptHandlers(rows).script_episode_get;
    await open({
      script_progress: () => ({ ...PROGRESS, outcome: last }),
      script_episode_get: (a) => ({ ...(episode(a) as object), message: last?.message ?? null }),
    });
    expect(told()).toBeNull();
    last = outcome({});
    await emit({ episodeId: 13 });
    expect(told()).toBe(last.message);
    expect(page.textContent!.split("本次已记费用").length).toBe(2);
  });
});

describe("the tab of the page", () => {
  it("keeps the open episode, so a reload comes back to it", async () => {
    await open();
    const shown = () => currentPage(s().tabs.find((t) => t.id === s().activeTabId));
    expect(shown()).toEqual({ view: "write", draftScope: 2, chapter: { chapterId: 11 } });
    await clickSettled(button("第2集"));
    expect(shown()).toEqual({ view: "write", draftScope: 2, chapter: { chapterId: 12 } });
    expect(s().tabs[0].history.entries).toHaveLength(1);
  });
});
