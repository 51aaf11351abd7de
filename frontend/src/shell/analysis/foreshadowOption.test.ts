import { beforeEach, describe, expect, it } from "vitest";
import type { ForeshadowEstimate } from "../../bridge/wire";
import { currentPage, initialAppState, useAppStore } from "../../store/appStore";
import { installFakeIpc, settle } from "../../test/fakeIpc";
import { book, openFixtureBook, s } from "../../test/storeFixture";
import type { ApproveOptions } from "../CostApproval";
import { EstimateDialogController, foreshadowLine } from "./estimateDialog";
import { resetAiStatus } from "./aiStatus";
import { estimate, status } from "./fixtures";

const scan = (over: Partial<ForeshadowEstimate> = {}): ForeshadowEstimate => ({
  provider: "DeepSeek",
  chars: 3000,
  minFen: 2,
  maxFen: 5,
  fingerprint: "f9",
  chapterIds: [4, 5, 6],
  firstTitle: "第四章",
  lastTitle: "第六章",
  ...over,
});

beforeEach(() => {
  useAppStore.setState(initialAppState, true);
  resetAiStatus();
  localStorage.clear();
  openFixtureBook();
  s().setPrefs({ aiEnabled: true } as never);
});

describe("the foreshadow option of the organise dialog", () => {
  it("is offered for a whole-book organise only", () => {
    installFakeIpc({});
    const whole = new EstimateDialogController({ bookPath: book.path, onClose: () => {} });
    expect(whole.foreshadowOffered()).toBe(true);
    whole.chooseMode("arcs");
    expect(whole.foreshadowOffered()).toBe(false);
    const chosen = new EstimateDialogController({ bookPath: book.path, chapter: { mode: "new", ids: [1], title: "第一章" }, onClose: () => {} });
    expect(chosen.foreshadowOffered()).toBe(false);
    s().setPrefs({ aiEnabled: true, modules: { foreshadow: false } } as never);
    expect(whole.foreshadowOffered()).toBe(false);
  });

  it.each([
    [scan(), "伏笔扫描会把「第四章」至「第六章」共 3 章的已保存正文发送给 DeepSeek。"],
    [scan({ chapterIds: [4], lastTitle: "第四章" }), "伏笔扫描会把「第四章」共 1 章的已保存正文发送给 DeepSeek。"],
    [scan({ chars: 0 }), "伏笔扫描需要书中已有正文。"],
  ])("says what the scan sends: %#", (part, line) => {
    expect(foreshadowLine(part)).toBe(line);
  });

  it("estimates the scan with the run, asks its consent, starts it with the fingerprint and opens its results", async () => {
    const ipc = installFakeIpc({
      ai_estimate: () => estimate({ chapters: 1, chars: 100, maxFen: 3, requiresNetwork: true, foreshadow: scan() }),
      ai_start: () => null,
      ai_status: () => status(),
    });
    let closed = 0;
    const dialog = new EstimateDialogController({ bookPath: book.path, onClose: () => closed++ });
    dialog.toggleForeshadow();
    await settle();
    expect(ipc.calls.at(-1)?.args).toMatchObject({ mode: "new", foreshadow: true });
    let asked: ApproveOptions | undefined;
    await dialog.start({
      approve: async (_, options) => ((asked = options), true),
      permit: async () => ({ permit: 9, provider: "deepseek" }),
      signal: new AbortController().signal,
    });
    expect(asked?.consents).toContainEqual({ provider: "deepseek", scope: "foreshadow", disclosure: "所选章节的正文会发给 DeepSeek 扫描伏笔。" });
    expect(ipc.calls.find((c) => c.cmd === "ai_start")?.args).toMatchObject({ permit: 9, foreshadowFingerprint: "f9" });
    expect(closed).toBe(1);
    await settle(30);
    const page = currentPage(s().tabs.find((t) => t.id === s().activeTabId));
    expect(page).toMatchObject({ view: "tools", tool: "foreshadow", scan: { chapterIds: [4, 5, 6] } });
  });
});
