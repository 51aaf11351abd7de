import { describe, expect, it, vi } from "vitest";
import { deferred, installFakeIpc, settle } from "../test/fakeIpc";
import { subscribe } from "./events";

describe("subscribe in the desktop shell", () => {
  it("routes payloads of its event to the callback until ended", async () => {
    const ipc = installFakeIpc({ "plugin:event|listen": () => 11 });
    const callback = vi.fn();
    const off = subscribe("book-changed", callback);
    await settle();
    expect(ipc.calls[0]).toEqual({ cmd: "plugin:event|listen", args: { event: "book-changed" } });

    ipc.emit("book-changed", { path: "/a.dirad" });
    ipc.emit("other", { path: "/b.dirad" });
    expect(callback.mock.calls).toEqual([[{ path: "/a.dirad" }]]);

    off();
    await settle();
    expect(ipc.calls.at(-1)).toEqual({ cmd: "plugin:event|unlisten", args: { event: "book-changed", eventId: 11 } });
    ipc.emit("book-changed", { path: "/c.dirad" });
    expect(callback).toHaveBeenCalledTimes(1);
    off();
    await settle();
    expect(ipc.commands().filter((c) => c === "plugin:event|unlisten")).toHaveLength(1);
  });

  it("ended before the listen call answered, ends the subscription once it is established", async () => {
    const answer = deferred<number>();
    const ipc = installFakeIpc({ "plugin:event|listen": () => answer.promise });
    const callback = vi.fn();
    const off = subscribe("demo", callback);
    off();
    await settle();
    expect(ipc.commands()).toEqual(["plugin:event|listen"]);

    answer.resolve(4);
    await settle();
    expect(ipc.calls.at(-1)).toEqual({ cmd: "plugin:event|unlisten", args: { event: "demo", eventId: 4 } });
    ipc.emit("demo", 1);
    expect(callback).not.toHaveBeenCalled();
  });

  it("settles `listening` only once events of the subscription are delivered", async () => {
    const answer = deferred<number>();
    const ipc = installFakeIpc({ "plugin:event|listen": () => answer.promise });
    const callback = vi.fn();
    const sub = subscribe("probe", callback);
    let listening = false;
    void sub.listening.then(() => (listening = true));
    await settle();
    ipc.emit("probe", "early");
    expect(listening).toBe(false);
    expect(callback).not.toHaveBeenCalled();

    answer.resolve(2);
    await sub.listening;
    ipc.emit("probe", "first");
    expect(callback.mock.calls).toEqual([["first"]]);
    sub();
  });

  it("keeps two subscriptions of one event apart", async () => {
    const ipc = installFakeIpc();
    const first = vi.fn();
    const second = vi.fn();
    const offFirst = subscribe("demo", first);
    subscribe("demo", second);
    await settle();
    ipc.emit("demo", "a");
    offFirst();
    ipc.emit("demo", "b");
    expect(first.mock.calls).toEqual([["a"]]);
    expect(second.mock.calls).toEqual([["a"], ["b"]]);
  });

  it("ignores a refused subscription", async () => {
    const ipc = installFakeIpc({
      "plugin:event|listen": () => {
        throw "not allowed";
      },
    });
    const callback = vi.fn();
    const off = subscribe("demo", callback);
    await settle();
    ipc.emit("demo", 1);
    off();
    await settle();
    expect(callback).not.toHaveBeenCalled();
    expect(ipc.commands()).toEqual(["plugin:event|listen"]);
  });
});

it("does nothing outside the shell", () => {
  const fetchSpy = vi.fn();
  vi.stubGlobal("fetch", fetchSpy);
  const off = subscribe("demo", () => {});
  expect(off).toBeTypeOf("function");
  off();
  expect(fetchSpy).not.toHaveBeenCalled();
});
