import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { MaterialLink } from "../../bridge/api";
import { deferred, installFakeIpc, settle, type Handler } from "../../test/fakeIpc";
import { useAppStore } from "../../store/appStore";
import { book, openFixtureBook, s } from "../../test/storeFixture";
import { CardMaterials } from "./CardEditorMaterials";

let root: Root | null = null;
let container: HTMLElement;

const link = (id: number, target: string, title: string, text: string): MaterialLink => ({
  target,
  label: "",
  item: { id, kind: "passage", text, citation: { title, url: null, grade: "A", passageId: 9, clueId: null }, checkedAt: null, createdAt: 1, saved: true },
});

beforeEach(openFixtureBook);
afterEach(() => {
  act(() => root?.unmount());
  root = null;
  s().setPrefs(null);
});

async function mount(handlers: Record<string, Handler>, cardId = 1) {
  const ipc = installFakeIpc(handlers);
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
  await act(async () => {
    root!.render(<CardMaterials bookPath={book.path} cardId={cardId} />);
    await settle();
  });
  return ipc;
}

const section = () => container.querySelector("section[aria-label=现实参照]");

describe("the card's real-world references", () => {
  it("lists the card's links with their citation titles as plain text", async () => {
    const ipc = await mount({
      materials_links: ({ target }) => [link(4, String(target), "资治通鉴", "甲子，帝崩。"), link(2, String(target), "本机笔记", "乙")],
    });
    expect(ipc.calls.find((c) => c.cmd === "materials_links")?.args).toMatchObject({ bookPath: book.path, target: "entity:1" });
    expect(section()?.querySelector("h3")?.textContent).toBe("现实参照");
    expect([...section()!.querySelectorAll(".lore-material-source")].map((e) => e.textContent)).toEqual(["资治通鉴", "本机笔记"]);
    expect(section()?.querySelector(".lore-material-text")?.textContent).toBe("甲子，帝崩。");
    // This edition offers no materials page: nothing to open or unlink.
    expect(section()?.querySelector("button")).toBeNull();
  });

  it.each([
    ["no settings yet", null, 1],
    ["the module unset", { modules: {} }, 1],
    ["the module on", { modules: { materials: true } }, 1],
    ["the module switched off", { modules: { materials: false } }, 0],
  ])("asks with %s as the back end reads the switch", async (_name, prefs, asked) => {
    s().setPrefs(prefs as never);
    const ipc = await mount({ materials_links: () => [link(1, "entity:1", "史记", "文")] });
    expect(ipc.commands().filter((c) => c === "materials_links")).toHaveLength(asked);
    expect(section() !== null).toBe(asked === 1);
  });

  it("shows nothing for an empty list or a failure, and asks again when the materials change", async () => {
    let answer: unknown = [];
    const ipc = await mount({
      materials_links: () => {
        if (answer instanceof Error) throw "读写书籍文件时出错：坏了";
        return answer;
      },
    });
    expect(section()).toBeNull();
    // The counter goes up after a successful unlink on the materials side.
    const bump = () =>
      act(async () => {
        useAppStore.setState((st) => ({ materialsVersion: st.materialsVersion + 1 }));
        await settle();
      });
    answer = new Error();
    await bump();
    expect(section()).toBeNull();
    answer = [link(3, "entity:1", "汉书", "文")];
    await bump();
    expect(ipc.commands().filter((c) => c === "materials_links")).toHaveLength(3);
    expect(section()?.textContent).toContain("汉书");
  });

  it("drops an answer that arrives for a card no longer open", async () => {
    const first = deferred<MaterialLink[]>();
    const ipc = await mount({ materials_links: ({ target }) => (target === "entity:1" ? first.promise : [link(7, "entity:2", "后汉书", "乙")]) });
    await act(async () => {
      root!.render(<CardMaterials bookPath={book.path} cardId={2} />);
      await settle();
    });
    await act(async () => {
      first.resolve([link(6, "entity:1", "旧唐书", "甲")]);
      await settle();
    });
    expect(ipc.commands().filter((c) => c === "materials_links")).toHaveLength(2);
    expect(section()?.textContent).toContain("后汉书");
    expect(section()?.textContent).not.toContain("旧唐书");
  });
});
