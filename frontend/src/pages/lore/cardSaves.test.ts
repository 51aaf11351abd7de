import { afterEach, describe, expect, it, vi } from "vitest";
import type { EntityCard, EntityInput, EntityLink } from "../../bridge/api";
import type { TabSaveState } from "../../store/appStore";
import { installFakeIpc, type Handler } from "../../test/fakeIpc";
import { CardSaves, inputText, saveStateLine, withLinkIds, type UnsavableCard } from "./cardSaves";

const BOOK = "/books/长河.dirad";

const card = (extra: Partial<EntityCard> = {}): EntityCard => ({
  biography: null,
  id: 5,
  type: "person",
  name: "林照",
  notes: "",
  source: "manual",
  aliases: [],
  excludes: [],
  fields: [{ key: "身份", value: "剑修", fromChapter: null, untilChapter: null, fromTitle: "" }],
  parentId: null,
  links: [],
  backlinks: [],
  ...extra,
});

const link = (field: string, targetId: number, id?: number, fromChapter: number | null = null): EntityLink => ({
  ...(id === undefined ? {} : { id }),
  field,
  targetId,
  label: "",
  fromChapter,
  untilChapter: null,
});

const input = (extra: Partial<EntityInput> = {}): EntityInput => ({
  name: "林照",
  notes: "",
  aliases: [],
  excludes: [],
  fields: [{ key: "身份", value: "剑修", fromChapter: null, untilChapter: null }],
  links: [],
  ...extra,
});

let saves: CardSaves | null = null;
afterEach(() => saves?.dispose());

function setUp(saveEntity: Handler) {
  const ipc = installFakeIpc({ save_entity: saveEntity });
  const states: TabSaveState[] = [];
  const lost: UnsavableCard[] = [];
  const saved = vi.fn();
  saves = new CardSaves({ bookPath: BOOK, draftId: () => 1, onSaved: saved, onStateChange: (st) => states.push(st), onUnsavable: (l) => lost.push(l) });
  const sent = () => ipc.calls.filter((c) => c.cmd === "save_entity").map((c) => c.args as Record<string, never>);
  return { ipc, states, lost, saved, sent, saves };
}

describe("matching links to their rows", () => {
  it.each<[string, EntityLink[], EntityLink[], (number | undefined)[]]>([
    ["same field, target and start", [link("关系", 2)], [link("关系", 2, 40)], [40]],
    ["the last seen wins", [link("关系", 2)], [link("关系", 2, 40), link("关系", 2, 41)], [41]],
    ["another start", [link("关系", 2, undefined, 7)], [link("关系", 2, 40)], [undefined]],
    ["same start given", [link("关系", 2, undefined, 7)], [link("关系", 2, 40, 7)], [40]],
    ["another field", [link("所属", 2)], [link("关系", 2, 40)], [undefined]],
    ["an id of its own is kept", [link("关系", 2, 9)], [link("关系", 2, 40)], [9]],
    ["nothing seen", [link("关系", 2)], [], [undefined]],
  ])("%s", (_case, links, seen, ids) => {
    expect(withLinkIds(links, seen).map((l) => l.id)).toEqual(ids);
  });
});

describe("the card save queue", () => {
  it("guards with the fields read at opening, then with those the last save answered", async () => {
    const { sent, saved, states } = setUp(({ entity }) =>
      card({
        fields: (entity as EntityInput).fields.map((f) => ({ ...f, fromTitle: "" })),
        links: [{ id: 71, field: "关系", targetId: 2, label: "", fromChapter: null, untilChapter: null, fromTitle: "" }],
      }),
    );
    saves!.opened(card());
    const first = input({ fields: [{ key: "身份", value: "剑仙", fromChapter: null, untilChapter: null }], links: [link("关系", 2)] });
    saves!.change(5, { input: first, readLinks: [] });
    expect(await saves!.flush()).toBe(true);
    saves!.change(5, { input: { ...first, links: [link("关系", 2)] }, readLinks: [] });
    await saves!.flush();
    const [one, two] = sent();
    expect(one).toMatchObject({ bookPath: BOOK, entityId: 5, draftId: 1, activeDraftId: 1 });
    expect(one.expectedFields).toEqual([{ key: "身份", value: "剑修", fromChapter: null, untilChapter: null }]);
    expect((one.entity as EntityInput).seenFields).toEqual(one.expectedFields);
    expect((one.entity as EntityInput).seenLinks).toEqual([]);
    // The second save knows the stored link's id from the first answer.
    expect(two.expectedFields).toEqual([{ key: "身份", value: "剑仙", fromChapter: null, untilChapter: null }]);
    expect((two.entity as EntityInput).links[0].id).toBe(71);
    expect((two.entity as EntityInput).seenLinks).toEqual([{ id: 71, field: "关系", targetId: 2, label: "", fromChapter: null, untilChapter: null }]);
    expect(saved).toHaveBeenCalledTimes(2);
    expect(states.at(-1)).toBe("saved");
  });

  it("guards with the fields a field edit answered", async () => {
    const { sent } = setUp(() => card());
    saves!.opened(card());
    saves!.fieldsConfirmed(5, [
      { key: "身份", value: "剑修", fromChapter: null, untilChapter: null, fromTitle: "" },
      { key: "师门", value: "", fromChapter: null, untilChapter: null, fromTitle: "" },
    ]);
    saves!.change(5, { input: input(), readLinks: [] });
    await saves!.flush();
    expect((sent()[0].expectedFields as unknown[]).length).toBe(2);
  });

  it.each([
    "找不到这个设定，它可能已被删除",
    "资料行已经被修改，请重新打开这张卡后再保存",
    "这条关联已在别处移除，请重新打开设定卡。",
    "当前打开的作品或稿件已经切换，这次操作已取消",
  ])("stops retrying after %s and keeps the change for copying", async (text) => {
    const { sent, lost, states } = setUp(() => {
      throw text;
    });
    saves!.opened(card());
    const typed = input({ notes: "她在雪夜离开青云宗。" });
    saves!.change(5, { input: typed, readLinks: [] });
    expect(await saves!.flush()).toBe(true);
    expect(sent()).toHaveLength(1);
    expect(lost).toEqual([{ cardId: 5, input: typed, reason: text }]);
    expect(states).not.toContain("error");
    expect(inputText(lost[0].input)).toContain("她在雪夜离开青云宗。");
  });

  it("keeps a change that failed for another reason and tries it again", async () => {
    vi.useFakeTimers();
    let fail = true;
    const { sent, lost, states } = setUp(() => {
      if (fail) throw "读写书籍文件时出错：database is locked";
      return card();
    });
    saves!.opened(card());
    saves!.change(5, { input: input({ name: "林照雪" }), readLinks: [] });
    expect(await saves!.flush()).toBe(false);
    expect(states.at(-1)).toBe("error");
    expect(saveStateLine("error")).toBe("保存失败，内容还在，稍后会再试");
    expect(lost).toEqual([]);
    fail = false;
    await vi.advanceTimersByTimeAsync(3000);
    expect(sent()).toHaveLength(2);
    expect((sent()[1].entity as EntityInput).name).toBe("林照雪");
    expect(states.at(-1)).toBe("saved");
  });
});

describe("the save state line", () => {
  it.each<[TabSaveState, string]>([
    ["idle", ""],
    ["pending", ""],
    ["saving", "保存中…"],
    ["saved", "已保存"],
    ["error", "保存失败，内容还在，稍后会再试"],
  ])("%s reads %j", (state, line) => {
    expect(saveStateLine(state)).toBe(line);
  });
});
