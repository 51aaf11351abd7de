import { describe, expect, it } from "vitest";
import { installFakeIpc } from "../test/fakeIpc";
import { setActiveDraftSource } from "./draft";
import { api, type ScreenplayFormat } from "./api";

const book = "/books/a.dirad";

describe("scriptExport", () => {
  it.each<[ScreenplayFormat, string, string, string, string]>([
    ["fountain", "Fountain", "fountain", "/w/第1集", "/w/第1集.fountain"],
    ["txt", "纯文本", "txt", "/w/第1集.TXT", "/w/第1集.TXT"],
    ["markdown", "Markdown", "md", "/w/剧本", "/w/剧本.md"],
    ["markdown", "Markdown", "md", "/w/剧本.markdown", "/w/剧本.markdown.md"],
  ])("%s: asks with its filter and writes to the chosen file", async (format, label, extension, chosen, path) => {
    setActiveDraftSource(() => 3);
    const ipc = installFakeIpc({ "plugin:dialog|save": () => chosen, script_export: () => null });
    await expect(api.scriptExport(book, { episodeId: 7 }, "第1集: 重逢?", format)).resolves.toBe(true);
    expect(ipc.calls).toStrictEqual([
      {
        cmd: "plugin:dialog|save",
        args: { options: { defaultPath: "第1集_ 重逢_." + extension, filters: [{ name: label, extensions: [extension] }] } },
      },
      { cmd: "script_export", args: { bookPath: book, episodeId: 7, path, format, activeDraftId: 3 } },
    ]);
  });

  it("suggests 新书 for a name with nothing safe left and sends the whole draft", async () => {
    setActiveDraftSource(() => 3);
    const ipc = installFakeIpc({ "plugin:dialog|save": () => "/w/x.txt", script_export: () => null });
    await expect(api.scriptExport(book, { draftId: 4 }, " .. ", "txt")).resolves.toBe(true);
    expect(ipc.calls[0].args).toMatchObject({ options: { defaultPath: "新书.txt" } });
    expect(ipc.calls[1].args).toStrictEqual({ bookPath: book, draftId: 4, path: "/w/x.txt", format: "txt", activeDraftId: 3 });
  });

  it("does nothing when the dialog is cancelled", async () => {
    const ipc = installFakeIpc({ "plugin:dialog|save": () => null });
    await expect(api.scriptExport(book, { episodeId: 7 }, "第1集", "fountain")).resolves.toBe(false);
    expect(ipc.commands()).toStrictEqual(["plugin:dialog|save"]);
  });

  it("passes the back end's refusal on", async () => {
    installFakeIpc({
      "plugin:dialog|save": () => "/w/a.md",
      script_export: () => {
        throw "请选择普通文件作为导出目标";
      },
    });
    await expect(api.scriptExport(book, { draftId: 4 }, "剧本", "markdown")).rejects.toBe("请选择普通文件作为导出目标");
  });
});
