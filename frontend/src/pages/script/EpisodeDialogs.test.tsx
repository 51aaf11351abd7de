import { act, type ReactElement } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { AiKeyGate } from "../../shell/AiKeyGate";
import { attachRoot, detachRoot } from "../../test/domRoot";
import { installFakeIpc, settle, type FakeIpc } from "../../test/fakeIpc";
import { OutlineConfirmDialog, SceneReconvertDialog } from "./EpisodeDialogs";
import { BOOK, episodeOf, episodeRows, openForDialogs, outlineScene, quoteHandlers } from "./scriptPageFixture";

let root: Root | null = null;
let container: HTMLElement;
let ipc: FakeIpc;
const outline = [outlineScene(0, 3, "入门", { characters: ["林照"] }), outlineScene(4, 4, "收徒", { intExt: "内", location: "大殿", characters: ["陆衡"] })];
const episode = { ...episodeOf(episodeRows()[0]), status: "outline" as const, outline };

beforeEach(openForDialogs);
afterEach(() => detachRoot(root, container));

async function show(dialog: ReactElement) {
  ipc = installFakeIpc({
    ...quoteHandlers(),
    script_start: () => ({ id: 11, draftId: 2 }),
  });
  ({ container, root } = attachRoot());
  await act(async () => {
    root!.render(<AiKeyGate checkAtStart={false}>{dialog}</AiKeyGate>);
    await settle(20);
  });
}
const button = (text: string) => [...document.querySelectorAll("button")].find((b) => b.textContent === text);
async function click(el: Element | undefined) {
  await act(async () => {
    (el as HTMLElement).click();
    await settle(40);
  });
}

describe("the episode's dialogs", () => {
  it("confirms an outline split and merged by the author, and starts on it", async () => {
    await show(<OutlineConfirmDialog bookPath={BOOK} episode={episode} onStarted={() => {}} onClose={() => {}} />);
    expect(document.querySelector(".script-convert-dialog")?.textContent).toContain("第1集 · 将生成 2 场");
    await click(button("拆分"));
    expect((document.querySelector("input[aria-label=拆分位置]") as HTMLInputElement).value).toBe("2");
    await click(button("确认拆分"));
    expect(document.querySelector(".script-convert-dialog")?.textContent).toContain("将生成 3 场");
    await click(document.querySelectorAll(".script-outline li")[2].querySelector("button") ?? undefined);
    await click(button("按大纲生成剧本"));
    const sent = ipc.calls.find((c) => c.cmd === "script_start")!.args.target as { outline: { startPara: number; endPara: number }[] };
    expect(sent.outline.map((o) => [o.startPara, o.endPara])).toEqual([
      [0, 1],
      [2, 4],
    ]);
  });

  it("reconverts a hand-edited scene only once its edits may be replaced", async () => {
    const edited = { id: "scene-1", heading: "山门", slug: null, cast: [], blocks: [], source: null, sourceProseHash: null, manualEdited: true };
    await show(<SceneReconvertDialog bookPath={BOOK} episode={episode} scene={edited} onStarted={() => {}} onClose={() => {}} />);
    expect(document.querySelector(".cost-button")?.hasAttribute("disabled")).toBe(true);
    await click(document.querySelector("input[type=checkbox]") ?? undefined);
    await click(document.querySelector(".cost-button") ?? undefined);
    expect(ipc.calls.find((c) => c.cmd === "script_start")?.args.target).toEqual({ kind: "scene", episodeId: 11, sceneId: "scene-1", replaceEdited: true });
  });
});
