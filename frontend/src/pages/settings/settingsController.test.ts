import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { initialAppState, useAppStore } from "../../store/appStore";
import { installFakeIpc, settle } from "../../test/fakeIpc";
import { SettingsController } from "./settingsController";

const toast = () => useAppStore.getState().toast?.text;

beforeEach(() => {
  useAppStore.setState(initialAppState, true);
  localStorage.clear();
});
afterEach(() => localStorage.clear());

describe("the settings controller", () => {
  it("backs up after the pending saves and says where, or says why not", async () => {
    const order: string[] = [];
    useAppStore.setState({ flushPending: async () => void order.push("flush") });
    let fail = false;
    installFakeIpc({
      backup_now: () => {
        order.push("backup");
        return fail ? Promise.reject("磁盘已满") : { folder: "/备份/长河", last: "今天 10:00" };
      },
    });
    const settings = new SettingsController();
    const run = settings.backupNow("/书/长河.dirad", "…");
    expect(settings.getState().backingUp).toBe(true);
    await run;
    expect(order).toEqual(["flush", "backup"]);
    expect(settings.getState()).toMatchObject({ backingUp: false, backup: { folder: "/备份/长河" } });
    expect(toast()).toBe("已备份到 /备份/长河");

    fail = true;
    await settings.backupNow("/书/长河.dirad", "/备份/长河");
    expect(toast()).toBe("备份没成功：磁盘已满");
    expect(settings.getState()).toMatchObject({ backingUp: false, backup: { last: "今天 10:00" } });
  });

  it("keeps only the answer of the book still shown", async () => {
    const answers: Record<string, (v: unknown) => void> = {};
    installFakeIpc({ backup_status: (args) => new Promise((done) => (answers[args.bookPath as string] = done)) });
    const settings = new SettingsController();
    const stopOld = settings.readBackup("/书/旧.dirad");
    await settle();
    stopOld();
    settings.readBackup("/书/新.dirad");
    await settle();
    answers["/书/新.dirad"]({ folder: "/新" });
    answers["/书/旧.dirad"]({ folder: "/旧" });
    await settle();
    expect(settings.getState().backup).toEqual({ folder: "/新" });
  });

  it("forgets the first-send consents and nothing else", () => {
    localStorage.setItem("quillstead:ai-consent:deepseek", "1");
    localStorage.setItem("quillstead:ai-consent:openai", "1");
    localStorage.setItem("quillstead:tour", "{}");
    new SettingsController().resetConsent();
    expect(Object.keys(localStorage)).toEqual(["quillstead:tour"]);
    expect(toast()).toBe("下次使用付费 AI 时会重新询问");
  });
});
