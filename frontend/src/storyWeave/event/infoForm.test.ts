import { beforeEach, describe, expect, it } from "vitest";
import type { Document } from "../model/types";
import { mountFrame, type Mounted, weave } from "../test/frameFixture";
import { INFO_FORM_TEXTS, readDayTime, readInterval } from "./infoForm";
import { mountEventPage } from "./mount";

describe("the details form's times", () => {
  it.each([
    ["midnight of the epoch", "1970-01-01", "00:00:00", 0],
    ["a time without seconds", "1970-01-02", "01:30", 86400 + 5400],
    ["the calendar's first day", "0001-01-01", "00:00:00", -62135596800],
    ["a day that does not exist", "1970-02-30", "00:00:00", NaN],
    ["an empty date", "", "00:00:00", NaN],
    ["an hour past the day", "1970-01-01", "24:00:00", NaN],
  ])("%s", (_, day, time, want) => expect(readDayTime(day, time)).toBe(want));

  it.each([
    ["whole days: the last day is inclusive", { start: 0, end: 86400 }, ["1970-01-01", "00:00:00", "1970-01-02", "23:59:59"], { start: 0, end: 2 * 86400 }],
    ["an instant whose last second stays its start", { start: 60, end: 60 }, ["1970-01-01", "00:01:00", "1970-01-01", "00:01:00"], { start: 60, end: 60 }],
    [
      "an interval ending where it starts becomes one second",
      { start: 0, end: 86400 },
      ["1970-01-01", "00:01:00", "1970-01-01", "00:01:00"],
      { start: 60, end: 61 },
    ],
  ])("%s", (_, was, [startDay, startTime, endDay, endTime], want) => expect(readInterval(was, { startDay, startTime, endDay, endTime })).toEqual(want));
});

describe("the details form on the page", () => {
  let m: Mounted;
  const app = () => document.getElementById("weave-event-page")!;
  const q = <T extends HTMLElement>(sel: string) => app().querySelector<T>(sel)!;
  const set = (k: string, v: string) => (q<HTMLInputElement>(`form[data-info] [data-f="${k}"]`).value = v);
  const submit = () => q<HTMLFormElement>("form[data-info]").dispatchEvent(new Event("submit", { cancelable: true }));
  const stored = () => JSON.parse(m.page.documentText()) as Document;

  beforeEach(() => {
    const doc = weave();
    doc.tracks.push({ id: "track-b", title: "暗线", color: 1, hidden: false });
    m = mountFrame();
    mountEventPage(m.page);
    m.init({ state: doc });
    m.page.openEvent("fact-e1");
    q('[data-ep="info"]').dispatchEvent(new MouseEvent("click", { bubbles: true }));
  });

  it("shows dates with the last day inclusive, the exact times folded while every end is at midnight", () => {
    const e = stored().facts.find((f) => f.id === "fact-e1")!;
    expect(e.start % 1440 === 0 && e.end % 1440 === 0).toBe(true);
    expect(q<HTMLDetailsElement>("form[data-info] details").open).toBe(false);
    expect(q<HTMLInputElement>('[data-f="endTime"]').value).toBe("23:59:59");
    expect([...q<HTMLSelectElement>('[data-f="track"]').options].map((o) => o.textContent)).toEqual(stored().tracks.map((t) => t.title || "未命名故事线"));
  });

  it("moves the event to another story line, and refuses a new end on a new line", () => {
    set("track", "track-b");
    set("endDay", "1970-01-05");
    submit();
    expect(q("[data-info-error]").textContent).toBe(INFO_FORM_TEXTS.trackFirst);
    expect(stored().facts.find((f) => f.id === "fact-e1")!.track).toBe("track-a");
    const day = q<HTMLInputElement>('[data-f="endDay"]');
    day.value = day.defaultValue;
    submit();
    expect(stored().facts.find((f) => f.id === "fact-e1")!.track).toBe("track-b");
    expect(q("[data-ep-pop]").hidden).toBe(true);
  });
});
