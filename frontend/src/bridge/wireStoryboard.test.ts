import { describe, expect, it, vi } from "vitest";
import { installFakeIpc, settle } from "../test/fakeIpc";
import { setActiveDraftSource } from "./draft";
import { api, onStoryboardProgress } from "./api";

const book = "/books/a.dirad";

describe("the storyboard commands", () => {
  it("send the panel's draft, not the window's", async () => {
    setActiveDraftSource(() => 1);
    const ipc = installFakeIpc({ storyboard_read: () => ({}), storyboard_quote: () => ({}), storyboard_generate: () => ({}), storyboard_cancel: () => null });
    const request = { episodeId: 7, target: { kind: "episode" as const }, basis: "b", permit: 3, runId: "r1" };
    await api.storyboardRead(book, 2, 7);
    await api.storyboardQuote(book, 2, 7, { kind: "scene", sceneId: "s1" });
    await api.storyboardGenerate(book, 2, request);
    await api.storyboardCancel(book, 2, "r1");
    expect(ipc.calls).toStrictEqual([
      { cmd: "storyboard_read", args: { bookPath: book, activeDraftId: 2, episodeId: 7 } },
      { cmd: "storyboard_quote", args: { bookPath: book, activeDraftId: 2, episodeId: 7, target: { kind: "scene", sceneId: "s1" } } },
      { cmd: "storyboard_generate", args: { bookPath: book, activeDraftId: 2, request } },
      { cmd: "storyboard_cancel", args: { bookPath: book, activeDraftId: 2, runId: "r1" } },
    ]);
  });
});

describe("storyboardExport", () => {
  it.each([
    ["第3集 · 雨夜", "/w/第3集 · 雨夜 · 分镜", "第3集 · 雨夜 · 分镜.md", "/w/第3集 · 雨夜 · 分镜.md"],
    [" . . ", "/w/x.MD", "新书 · 分镜.md", "/w/x.MD"],
    ["第1集: 重逢?", "/w/a.markdown", "第1集_ 重逢_ · 分镜.md", "/w/a.markdown.md"],
  ])("%s: suggests %s's name and writes to the chosen file", async (title, chosen, suggested, path) => {
    const ipc = installFakeIpc({ "plugin:dialog|save": () => chosen, storyboard_export: () => null });
    await expect(api.storyboardExport(book, 2, 7, title)).resolves.toBe(true);
    expect(ipc.calls).toStrictEqual([
      { cmd: "plugin:dialog|save", args: { options: { defaultPath: suggested, filters: [{ name: "Markdown", extensions: ["md"] }] } } },
      { cmd: "storyboard_export", args: { bookPath: book, activeDraftId: 2, episodeId: 7, path } },
    ]);
  });

  it("writes nothing when the dialog is cancelled, and passes a refusal on", async () => {
    const ipc = installFakeIpc({ "plugin:dialog|save": () => null });
    await expect(api.storyboardExport(book, 2, 7, "第1集")).resolves.toBe(false);
    expect(ipc.commands()).toStrictEqual(["plugin:dialog|save"]);
    ipc.handlers["plugin:dialog|save"] = () => "/w/a.md";
    ipc.handlers.storyboard_export = () => {
      throw "请先生成本集的分镜或资产";
    };
    await expect(api.storyboardExport(book, 2, 7, "第1集")).rejects.toBe("请先生成本集的分镜或资产");
  });
});

describe("onStoryboardProgress", () => {
  it("hears well-formed progress only", async () => {
    const ipc = installFakeIpc();
    const heard = vi.fn();
    const end = onStoryboardProgress(heard);
    await end.listening;
    const good = { runId: "r1", phase: "scene", current: 1, total: 2 };
    for (const payload of [good, { ...good, runId: 5 }, { phase: "scene" }, null]) ipc.emit("storyboard-progress", payload);
    end();
    ipc.emit("storyboard-progress", good);
    await settle();
    expect(heard.mock.calls).toEqual([[good]]);
  });
});
