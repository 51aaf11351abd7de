import { describe, expect, it } from "vitest";
import { installFakeIpc } from "../test/fakeIpc";
import { confirmDialog, fileSafeTitle, pickExistingBook, pickFolder, pickNewBookPath, pickScriptWorkPath } from "./dialogs";

describe("fileSafeTitle", () => {
  it.each([
    ["长河落日", "长河落日"],
    ['a\\b/c:d*e?f"g<h>i|j', "a_b_c_d_e_f_g_h_i_j"],
    ["第一\u0000章\u001f\t", "第一_章__"],
    ["  序章. . ", "序章"],
    ["尾声...", "尾声"],
    ["...", "新书"],
    ["   ", "新书"],
    ["", "新书"],
    [".隐藏", ".隐藏"],
    ["a\u007fb", "a\u007fb"],
  ])("%j → %j", (title, safe) => {
    expect(fileSafeTitle(title)).toBe(safe);
  });
});

describe("pickers", () => {
  const bookFilters = [{ name: "小说", extensions: ["dirad"] }];

  it("asks for one existing book file and answers its path", async () => {
    const ipc = installFakeIpc({ "plugin:dialog|open": () => "/home/w/长河.dirad" });
    await expect(pickExistingBook()).resolves.toBe("/home/w/长河.dirad");
    expect(ipc.calls[0]).toEqual({
      cmd: "plugin:dialog|open",
      args: { options: { multiple: false, directory: false, filters: bookFilters } },
    });
  });

  it("answers null when a picker is cancelled", async () => {
    installFakeIpc({ "plugin:dialog|open": () => null, "plugin:dialog|save": () => null });
    await expect(pickExistingBook()).resolves.toBeNull();
    await expect(pickFolder()).resolves.toBeNull();
    await expect(pickNewBookPath("书")).resolves.toBeNull();
  });

  it("asks for a folder", async () => {
    const ipc = installFakeIpc({ "plugin:dialog|open": () => "/home/w/素材" });
    await expect(pickFolder()).resolves.toBe("/home/w/素材");
    expect(ipc.calls[0].args).toEqual({ options: { directory: true, multiple: false } });
  });

  it.each([
    ["/home/w/长河", "/home/w/长河.dirad"],
    ["/home/w/长河.dirad", "/home/w/长河.dirad"],
    ["/home/w/长河.DIRAD", "/home/w/长河.DIRAD"],
    ["/home/w/长河.dirad.txt", "/home/w/长河.dirad.txt.dirad"],
  ])("a new book saved as %j becomes %j", async (chosen, path) => {
    const ipc = installFakeIpc({ "plugin:dialog|save": () => chosen });
    await expect(pickNewBookPath("长河: 第一部?")).resolves.toBe(path);
    expect(ipc.calls[0]).toEqual({
      cmd: "plugin:dialog|save",
      args: { options: { defaultPath: "长河_ 第一部_.dirad", filters: bookFilters } },
    });
  });

  it("offers script works under their own filter name", async () => {
    const ipc = installFakeIpc({ "plugin:dialog|save": () => "/w/剧本" });
    await expect(pickScriptWorkPath("/w/长河剧本.dirad")).resolves.toBe("/w/剧本.dirad");
    expect(ipc.calls[0].args).toEqual({
      options: { defaultPath: "/w/长河剧本.dirad", filters: [{ name: "作品", extensions: ["dirad"] }] },
    });
  });

  it.each([
    ["删除", "删除"],
    ["取消", "取消"],
    [null, null],
  ])("confirmDialog answers the pressed button (%j)", async (pressed, answer) => {
    const ipc = installFakeIpc({ "plugin:dialog|message": () => pressed });
    await expect(confirmDialog("删除这一章？", "删除", "删除", "取消")).resolves.toBe(answer);
    expect(ipc.calls[0].args).toEqual({ message: "删除这一章？", title: "删除", buttons: ["删除", "取消"] });
  });

  it("passes a dialog failure on", async () => {
    installFakeIpc({
      "plugin:dialog|open": () => {
        throw "对话框打不开";
      },
    });
    await expect(pickExistingBook()).rejects.toBe("对话框打不开");
  });
});
