import { act } from "react";
import { afterEach, expect, it, vi } from "vitest";
import { attachRoot, detachRoot } from "../../test/domRoot";
import { OrbController, type OrbApi } from "./orbController";
import { OrbPage } from "./OrbPage";

let mounted: ReturnType<typeof attachRoot> | null = null;
afterEach(() => {
  if (mounted) detachRoot(mounted.root, mounted.container);
  mounted = null;
});

const STATUS = {
  bindings: { inspirationNote: "Ctrl+Alt+N", inspirationClipboard: "Ctrl+Alt+C", inspirationScreen: "Ctrl+Alt+X" },
  conflicts: { inspirationNote: "这个组合被其他软件占用了，换一个吧。" },
  autostartError: null,
};

function orbWith(action: OrbApi["action"]) {
  const api = { layout: async () => "right" as const, action } as unknown as OrbApi;
  return new OrbController({ api, spark: { start() {}, stop() {} }, storage: localStorage });
}

it("shows each row's shortcut, a taken one as 已占用 · 改键 that opens the settings at it", async () => {
  const action = vi.fn(async () => null);
  const orb = orbWith(action);
  orb.statusChanged(STATUS);
  mounted = attachRoot();
  await act(async () => mounted!.root.render(<OrbPage orb={orb} />));
  await act(() => orb.openMenu());
  const rows = [...mounted.container.querySelectorAll(".orb-menu-row")].map((row) => row.textContent);
  expect(rows.slice(0, 3)).toEqual(["随手记已占用 · 改键", "收录剪贴板Ctrl+Alt+C", "区域截图Ctrl+Alt+X"]);
  const conflict = mounted.container.querySelector<HTMLButtonElement>(".orb-conflict")!;
  expect(conflict.title).toBe("这个组合被其他软件占用了，换一个吧。");
  await act(async () => conflict.click());
  expect(action).toHaveBeenCalledWith("settings", null, "inspirationNote");
});
