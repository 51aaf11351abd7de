import { describe, expect, it } from "vitest";
import { CompositionGate } from "./compositionGate";

/** A gate whose "next task" runs when the test says, with a log of what it handed on. */
function gate() {
  const log: string[] = [];
  let doc = "";
  let noted = "";
  const tasks: (() => void)[] = [];
  const made = new CompositionGate({
    report: () => log.push(`text ${doc}`),
    onComposing: (composing) => log.push(composing ? "hold" : "release"),
    begin: () => {
      noted = doc;
      log.push(`begin ${doc}`);
    },
    discard: () => {
      doc = noted;
      log.push("discard");
    },
    later: (task) => {
      tasks.push(task);
      return () => tasks.splice(tasks.indexOf(task), 1);
    },
  });
  const edit = (text: string) => {
    doc = text;
    made.changed();
  };
  const nextTask = () => tasks.splice(0).forEach((t) => t());
  return { gate: made, log, edit, nextTask };
}

describe("the composition gate", () => {
  it("hands on each change at once while nothing composes", () => {
    const { log, edit } = gate();
    edit("雾");
    edit("雾起");
    expect(log).toEqual(["text 雾", "text 雾起"]);
  });

  // Chromium: the chosen text is in the document before compositionend.
  // WebKit: compositionend first, then the chosen text with an input that no longer composes.
  it.each([
    ["Chromium", ["start", "edit wu", "edit wuq", "edit 雾起", "end", "next"]],
    ["WebKit", ["start", "edit wu", "edit wuq", "end", "edit 雾起", "next"]],
  ])("hands on only the chosen text in %s's order of events", (_engine, steps) => {
    const { gate: g, log, edit, nextTask } = gate();
    for (const step of steps) {
      if (step === "start") g.start();
      else if (step === "end") g.end();
      else if (step === "next") nextTask();
      else edit(step.slice(5));
      if (step !== "next") expect(log.filter((l) => l.startsWith("text"))).toEqual([]);
    }
    expect(log).toEqual(["begin ", "hold", "text 雾起", "release"]);
    expect(g.active).toBe(false);
  });

  it("takes the end of one composition when the next starts before it was taken", () => {
    const { gate: g, log, edit, nextTask } = gate();
    g.start();
    edit("雾");
    g.end();
    g.start();
    edit("雾q");
    expect(log).toEqual(["begin ", "hold", "text 雾", "release", "begin 雾", "hold"]);
    g.end();
    edit("雾起");
    nextTask();
    expect(log).toEqual(["begin ", "hold", "text 雾", "release", "begin 雾", "hold", "text 雾起", "release"]);
  });

  it("hands nothing on for a composition that changed nothing, and ignores an end without a start", () => {
    const { gate: g, log, nextTask } = gate();
    g.end();
    nextTask();
    g.start();
    g.end();
    nextTask();
    expect(log).toEqual(["begin ", "hold", "release"]);
  });

  it("releases the hold but hands nothing on when the editor goes away mid-composition", () => {
    const { gate: g, log, edit, nextTask } = gate();
    g.start();
    edit("wu");
    g.end();
    g.dispose();
    nextTask();
    expect(log).toEqual(["begin ", "hold", "release"]);
  });

  // The browser commits the letters as the focus leaves, in either order of blur and compositionend.
  it.each([
    ["blur first", ["edit 夜", "start", "edit 夜zhong", "leave", "end", "edit 夜zhong yu", "next"]],
    ["compositionend first", ["edit 夜", "start", "edit 夜zhong", "end", "edit 夜zhong yu", "leave", "next"]],
  ])("drops the letters being composed when the focus leaves (%s)", (_order, steps) => {
    const { gate: g, log, edit, nextTask } = gate();
    for (const step of steps) {
      if (step === "start") g.start();
      else if (step === "end") g.end();
      else if (step === "leave") g.leave();
      else if (step === "next") nextTask();
      else edit(step.slice(5));
    }
    expect(log).toEqual(["text 夜", "begin 夜", "hold", "discard", "release"]);
    // The next composition is kept as usual.
    g.start();
    edit("夜终于");
    g.end();
    nextTask();
    expect(log.slice(5)).toEqual(["begin 夜", "hold", "text 夜终于", "release"]);
    g.leave();
    expect(log).toHaveLength(9);
  });
});
