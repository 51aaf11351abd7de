import { beforeEach, describe, expect, it, vi } from "vitest";
import { useAppStore } from "../store/appStore";
import { elsewhereOf, samePath, takeOpenBookChange } from "./bookElsewhere";

const shown = { path: "/books/长河.dirad", draftId: 2 };

describe("how the open book told by the back end differs from the one shown", () => {
  it.each([
    ["the same book and draft", { bookPath: "/books/长河.dirad", draftId: 2 }, null],
    ["the same book spelled with other separators", { bookPath: "/books//./长河.dirad", draftId: 2 }, null],
    ["no book open", { bookPath: null, draftId: null }, "closed"],
    ["another book", { bookPath: "/books/远山.dirad", draftId: 2 }, "book"],
    ["another draft of the same book", { bookPath: "/books/长河.dirad", draftId: 1 }, "draft"],
  ] as const)("%s", (_case, change, want) => {
    expect(elsewhereOf(change, shown)).toBe(want);
  });

  it("compares paths part by part", () => {
    expect(samePath("C:\\书\\长河.dirad", "C:/书/长河.dirad")).toBe(true);
    expect(samePath("/书/长河.dirad", "/书/长河2.dirad")).toBe(false);
    expect(samePath("/书/长河.dirad", "/书/长河.dirad/x")).toBe(false);
  });
});

describe("taking the news in the window", () => {
  beforeEach(() => {
    useAppStore.getState().setBook({ path: shown.path, title: "长河", draftId: 2 });
  });

  it("marks the book as elsewhere, writes what the pages hold at once, and clears the mark when the book is open again", async () => {
    const flush = vi.fn(() => Promise.resolve());
    useAppStore.getState().setFlushPending(flush);
    await takeOpenBookChange({ bookPath: "/books/远山.dirad", draftId: 1 });
    expect(useAppStore.getState().bookElsewhere).toBe("book");
    expect(flush).toHaveBeenCalledTimes(1);
    await takeOpenBookChange({ bookPath: shown.path, draftId: 2 });
    expect(useAppStore.getState().bookElsewhere).toBeNull();
  });

  it("leaves a window that is switching its own book alone", async () => {
    useAppStore.getState().setBookChanging(true);
    await takeOpenBookChange({ bookPath: null, draftId: null });
    expect(useAppStore.getState().bookElsewhere).toBeNull();
    useAppStore.getState().setBookChanging(false);
  });

  it("forgets the mark with the next book installed", async () => {
    await takeOpenBookChange({ bookPath: null, draftId: null });
    expect(useAppStore.getState().bookElsewhere).toBe("closed");
    useAppStore.getState().setBook({ path: "/books/远山.dirad", title: "远山" });
    expect(useAppStore.getState().bookElsewhere).toBeNull();
  });
});
