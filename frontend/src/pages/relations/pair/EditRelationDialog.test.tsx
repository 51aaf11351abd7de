import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { LinkRow, RelationCastEntry, RelationPairState } from "../../../bridge/wireRelations";
import { initialAppState, useAppStore } from "../../../store/appStore";
import { attachRoot, detachRoot } from "../../../test/domRoot";
import { installFakeIpc, settle, type Handler } from "../../../test/fakeIpc";
import { book, openFixtureBook } from "../../../test/storeFixture";
import { EditRelationDialog, type EditRelationDialogProps } from "./EditRelationDialog";

const lin: RelationCastEntry = { key: "person:1", entityId: 1, name: "林远" };
const su: RelationCastEntry = { key: "person:2", entityId: 2, name: "苏晚" };
const link: LinkRow = {
  id: 31,
  entityId: 1,
  field: "关系",
  targetId: 2,
  label: "师父",
  relationBasis: "inferred",
  sort: 0,
  fromChapter: 5,
  untilChapter: null,
  moved: false,
  affinity: null,
  replacesChapter: null,
  fromDirad: null,
};
const pair: RelationPairState = { key: "pair:3", a: lin, b: su, changes: [], authorEdits: [{ chapterId: 5, label: "师父", links: [link] }] };

let root: Root | null = null;
let container: HTMLElement;

async function mount(props: Partial<EditRelationDialogProps>, handlers: Record<string, Handler> = {}) {
  installFakeIpc({ list_entities: () => [], ...handlers });
  const onSave = vi.fn(async () => true);
  const onDelete = vi.fn(async () => true);
  const onProblem = vi.fn();
  ({ container, root } = attachRoot());
  await act(async () => {
    root!.render(
      <EditRelationDialog
        bookPath={book.path}
        unit="章"
        pair={pair}
        people={[lin, su]}
        pairs={[pair]}
        chapter={{ id: 5, ordinal: 5 }}
        focusedEntityId={null}
        busy={false}
        problem={null}
        onProblem={onProblem}
        onSave={onSave}
        onDelete={onDelete}
        onOpenPair={vi.fn()}
        onClose={vi.fn()}
        {...props}
      />,
    );
    await settle();
  });
  return { onSave, onDelete, onProblem };
}

const text = () => document.body.textContent ?? "";
const button = (label: string) => [...document.querySelectorAll("button")].find((b) => b.textContent?.trim() === label)!;
const click = (el: HTMLElement) =>
  act(async () => {
    el.click();
    await settle();
  });
async function type(input: HTMLInputElement, value: string) {
  await act(async () => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
    await settle();
  });
}

beforeEach(() => {
  useAppStore.setState(initialAppState, true);
  openFixtureBook();
});

afterEach(() => {
  if (root) detachRoot(root, container);
  root = null;
});

describe("the edit dialog", () => {
  it("shows a card link as its sentence, marks the AI's label, and saves the changed label with the links it showed", async () => {
    const { onSave } = await mount({});
    expect(text()).toContain("林远与苏晚 · 第 5 章");
    expect(text()).toContain("苏晚是林远的");
    expect(text()).toContain("AI 推断");
    const field = document.querySelector<HTMLInputElement>('input[aria-label="苏晚是林远的"]')!;
    await type(field, " 恩师 ");
    expect(text()).not.toContain("AI 推断");
    await click(button("保存本章节点"));
    expect(onSave).toHaveBeenCalledWith(
      [
        { entityId: 1, name: "林远" },
        { entityId: 2, name: "苏晚" },
      ],
      { chapterId: 5, label: "恩师", affinity: undefined, options: { expectedLinks: [link], labels: [{ id: 31, label: "恩师" }] } },
    );
  });

  it("refuses a label over 48 characters and keeps the typed text", async () => {
    const { onSave, onProblem } = await mount({ chapter: { id: 6, ordinal: 6 } });
    const field = document.querySelector<HTMLInputElement>('input[placeholder="未有依据"]')!;
    await type(field, "字".repeat(49));
    await click(button("保存本章节点"));
    expect(onProblem).toHaveBeenCalledWith("关系说法最多 48 字。");
    expect(onSave).not.toHaveBeenCalled();
    expect(field.value).toBe("字".repeat(49));
  });

  it("removes the keyframe at the chapter with its links as expected", async () => {
    const { onDelete } = await mount({});
    await click(button("移除本章节点"));
    expect(onDelete).toHaveBeenCalledWith(expect.any(Array), 5, [link]);
  });

  it.each([
    [
      "the cards cannot be read",
      () => {
        throw "读取失败";
      },
      "未能读取人物卡。读取失败",
    ],
    ["there are fewer than two people", () => [], "有两个人物后才能补记关系。"],
  ])("without a pair says so when %s", async (_, list, want) => {
    await mount({ pair: null, people: [lin] }, { list_entities: list });
    expect(text()).toContain(want);
  });

  it("without a pair offers the page's people and the person cards", async () => {
    await mount({ pair: null, people: [lin] }, { list_entities: () => [{ id: 2, type: "person", name: "苏晚", aliases: [], source: "", parentId: null }] });
    const options = [...document.querySelectorAll("select")[0].options].map((o) => o.textContent);
    expect(options).toEqual(["选择人物", "林远", "苏晚"]);
  });
});
