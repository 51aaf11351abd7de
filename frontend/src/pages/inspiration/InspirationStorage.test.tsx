import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { useAppStore } from "../../store/appStore";
import { attachRoot, detachRoot } from "../../test/domRoot";
import { installFakeIpc, settle, type FakeIpc } from "../../test/fakeIpc";
import { StorageSection } from "./InspirationStorage";

let root: Root;
let container: HTMLElement;
let ipc: FakeIpc;

beforeEach(() => ({ root, container } = attachRoot()));
afterEach(() => detachRoot(root, container));

const button = (label: string) => [...container.querySelectorAll("button")].find((b) => b.textContent === label);
const click = (label: string) =>
  act(async () => {
    button(label)!.click();
    await settle(10);
  });

describe("the library's storage", () => {
  it("shows the size in MB with one decimal and the folder, and empties the trash only when asked twice", async () => {
    let bytes = 3_250_586;
    let purged = 0;
    ipc = installFakeIpc({
      inspiration_location: () => ["/data/灵感", bytes],
      inspiration_purge: () => {
        bytes = 1_048_576;
        return null;
      },
    });
    await act(async () => {
      root.render(<StorageSection onPurged={() => (purged += 1)} />);
      await settle(10);
    });
    expect(container.textContent).toContain("灵感库保存在本机 · 3.1 MB/data/灵感");
    await click("清空回收站");
    expect(ipc.commands()).not.toContain("inspiration_purge");
    await click("取消");
    await click("清空回收站");
    await click("确认永久清空");
    expect(ipc.commands().filter((c) => c === "inspiration_purge")).toHaveLength(1);
    expect([purged, useAppStore.getState().toast?.text]).toEqual([1, "已清空灵感回收站"]);
    expect(container.textContent).toContain("1.0 MB");
  });

  it("shows a failed purge as a toast and tells the page nothing", async () => {
    let purged = 0;
    installFakeIpc({ inspiration_location: () => ["/data/灵感", 0], inspiration_purge: () => Promise.reject("无法读写灵感库：disk I/O error") });
    await act(async () => {
      root.render(<StorageSection onPurged={() => (purged += 1)} />);
      await settle(10);
    });
    await click("清空回收站");
    await click("确认永久清空");
    expect([purged, useAppStore.getState().toast?.text]).toEqual([0, "无法读写灵感库：disk I/O error"]);
  });
});
