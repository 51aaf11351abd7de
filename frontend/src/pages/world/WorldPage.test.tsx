import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { routesOf, withRoutes, type BoardCard, type WorldBoardState, type WorldEdit } from "../../bridge/wireWorld";
import { applyWorldPatch, type WorldPatch } from "../../bridge/worldPatch";
import type { Page } from "../../store/pages";
import { deferred, installFakeIpc, settle, type Deferred, type FakeIpc } from "../../test/fakeIpc";
import { book, openFixtureBook, s } from "../../test/storeFixture";
import { clickSettled, hideTab, showInTab, typeInto } from "../../test/tabPage";
import { renderedUntil } from "../../test/until";
import { eraStorageKey } from "./board";
import { testCards } from "./fixtures";
import { WorldPage } from "./WorldPage";

const STALE = "另一个窗口改过地图、设定或推演，未覆盖。请重新读取后核对。";
const PAGE: Page = { view: "world", draftScope: 1 };

let container: HTMLElement;

/** A back end that keeps one board the way the host does: stamps, revisions and new cards. */
function boardBackEnd(cards: BoardCard[] = []) {
  let state: WorldBoardState = { cards, draftStamp: "d0", nextId: 10, revision: 0, sim: null, stamp: "s0", world: null };
  const saves: WorldEdit[] = [];
  const refuse: string[] = [];
  // A save that finds a gate here waits until the test opens it, as a slow disk would.
  const gates: Deferred<void>[] = [];
  const ipc: FakeIpc = installFakeIpc({
    world_read: () => structuredClone(state),
    // As the host does, the page's first read leaves the kept versions' routes out and reads them after.
    world_read_board: () => {
      const lean = structuredClone(state);
      for (const v of lean.world?.versions ?? []) delete v.routes;
      return lean;
    },
    world_read_routes: () => ({ revision: state.revision, versions: (state.world?.versions ?? []).map(({ id, routes }) => ({ id, routes })) }),
    // A patch is noted as the whole edit it stands for, over the board it was made on.
    world_patch: async ({ edit }) => {
      const { patch, ...rest } = edit as WorldEdit & { patch: WorldPatch };
      const world = state.world && applyWorldPatch(structuredClone(state.world), patch);
      return ipc.handlers.world_save({ edit: { ...rest, world }, stampsOnly: true });
    },
    world_save: async ({ edit, stampsOnly, keepRoutes }) => {
      const e = edit as WorldEdit;
      if (keepRoutes && e.world) e.world = withRoutes(e.world, routesOf(state.world));
      saves.push(structuredClone(e));
      const gate = gates.shift();
      if (gate) await gate.promise;
      const refusal = refuse.shift();
      if (refusal) throw refusal;
      if (e.revision !== state.revision || e.stamp !== state.stamp) throw STALE;
      let list = state.cards;
      for (const c of e.create ?? []) list = [...list, { ...c, aliases: [], source: "manual", parentId: null }];
      for (const c of e.restore ?? []) list = [...list, { ...c, aliases: [], source: "manual", parentId: null }];
      const gone = new Set((e.remove ?? []).map((c) => c.id));
      list = list.filter((c) => !gone.has(c.id));
      const changed = JSON.stringify(e.world) !== JSON.stringify(state.world);
      state = {
        ...state,
        cards: list,
        nextId: Math.max(state.nextId, ...list.map((c) => c.id + 1)),
        stamp: list.length === state.cards.length ? state.stamp : `s${list.length}`,
        revision: state.revision + (changed ? 1 : 0),
        world: structuredClone(e.world),
        sim: e.sim === undefined ? state.sim : structuredClone(e.sim),
      };
      // As the host does, a page that asks for stamps alone gets them unless cards changed.
      const cardsMoved = (e.create?.length ?? 0) + (e.remove?.length ?? 0) + (e.restore?.length ?? 0) > 0;
      if (stampsOnly && !cardsMoved) return { revision: state.revision, stamp: state.stamp, draftStamp: state.draftStamp };
      return structuredClone(state);
    },
  });
  return { ipc, saves, refuse, gates, state: () => state, setState: (next: WorldBoardState) => (state = next) };
}

beforeEach(() => {
  // jsdom draws nothing; the map's drawing is looked at in the browser.
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(null);
  openFixtureBook();
  localStorage.clear();
});
afterEach(() => {
  vi.restoreAllMocks();
  hideTab();
});

async function show() {
  container = await showInTab(PAGE, (page, tabId) => <WorldPage page={page} tabId={tabId} />);
}
/** A row of the card list, by the card's name. */
const cardRow = (name: string) => [...container.querySelectorAll(".world-card-name")].find((n) => n.textContent === name)?.closest("button") ?? undefined;
const button = (text: string) => [...container.querySelectorAll("button")].find((b) => b.textContent?.trim().startsWith(text));
const click = (el: Element | null | undefined) => clickSettled(el);
/** A click on the map at screen (x, y): the canvas has no size in the test, so the view is 1:1. */
async function clickMap(x: number, y: number) {
  const canvas = container.querySelector("canvas")!;
  await act(async () => {
    for (const type of ["pointerdown", "pointerup"]) canvas.dispatchEvent(new MouseEvent(type, { bubbles: true, clientX: x, clientY: y, button: 0 }));
    await settle(20);
  });
}
/** A blank map with 渡口 (card 3) at (100, 100) and 青石镇 (card 4) at (300, 100). */
async function twoPlaces() {
  const places: BoardCard[] = [
    { id: 3, type: "place", name: "渡口", aliases: [], source: "manual", parentId: null },
    { id: 4, type: "place", name: "青石镇", aliases: [], source: "manual", parentId: null },
  ];
  const back = boardBackEnd(places);
  await show();
  await click(button("创建空白"));
  for (const [name, x] of [
    ["渡口", 100],
    ["青石镇", 300],
  ] as const) {
    await click(cardRow(name));
    await click(button("放上图"));
    await clickMap(x, 100);
  }
  return back;
}
const text = () => container.textContent ?? "";

describe("the world page", () => {
  it("opens an empty map with the point tool, records a place at a clicked spot or a card without a place", async () => {
    const back = boardBackEnd();
    await show();
    await click(button("创建空白"));
    expect(text()).toContain("点一下地图，放第一个地点。");
    await click(button("先不放，只记设定"));
    await click(container.querySelector('[role="radio"][aria-checked="false"]'));
    await typeInto(container.querySelector<HTMLInputElement>('[aria-label="记一条"] input')!, "北军");
    const before = back.state().world;
    await click(button("记下"));
    expect(back.saves.at(-1)!.create).toEqual([{ id: 10, type: "faction", name: "北军" }]);
    expect(back.state().world).toEqual(before);
    expect(s().toast?.text).toBe("设定已记下");
    await click(button("◎ 标地点"));
    await clickMap(120, 80);
    await typeInto(container.querySelector<HTMLInputElement>('[aria-label="标地点"] input')!, "渡口");
    await click(button("记下"));
    const placed = back.saves.at(-1)!;
    expect(placed.create).toEqual([{ id: 11, type: "place", name: "渡口" }]);
    expect(placed.world!.features).toMatchObject([{ role: "place", ref: { entity: 11 }, points: [[120, 80]] }]);
    await click(button("◎ 标地点"));
    expect(text()).toContain("点一下地图，放一个地点。");
    expect(button("先不放，只记设定")).toBeUndefined();
  });

  it("steps between eras with the arrow keys while the select tool is on", async () => {
    boardBackEnd();
    await show();
    await click(button("创建空白"));
    await click(button("看图"));
    await click(button("＋ 时代"));
    await typeInto(container.querySelector<HTMLInputElement>('[aria-label="时代名"]')!, "乱世");
    await click(button("接在最后"));
    const shown = () => container.querySelector('.world-eras [aria-pressed="true"]')?.textContent;
    expect(shown()).toBe("乱世");
    const press = async (key: string) =>
      act(async () => {
        window.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true }));
        await settle(5);
      });
    await press("ArrowLeft");
    expect(shown()).toBe("故事开始");
    await press("ArrowLeft");
    expect(shown()).toBe("故事开始");
    await press("ArrowRight");
    expect(shown()).toBe("乱世");
  });

  it("links a new era to a weave event and keeps a link the weave no longer has when editing", async () => {
    const back = boardBackEnd();
    let facts = [
      { id: "f1", title: "渡口夜战" },
      { id: "f2", title: "北上" },
    ];
    back.ipc.handlers.story_weave_read = () => ({ document: { facts } });
    await show();
    await click(button("创建空白"));
    await click(button("＋ 时代"));
    const link = () => container.querySelector<HTMLSelectElement>('[aria-label="关联脉络事件"]');
    expect([...link()!.options].map((o) => o.textContent)).toEqual(["先不关联", "渡口夜战", "北上"]);
    await typeInto(container.querySelector<HTMLInputElement>('[aria-label="时代名"]')!, "乱世");
    await act(async () => {
      link()!.value = "f1";
      link()!.dispatchEvent(new Event("change", { bubbles: true }));
      await settle(5);
    });
    await click(button("接在最后"));
    expect(back.state().world!.eras.at(-1)).toMatchObject({ title: "乱世", weaveFactIds: ["f1"] });
    facts = [{ id: "f2", title: "北上" }];
    await click(button("修改"));
    expect(link()!.value).toBe("f1");
    expect(link()!.selectedOptions[0].textContent).toBe("保留原关联");
    await click(button("改好了"));
    expect(back.state().world!.eras.at(-1)!.weaveFactIds).toEqual(["f1"]);
    // A failed read offers no events: a new era links to none.
    back.ipc.handlers.story_weave_read = () => {
      throw "读不到故事脉络";
    };
    await click(button("＋ 时代"));
    expect(link()).toBeNull();
  });

  it("offers 帮我想 on a prop, opening the props panel on that prop; people and resources get none", async () => {
    const back = boardBackEnd([
      { id: 3, type: "item", name: "铜镜", aliases: [], source: "manual", parentId: null },
      { id: 4, type: "person", name: "阿青", aliases: [], source: "manual", parentId: null },
      { id: 5, type: "item", name: "铁", aliases: [], source: "manual", parentId: null },
      { id: 6, type: "faction", name: "北军", aliases: [], source: "manual", parentId: null },
    ]);
    await show();
    await click(button("创建空白"));
    const world = structuredClone(back.state().world!);
    world.ties.push({ id: "t", kind: "has", from: 6, to: 5, source: "author", since: world.eras[0].id });
    back.setState({ ...back.state(), world, revision: back.state().revision + 1 });
    hideTab();
    await show();
    for (const name of ["阿青", "铁"]) {
      await click(cardRow(name));
      expect(button("帮我想"), name).toBeUndefined();
    }
    await click(cardRow("铜镜"));
    await click(button("帮我想"));
    const panel = container.querySelector('section.world-panel[aria-label="放在哪里"]')!;
    expect(panel).toBeTruthy();
    expect(panel.querySelector("select")!.value).toBe("3");
  });

  it("starts a blank map from the start screen and remembers its era", async () => {
    const back = boardBackEnd();
    await show();
    expect(text()).toContain("先有一张地图");
    await click(button("创建空白"));
    expect(back.saves).toHaveLength(1);
    const [edit] = back.saves;
    expect(edit).toMatchObject({ revision: 0, stamp: "s0", draftStamp: "d0", sim: null });
    expect(edit.world?.eras.map((e) => e.title)).toEqual(["故事开始"]);
    expect(container.querySelector('[aria-label="地图"]')).toBeTruthy();
    expect(localStorage.getItem(eraStorageKey(book.path, 1))).toBe(edit.world!.eras[0].id);
    expect(s().toast?.text).toBe("空白地图建好了");
  });

  it("records a new place, undoes it with its card removed and redoes it with the card restored", async () => {
    const back = boardBackEnd([{ id: 3, type: "place", name: "渡口", aliases: [], source: "manual", parentId: null }]);
    await show();
    await click(button("创建空白"));
    await typeInto(container.querySelector<HTMLInputElement>('[aria-label="新地点名"]')!, "青石镇");
    await click(button("标上图"));
    await clickMap(120, 80);
    const placed = back.saves.at(-1)!;
    expect(placed.create).toEqual([{ id: 10, type: "place", name: "青石镇" }]);
    expect(placed.world?.features).toMatchObject([{ shape: "point", role: "place", ref: { entity: 10 }, points: [[120, 80]] }]);
    expect(back.state().cards.map((c) => c.name)).toEqual(["渡口", "青石镇"]);
    // The new place goes out as a patch of its point with the card beside it, not as the whole board.
    const sent = back.ipc.calls.at(-1)!;
    expect(sent.cmd).toBe("world_patch");
    expect(sent.args.edit).toMatchObject({ create: [{ id: 10, type: "place", name: "青石镇" }], patch: { features: { put: [{ ref: { entity: 10 } }] } } });
    expect(sent.args.edit).not.toHaveProperty("world");
    expect(cardRow("青石镇")).toBeTruthy();

    await click(button("撤销"));
    expect(back.ipc.calls.at(-1)!.cmd).toBe("world_patch");
    const undo = back.saves.at(-1)!;
    expect(undo.remove).toEqual([{ id: 10, type: "place", name: "青石镇" }]);
    expect(undo.world?.features).toEqual([]);
    expect(back.state().cards.map((c) => c.name)).toEqual(["渡口"]);
    expect(s().toast?.text).toBe("已撤销");

    await click(button("重做"));
    expect(back.saves.at(-1)!.restore).toEqual([{ id: 10, type: "place", name: "青石镇" }]);
    expect(back.state().world?.features).toHaveLength(1);
    expect(button("重做")?.disabled).toBe(true);
  });

  it("draws a road between two places by clicking them", async () => {
    const back = await twoPlaces();
    await click(button("⌁ 路线"));
    await clickMap(30, 30);
    expect(s().toast?.text).toBe("先点起点，再点终点。");
    await clickMap(102, 101);
    expect(text()).toContain("点转折处，最后点另一个地点。");
    await clickMap(200, 40);
    // Back at its own start it only bends.
    await clickMap(101, 100);
    await clickMap(298, 99);
    const world = back.state().world!;
    expect(world.ties).toMatchObject([{ kind: "links", from: 3, to: 4, mode: "road" }]);
    expect(world.features.find((f) => f.role === "route")?.points).toEqual([
      [100, 100],
      [200, 40],
      [101, 100],
      [300, 100],
    ]);
    expect(s().toast?.text).toBe("路线已连好");
    // The same road again is refused before anything is sent.
    const sent = back.saves.length;
    await clickMap(300, 100);
    await clickMap(100, 100);
    expect(back.saves).toHaveLength(sent);
    expect(s().toast?.text).toBe("这两处已经连好陆路。");
  });

  it("tries a cut out as a what-if draft from the road panel, leaving the board as it is", async () => {
    const back = await twoPlaces();
    await click(button("⌁ 路线"));
    await clickMap(100, 100);
    await clickMap(300, 100);
    await click(button("看图"));
    await clickMap(200, 100);
    await click(button("断了"));
    const reason = container.querySelector<HTMLInputElement>('input[maxlength="60"]')!;
    await typeInto(reason, "  ");
    expect(button("先预演")?.hasAttribute("disabled")).toBe(true);
    await typeInto(reason, " 桥断了 ");
    const world = structuredClone(back.state().world);
    await click(button("先预演"));
    const sim = back.state().sim as unknown as { title: string; baseEra: string; change: { ops: unknown[] } };
    expect(sim.title).toBe("渡口 — 青石镇断了 · 桥断了");
    expect(sim.baseEra).toBe(world!.eras[0].id);
    expect(sim.change.ops).toEqual([{ op: "set", tie: { kind: "cut", from: 3, to: 4, mode: "road", label: "桥断了", span: [0, 1], source: "author" } }]);
    expect(back.state().world).toEqual(world);
    expect(s().toast?.text).toBe("正在预演，正式设定没变");
    expect(container.querySelector('[aria-label="推演"]')).toBeTruthy();
  });

  it("asks for a change before a what-if, offering the place and faction cards", async () => {
    boardBackEnd(
      testCards([
        [5, "faction", "北军"],
        [6, "rule", "宵禁"],
        [3, "place", "渡口"],
      ]),
    );
    await show();
    await click(button("创建空白"));
    await click(button("推演"));
    const ask = container.querySelector('[aria-label="先定一个变化"]')!;
    expect(ask.textContent).toContain("选择要预演的设定，再指定变化。也能点路线预演断路。");
    expect([...ask.querySelectorAll("button")].map((b) => b.textContent)).toEqual(["北军", "渡口"]);
    await click([...ask.querySelectorAll("button")].find((b) => b.textContent === "北军"));
    expect(container.querySelector('[aria-label="先定一个变化"]')).toBeNull();
    expect(button("要是它变了")).toBeTruthy();
  });

  it("draws a river and a region, saying what a shape still lacks", async () => {
    const back = boardBackEnd();
    await show();
    await click(button("创建空白"));
    await click(button("··· 更多"));
    await click(button("河流"));
    expect(text()).toContain("单击加点，双击收尾。");
    await clickMap(10, 10);
    await clickMap(10.5, 10.5);
    await click(button("画好"));
    expect(s().toast?.text).toBe("还差 1 个点，接着画。");
    await clickMap(80, 60);
    await click(button("画好"));
    const river = back.state().world!;
    expect(river.features).toMatchObject([
      {
        shape: "line",
        role: "river",
        points: [
          [10, 10],
          [80, 60],
        ],
        since: river.eras[0].id,
      },
    ]);
    expect(river.map.base.kind).toBe("drawn");
    expect(s().toast?.text).toBe("画好了");

    await click(button("⬠ 范围"));
    expect(text()).toContain("靠近已有范围节点自动吸附，双击围好。");
    for (const [x, y] of [
      [100, 100],
      [200, 100],
      [150, 180],
    ] as const)
      await clickMap(x, y);
    await clickMap(104, 103);
    expect(back.state().world!.features.at(-1)).toMatchObject({
      shape: "area",
      role: "region",
      points: [
        [100, 100],
        [200, 100],
        [150, 180],
      ],
    });
    expect(s().toast?.text).toBe("围好了");
  });

  it("remembers a shape left half drawn in its era and offers to go on with it there", async () => {
    const back = boardBackEnd();
    await show();
    await click(button("创建空白"));
    await click(button("··· 更多"));
    await click(button("山脉"));
    await clickMap(10, 10);
    await click(button("＋ 时代"));
    await typeInto(container.querySelector<HTMLInputElement>('[aria-label="时代名"]')!, "乱世");
    await click(button("接在最后"));
    // In the new era the drawing has stopped and nothing is offered.
    expect(text()).not.toContain("单击加点，双击收尾。");
    expect(text()).not.toContain("上一次还没画完");
    await click(button("故事开始"));
    expect(text()).toContain("上一次还没画完");
    await click(button("接着画"));
    await clickMap(60, 40);
    await click(button("画好"));
    const world = back.state().world!;
    expect(world.features).toMatchObject([
      {
        role: "ridge",
        points: [
          [10, 10],
          [60, 40],
        ],
        since: world.eras[0].id,
      },
    ]);
    expect(text()).not.toContain("上一次还没画完");
  });

  it("keeps a refused save's document and history, retries the same edit, or reads again", async () => {
    const back = boardBackEnd();
    await show();
    await click(button("创建空白"));
    await click(button("＋ 时代"));
    await typeInto(container.querySelector<HTMLInputElement>('[aria-label="时代名"]')!, "乱世");
    back.refuse.push("写入失败");
    await click(button("接在最后"));
    expect(container.querySelector('[role="alert"]')?.textContent).toContain("写入失败");
    expect(button("撤销")?.disabled).toBe(true);
    expect(back.state().world?.eras).toHaveLength(1);

    await click(button("重试"));
    expect(back.saves.at(-1)).toEqual(back.saves.at(-2));
    expect(back.state().world?.eras.map((e) => e.title)).toEqual(["故事开始", "乱世"]);
    expect(container.querySelector('[role="alert"]')).toBeNull();
    expect(container.querySelector(`[aria-label="时代"] [aria-pressed="true"]`)?.textContent).toContain("乱世");

    // Another window saved meanwhile: the stale text waits; reading again empties the history.
    back.setState({ ...back.state(), revision: back.state().revision + 1 });
    await click(button("＋ 时代"));
    await typeInto(container.querySelector<HTMLInputElement>('[aria-label="时代名"]')!, "新朝");
    await click(button("接在最后"));
    expect(container.querySelector('[role="alert"]')?.textContent).toContain(STALE);
    await click(button("放弃本次修改，重新读取"));
    expect(container.querySelector('[role="alert"]')).toBeNull();
    expect(button("撤销")?.disabled).toBe(true);
    expect([...container.querySelectorAll('[aria-label="时代"] [data-era-slot]')].map((b) => b.textContent)).toEqual(["故事开始", "乱世"]);
  });

  describe("steps made while a save is out", () => {
    const place = async (name: string, x: number) => {
      await typeInto(container.querySelector<HTMLInputElement>('[aria-label="新地点名"]')!, name);
      await click(button("标上图"));
      await clickMap(x, 80);
    };
    const slowSave = async (back: ReturnType<typeof boardBackEnd>) => {
      await show();
      await click(button("创建空白"));
      const gate = deferred();
      back.gates.push(gate);
      await place("青石镇", 120);
      expect(text()).toContain("正在保存…");
      await place("白马寺", 200);
      await click(button("撤销"));
      // Only the blank map and the save under way went out.
      expect(back.saves).toHaveLength(2);
      return gate;
    };
    const open = async (gate: Deferred<void>) =>
      act(async () => {
        gate.resolve();
        await settle(60);
      });

    it("wait for it, then go out in order over the board each answer left", async () => {
      const back = boardBackEnd();
      await open(await slowSave(back));
      const [, first, second, undo] = back.saves;
      expect(back.saves).toHaveLength(4);
      expect(first.create).toEqual([{ id: 10, type: "place", name: "青石镇" }]);
      // The second names the stamp and revision the first answered, and takes the next id.
      expect(second).toMatchObject({ revision: first.revision + 1, stamp: "s1", create: [{ id: 11, type: "place", name: "白马寺" }] });
      expect(second.world?.features).toHaveLength(2);
      // The undo takes back the step before it, not the one that was last when it was pressed.
      expect(undo.remove).toEqual([{ id: 11, type: "place", name: "白马寺" }]);
      expect(back.state().cards.map((c) => c.name)).toEqual(["青石镇"]);
      expect(text()).not.toContain("正在保存…");
      expect(container.querySelector('[role="alert"]')).toBeNull();
    });

    it("are kept behind a save that failed and go out after its retry", async () => {
      const back = boardBackEnd();
      back.refuse.push("", "写入失败");
      const gate = await slowSave(back);
      await open(gate);
      expect(container.querySelector('[role="alert"]')?.textContent).toContain("写入失败");
      expect(back.saves).toHaveLength(2);
      await click(button("重试"));
      expect(back.saves[2]).toEqual(back.saves[1]);
      expect(back.saves).toHaveLength(5);
      expect(back.state().cards.map((c) => c.name)).toEqual(["青石镇"]);
      expect(back.state().world?.features).toHaveLength(1);
    });
  });

  it("says so when the board cannot be read", async () => {
    installFakeIpc({
      world_read_board: () => {
        throw "地图无法读取，请检查书籍备份。";
      },
    });
    await show();
    expect(text()).toContain("地图无法读取，请检查书籍备份。");
  });

  it("puts a card edit and a board save in one history, undoing each through its own command", async () => {
    const back = boardBackEnd([{ id: 3, type: "place", name: "渡口", aliases: [], source: "manual", parentId: null }]);
    let card = { id: 3, type: "place", name: "渡口", notes: "", aliases: [] as string[], source: "manual", parentId: null };
    const edits: Record<string, unknown>[] = [];
    back.ipc.handlers.get_entity = () => structuredClone(card);
    back.ipc.handlers.rename_preview = () => ({ from: "渡口", to: "古渡", hits: [], total: 0, chapters: 0, drafts: [], matched: 0, offset: 0, remaining: 0 });
    back.ipc.handlers.story_weave_read = () => ({ document: { facts: [{ id: "f1", title: "渡口夜战" }] } });
    back.ipc.handlers.world_card = ({ edit }) => {
      const e = edit as Record<string, unknown> & { name: string; aliases: string[] };
      edits.push(structuredClone(e));
      card = { ...card, name: e.name, aliases: e.aliases };
      const state = { ...back.state(), stamp: `c${edits.length}`, cards: [{ ...back.state().cards[0], name: e.name, aliases: e.aliases }] };
      back.setState(state);
      return { card: structuredClone(card), undo: e.undo ? null : { u: edits.length }, skipped: [], state: structuredClone(state) };
    };
    await show();
    await click(button("创建空白"));
    await click(button("＋ 时代"));
    await typeInto(container.querySelector<HTMLInputElement>('[aria-label="时代名"]')!, "乱世");
    await click(button("接在最后"));
    await click(cardRow("渡口"));
    await typeInto(container.querySelector<HTMLInputElement>('[aria-label="名字"]')!, "古渡");
    // The rename preview is asked for once the typing has paused.
    await renderedUntil(() => expect(text()).toContain("正文 0 处默认不变。故事脉络 1 件事请手动核对。渡口夜战"));
    expect(text()).toContain("当前名字「渡口」。取消后保留这个名字。");
    await click(button("就改成这个"));
    expect(edits[0]).toMatchObject({ name: "古渡", aliases: ["渡口"], picks: [] });
    expect(s().toast?.text).toBe("设定已更新，正文没有改动");

    await click(button("撤销"));
    expect(edits[1]).toMatchObject({ name: "渡口", aliases: [], undo: { u: 1 }, expected: { name: "古渡" } });
    const saves = back.saves.length;
    await click(button("撤销"));
    expect(back.saves).toHaveLength(saves + 1);
    expect(back.state().world?.eras).toHaveLength(1);
    await click(button("重做"));
    await click(button("重做"));
    expect(edits[2]).toMatchObject({ name: "古渡", aliases: ["渡口"], expected: { name: "渡口" } });
    expect(edits[2]).not.toHaveProperty("undo");
  });

  it("refuses to move an era while a route line's span differs from its road, sending nothing", async () => {
    const back = boardBackEnd();
    await show();
    await click(button("创建空白"));
    await click(button("＋ 时代"));
    await typeInto(container.querySelector<HTMLInputElement>('[aria-label="时代名"]')!, "乱世");
    await click(button("接在最后"));
    const world = structuredClone(back.state().world!);
    const [a, b] = world.eras.map((e) => e.id);
    world.ties.push({ id: "t", kind: "links", from: 1, to: 2, source: "author", since: a, mode: "road", carries: [] });
    world.features.push({
      id: "l",
      shape: "line",
      role: "route",
      points: [
        [0, 0],
        [9, 9],
      ],
      name: "",
      since: b,
      ref: { tie: "t" },
    });
    back.setState({ ...back.state(), revision: back.state().revision + 1, world });
    await act(async () => {
      window.dispatchEvent(new StorageEvent("storage", { key: eraStorageKey(book.path, 1) }));
      await settle(20);
    });
    const sent = back.saves.length;
    await click(button("前移"));
    expect(back.saves).toHaveLength(sent);
    expect(s().toast?.text).toBe("有路线与走线的起止时代不一致，顺序未改。请先检查路线。");
  });
});
