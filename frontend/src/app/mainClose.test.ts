import { expect, it } from "vitest";
import { useAppStore } from "../store/appStore";
import { deferred, installFakeIpc, settle, type Handler } from "../test/fakeIpc";
import { createMainCloser } from "./mainClose";

it("does nothing when no close is waiting", async () => {
  const ipc = installFakeIpc({ orb_pending_close: () => null });
  let flushed = false;
  useAppStore.getState().setFlushPending(async () => void (flushed = true));
  await createMainCloser()();
  expect(ipc.commands()).toEqual(["orb_pending_close"]);
  expect(flushed).toBe(false);
});

it.each([true, false])("writes pending text, then closes with quit %s", async (quit) => {
  const log: string[] = [];
  const ipc = installFakeIpc({
    orb_pending_close: () => quit,
    close_main_window: () => void log.push("close"),
  });
  const flush = deferred();
  useAppStore.getState().setFlushPending(async () => {
    log.push("flush start");
    await flush.promise;
    log.push("flush end");
  });
  const closing = createMainCloser()();
  await settle();
  expect(log).toEqual(["flush start"]);
  flush.resolve();
  await closing;
  expect(log).toEqual(["flush start", "flush end", "close"]);
  expect(ipc.calls.at(-1)).toEqual({ cmd: "close_main_window", args: { quit } });
});

it.each<[string, Record<string, Handler>, string]>([
  ["the check", { orb_pending_close: () => Promise.reject("灵感球没有回应") }, "灵感球没有回应"],
  [
    "the close",
    { orb_pending_close: () => true, close_main_window: () => Promise.reject(new Error("窗口关不上")) },
    "窗口关不上",
  ],
])("shows a failure of %s as a toast", async (_name, handlers, text) => {
  installFakeIpc(handlers);
  await createMainCloser()();
  expect(useAppStore.getState().toast).toEqual({ text });
});

it("runs one close at a time, and a request made meanwhile runs afterwards", async () => {
  const answers = [deferred<boolean | null>(), deferred<boolean | null>()];
  let asked = 0;
  let open = 0;
  let maxOpen = 0;
  const ipc = installFakeIpc({
    orb_pending_close: async () => {
      open += 1;
      maxOpen = Math.max(maxOpen, open);
      try {
        return await answers[asked++].promise;
      } finally {
        open -= 1;
      }
    },
    close_main_window: () => null,
  });
  const close = createMainCloser();
  const first = close();
  const second = close();
  const third = close();
  await settle();
  expect(asked).toBe(1);

  answers[0].resolve(null);
  await settle();
  expect(asked).toBe(2);
  answers[1].resolve(true);
  await Promise.all([first, second, third]);

  expect(maxOpen).toBe(1);
  expect(ipc.commands()).toEqual(["orb_pending_close", "orb_pending_close", "close_main_window"]);
});
