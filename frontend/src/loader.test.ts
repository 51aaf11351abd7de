import { beforeEach, expect, it, vi } from "vitest";
import { boot } from "./loader";

beforeEach(() => {
  document.body.innerHTML = `<div id="root">
    <p id="startup-status" role="status">正在打开砚川…</p>
    <button id="startup-reload" hidden>重新加载</button>
  </div>`;
});

const status = () => document.getElementById("startup-status")!;
const reloadButton = () => document.getElementById("startup-reload") as HTMLButtonElement;

it.each([
  [
    "start throws",
    async () => ({
      start: () => {
        throw new Error("坏了");
      },
    }),
  ],
  ["start rejects", async () => ({ start: () => Promise.reject("坏了") })],
  ["the module fails to load", () => Promise.reject(new TypeError("Failed to fetch dynamically imported module"))],
])("when %s, says so and offers a reload", async (_name, load) => {
  const logged = vi.spyOn(console, "error").mockImplementation(() => {});
  const reload = vi.fn();

  await boot(load, reload);

  expect(logged).toHaveBeenCalledWith("砚川加载失败。", expect.anything());
  expect(status().getAttribute("role")).toBe("alert");
  expect(status().textContent).toBe("砚川加载失败。");
  expect(reloadButton().hidden).toBe(false);
  reloadButton().click();
  expect(reload).toHaveBeenCalledTimes(1);
});

it("leaves the page to the app when start succeeds", async () => {
  const logged = vi.spyOn(console, "error").mockImplementation(() => {});
  const start = vi.fn(() => {
    document.getElementById("root")!.textContent = "砚川";
  });
  await boot(async () => ({ start }));
  expect(start).toHaveBeenCalledTimes(1);
  expect(logged).not.toHaveBeenCalled();
  expect(document.getElementById("root")!.textContent).toBe("砚川");
});

it("still reports a failure after the app replaced the startup markup", async () => {
  vi.spyOn(console, "error").mockImplementation(() => {});
  await boot(
    async () => ({
      start: () => {
        document.getElementById("root")!.innerHTML = "<div>half drawn</div>";
        throw new Error("坏了");
      },
    }),
    () => {},
  );
  expect(status().getAttribute("role")).toBe("alert");
  expect(status().textContent).toBe("砚川加载失败。");
  expect(reloadButton().hidden).toBe(false);
  expect(reloadButton().textContent).toBe("重新加载");
});
