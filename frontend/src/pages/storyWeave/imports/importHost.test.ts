import { describe, expect, it } from "vitest";
import type { Document } from "../../../storyWeave/model/types";
import type { WeaveBridge } from "../weaveBridge";
import { createImportHost, type ArcDialogState, type ImportDialogState } from "./importHost";
import { storyPeriod } from "./period";

const BOOK = "/books/长河.dirad";
const DOC: Document = { version: 1, tracks: [{ id: "track-1", title: "主线", color: 0, hidden: false }], facts: [], parts: [] };
const ARCS = [
  { id: 1, parentId: null, title: "甲篇", color: 0, source: "manual", chapters: 2, firstPosition: 0 },
  { id: 2, parentId: null, title: "乙篇", color: 1, source: "manual", chapters: 1, firstPosition: 2 },
];
const VOLUMES = [
  { id: 1, title: "卷一", chapters: [1, 1, 2, null].map((arcId, i) => ({ id: i + 1, volumeId: 1, title: "章", wordCount: 0, changeStatus: "none", arcId })) },
];
const flush = () => new Promise((r) => setTimeout(r, 0));

/** A host on a stand-in bridge whose base the test moves; commands and effects land in `log`. */
function harness(setup: { revision?: number; clientVersion?: number; dismissed?: boolean; volumes?: unknown[]; state?: Document; preview?: unknown } = {}) {
  const log: string[] = [];
  const dialogs: (ImportDialogState | null)[] = [];
  const base = { state: setup.state ?? DOC, clientVersion: setup.clientVersion ?? 0, revision: setup.revision ?? 0 };
  const previews: ((value: unknown) => void)[] = [];
  const bridge = {
    arcImportBase: () => ({ ...base }),
    applyArcImport: (document: Document, version: number) => {
      log.push(`apply ${version} ${document.facts.map((f) => f.id).join(",")}`);
      base.clientVersion += 1;
      base.state = document;
    },
    flush: async () => void log.push("flush"),
  } as unknown as WeaveBridge;
  const host = createImportHost({
    bookPath: BOOK,
    bridge: () => bridge,
    isCurrent: () => true,
    flushPending: async () => void log.push("flush main"),
    toast: (text) => void log.push(`toast ${text}`),
    show: (dialog) => void dialogs.push(dialog),
    aiEnabled: () => true,
    episodes: [],
    commands: {
      storyWeaveArcImportPrompt: async (_path, dismiss = false) => (log.push(`prompt ${dismiss}`), setup.dismissed === true || dismiss),
      listArcs: async () => ARCS as never,
      listVolumes: async () => (setup.volumes ?? VOLUMES) as never,
      storyWeaveDiradPreview: (_path, document) => {
        log.push("preview");
        return new Promise((resolve) => previews.push(resolve)).then((answer) => (answer === "same" ? { document, count: 0, eventIds: [] } : answer)) as never;
      },
    },
  });
  return { host, log, dialogs, base, previews };
}

describe("the arc import offer", () => {
  it.each<[string, Parameters<typeof harness>[0], boolean, string[], number]>([
    ["the automatic offer of a new weave opens the dialog", {}, true, ["prompt false"], 1],
    ["a put-off offer stays away", { dismissed: true }, true, ["prompt false"], 0],
    ["an edit before the arcs load withdraws it", { clientVersion: 1 }, true, ["prompt false"], 0],
    ["a saved weave is not offered by itself", { revision: 3 }, true, ["prompt false"], 0],
    ["the toolbar asks no prompt and opens on an edited weave", { clientVersion: 4, revision: 3 }, false, [], 1],
    ["the toolbar says so when no chapter has an arc", { volumes: [] }, false, ["toast 写作目录里还没有归入篇章的章节。"], 0],
    ["the automatic offer says nothing when no chapter has an arc", { volumes: [] }, true, ["prompt false"], 0],
  ])("%s", async (_name, setup, automatic, log, opened) => {
    const h = harness(setup);
    await h.host.offerArcImport(automatic);
    expect(h.log).toEqual(log);
    expect(h.dialogs.filter(Boolean)).toHaveLength(opened);
  });

  it("puts the automatic offer off for good, while the toolbar's cancel just closes", async () => {
    const h = harness();
    await h.host.offerArcImport(true);
    const dialog = h.dialogs[0] as ArcDialogState;
    await h.host.dismissArcImport(dialog);
    await h.host.dismissArcImport({ ...dialog, automatic: false });
    expect(h.log).toEqual(["prompt false", "prompt true", "toast 可随时点工具栏的「从正文篇章导入」。"]);
    expect(h.dialogs.slice(1)).toEqual([null, null]);
  });

  it("refreshes the conflicts of a weave that moved on and imports on the next try", async () => {
    const h = harness();
    await h.host.offerArcImport(false);
    const dialog = h.dialogs[0] as ArcDialogState;
    h.base.clientVersion = 2;
    h.base.state = {
      ...DOC,
      facts: [{ id: "x", title: "甲篇", track: "track-1", start: 0, end: 1440, startClock: false, endClock: false, note: "", beats: [] }],
    };
    const period = storyPeriod(2020, 3, "months");
    await expect(h.host.importArcs(dialog, period, new Set())).rejects.toThrow("故事脉络已有改动，请重新核对后再导入。");
    const fresh = h.dialogs[1] as ArcDialogState;
    expect([fresh.clientVersion, fresh.conflicts]).toEqual([2, [{ title: "甲篇", facts: ["x"], parts: [] }]]);
    await h.host.importArcs(fresh, period, new Set(["甲篇"]));
    expect(h.log.slice(-3)).toEqual([
      "flush main",
      "apply 2 manuscript-fact-1,manuscript-fact-2",
      "toast 已导入 2 个事件，跳过 0 个同名篇章。1 章未归入篇章。",
    ]);
  });
});

describe("the novel supplement", () => {
  it("acts on the latest press only, and refuses a preview the weave outran", async () => {
    const h = harness({ state: DOC });
    const first = h.host.supplementFromDirad();
    await flush();
    const second = h.host.supplementFromDirad();
    await flush();
    const placed = {
      ...DOC,
      facts: [{ id: "n1", title: "夜渡", track: "track-1", start: 0, end: 1440, startClock: false, endClock: false, note: "", beats: [] }],
    };
    h.previews[0]({ document: placed, count: 1, eventIds: ["n1"] });
    h.base.clientVersion = 5;
    h.previews[1]({ document: placed, count: 1, eventIds: ["n1"] });
    await Promise.all([first, second]);
    expect(h.log).toEqual(["flush", "preview", "flush", "preview", "toast 故事脉络已有改动，请再点一次补排。"]);
    const third = h.host.supplementFromDirad();
    await flush();
    h.previews[2]("same");
    await third;
    expect(h.log.slice(-1)).toEqual(["toast 已转换的集暂无可补排的小说讲述。"]);
  });
});
