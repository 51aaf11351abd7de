import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeAll, expect, it } from "vitest";
import { useAppStore } from "../store/appStore";
import { installFakeIpc, settle } from "../test/fakeIpc";
import { App } from "./App";

let root: Root | null = null;
let container: HTMLElement;

beforeAll(() => {
  (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
});

afterEach(() => {
  act(() => root?.unmount());
  root = null;
});

async function mount() {
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
  await act(async () => {
    root!.render(<App />);
    await settle();
  });
}

it("shows the studio's name without pretending a book is open", async () => {
  await mount();
  expect(container.querySelector("h1")?.textContent).toBe("砚川");
  expect(container.textContent).toContain("辅助长篇小说写作");
});

it("checks for a waiting close at mount and on every close request", async () => {
  const ipc = installFakeIpc({ orb_pending_close: () => null });
  await mount();
  expect(ipc.commands()).toEqual(["orb_pending_close", "plugin:event|listen"]);
  expect(ipc.calls[1].args).toEqual({ event: "quillstead:close-main" });

  for (let i = 0; i < 2; i++) {
    await act(async () => {
      ipc.emit("quillstead:close-main", null);
      await settle();
    });
  }
  expect(ipc.commands().filter((c) => c === "orb_pending_close")).toHaveLength(3);

  act(() => root!.unmount());
  root = null;
  await settle();
  expect(ipc.commands().at(-1)).toBe("plugin:event|unlisten");
});

it("shows a close failure in the toast area", async () => {
  installFakeIpc({ orb_pending_close: () => Promise.reject("灵感球没有回应") });
  await mount();
  expect(container.querySelector(".toast")?.textContent).toContain("灵感球没有回应");
  await act(async () => container.querySelector<HTMLButtonElement>(".toast-close")!.click());
  expect(useAppStore.getState().toast).toBeNull();
  expect(container.querySelector(".toast")).toBeNull();
});
