import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { ScriptWeaveSuggestion } from "../../../bridge/wireScriptWeave";
import type { Document } from "../../../storyWeave/model/types";
import { attachRoot, detachRoot } from "../../../test/domRoot";
import { settle } from "../../../test/fakeIpc";
import type { ImportHost, ScriptDialogState } from "./importHost";
import { ScriptEventImportDialog } from "./ScriptEventImportDialog";
import type { PrepareSteps } from "./scriptPrepare";

const DOC: Document = {
  version: 1,
  tracks: [{ id: "track-1", title: "主线", color: 0, hidden: false }],
  facts: [{ id: "e", title: " 夜袭", track: "track-1", start: 0, end: 1440, startClock: false, endClock: false, note: "", beats: [] }],
  parts: [],
};
const SUGGESTIONS: ScriptWeaveSuggestion[] = [
  { title: "夜袭", fromEpisode: 1, toEpisode: 1, track: "track-1", summary: "城外起火" },
  { title: "渡江", fromEpisode: 2, toEpisode: 4, track: "track-1", summary: "连夜过江" },
];

let root: Root | null = null;
let container: HTMLElement;
let imported: { titles: string[]; days: number }[];
let closed: number;
let refuse: string | null;

beforeEach(() => {
  ({ root, container } = attachRoot());
  imported = [];
  closed = 0;
  refuse = null;
});
afterEach(() => detachRoot(root, container));

const steps: PrepareSteps = {
  flush: async () => {},
  quote: async () => ({ basis: "b", characters: 10, requests: 1, minFen: 1, maxFen: 2, provider: "DeepSeek" }),
  approve: async () => true,
  permit: async () => ({ permit: 1, provider: "deepseek" }),
  analyze: async () => ({ events: SUGGESTIONS, error: null }),
  kept: new Map(),
};
const host = {
  importScriptEvents: async (_d: ScriptDialogState, chosen: readonly ScriptWeaveSuggestion[], period: { start: number; end: number }) => {
    if (refuse) throw new Error(refuse);
    imported.push({ titles: chosen.map((s) => s.title), days: (period.end - period.start) / 1440 });
  },
} as unknown as ImportHost;

async function open() {
  const dialog: ScriptDialogState = { kind: "script", anchor: null, document: DOC, clientVersion: 3 };
  await act(async () => {
    root!.render(<ScriptEventImportDialog dialog={dialog} host={host} steps={steps} onClose={() => (closed += 1)} toast={() => {}} />);
    await settle(30);
  });
}
const rows = () =>
  [...container.querySelectorAll(".weave-import-suggestion")].map((r) => [(r.querySelector("input") as HTMLInputElement).checked, r.textContent]);
const submit = () => [...container.querySelectorAll("button")].find((b) => b.textContent?.startsWith("导入 "))!;

describe("the screenplay event dialog", () => {
  it("lists the suggestions, leaves those of a known title unticked, and imports the ticked ones over the chosen days", async () => {
    await open();
    expect(rows()).toEqual([
      [false, "夜袭 · 第 1 集 · 主线 · 已有同名事件城外起火"],
      [true, "渡江 · 第 2–4 集 · 主线连夜过江"],
    ]);
    expect(submit().textContent).toBe("导入 1 个事件");
    await act(async () => {
      (container.querySelector(".weave-import-suggestion input") as HTMLInputElement).click();
      await settle();
    });
    await act(async () => {
      submit().click();
      await settle();
    });
    expect(imported).toEqual([{ titles: ["夜袭", "渡江"], days: 30 }]);
  });

  it("shows a failure in the dialog and keeps it open", async () => {
    refuse = "故事脉络已有改动，请重新整理后导入。";
    await open();
    await act(async () => {
      submit().click();
      await settle();
    });
    expect([container.querySelector("[role=alert]")?.textContent, closed]).toEqual([refuse, 0]);
  });
});
