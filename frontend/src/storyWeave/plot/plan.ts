// A scene's plot: its outline and the ordered slots the author fills in.
// Pure: the editor reads the plot, asks a step here and writes the answer
// back onto the scene.
import type { Beat, PlotSlot } from "../model/types";

export interface Plot {
  /** The outline ("梗概"): the scene's note. */
  note: string;
  slots: PlotSlot[];
}

export type PlotField = "note" | "title" | "summary";

interface SceneText {
  note: string;
  beats: readonly Beat[];
  plotSlots?: readonly PlotSlot[] | null;
}

const LINE = /(\r\n|\n|\r)/;
/** A chain piece "标题（副题）": the subtitle becomes the summary. */
const SUBTITLED = /^([\s\S]*?)（([^（）]*)）$/;

const slot = (id: string, title: string, summary: string): PlotSlot => (summary ? { id, title, summary } : { id, title });

/**
 * The plot as the editor shows it. A scene that keeps slots has them; an
 * older one keeps its chains in the note ("相遇→争执（误会）→和解"), one per
 * line, and its beats follow as further slots.
 */
export function readPlot(scene: SceneText): Plot {
  if (scene.plotSlots) return { note: scene.note, slots: scene.plotSlots.map((s) => ({ ...s })) };
  const used = new Set(scene.beats.map((b) => b.id));
  let next = 1;
  const stepId = () => {
    while (used.has(`step-${next}`)) next += 1;
    return `step-${next++}`;
  };
  const parts = scene.note.split(LINE);
  const kept: { text: string; end: string }[] = [];
  const slots: PlotSlot[] = [];
  for (let i = 0; i < parts.length; i += 2) {
    const text = parts[i];
    if (!text.includes("→")) {
      kept.push({ text, end: parts[i + 1] ?? "" });
      continue;
    }
    for (const piece of text.split("→")) {
      const trimmed = piece.trim();
      if (!trimmed) continue;
      const sub = SUBTITLED.exec(trimmed);
      slots.push(sub ? slot(stepId(), sub[1].trim(), sub[2].trim()) : slot(stepId(), trimmed, ""));
    }
  }
  const note = kept.map((line, i) => (i < kept.length - 1 ? line.text + line.end : line.text)).join("");
  for (const beat of scene.beats) if (beat.text.trim()) slots.push({ id: beat.id, title: beat.text });
  return { note, slots };
}

const plain = (text: string) => text.replace(/\r\n?/g, "\n");

/**
 * A typed value against the stored one: unchanged when only the line endings
 * differ; a stored text with "\r\n" keeps them.
 */
export function typedText(stored: string, typed: string): string | null {
  if (plain(stored) === plain(typed)) return null;
  return stored.includes("\r\n") ? plain(typed).replace(/\n/g, "\r\n") : typed;
}

/** The rows the editor draws: the slots, or one empty row when there are none. */
export function plotRows(plot: Plot): { slot: PlotSlot; empty: boolean }[] {
  if (plot.slots.length === 0) return [{ slot: { id: "", title: "" }, empty: true }];
  return plot.slots.map((s) => ({ slot: s, empty: false }));
}

/** Whether a row's title is marked invalid: blank while slots exist. */
export const titleMissing = (plot: Plot, index: number) => plot.slots.length > 0 && !plot.slots[index]?.title.trim();

/**
 * Typing into a field of the plot. `index` is the row for a slot field; a
 * value typed into the empty row makes the first slot with a new id. Null
 * when nothing changes.
 */
export function typeInto(plot: Plot, field: PlotField, index: number, value: string, newId: () => string): Plot | null {
  if (field === "note") {
    const note = typedText(plot.note, value);
    return note === null ? null : { note, slots: plot.slots };
  }
  const current = plot.slots[index] ?? { id: "", title: "" };
  const text = typedText((field === "title" ? current.title : current.summary) ?? "", value);
  if (text === null) return null;
  const base = plot.slots[index] ?? { id: newId(), title: "" };
  const title = field === "title" ? text : base.title;
  const summary = field === "summary" ? text : (base.summary ?? "");
  const slots = [...plot.slots];
  slots[plot.slots[index] ? index : slots.length] = slot(base.id, title, summary);
  return { note: plot.note, slots };
}

/** What a slot tool answers: the new plot (null when refused) and the row whose title takes the focus. */
export interface PlotStep {
  plot: Plot | null;
  focus: number;
}

/** Adds an empty slot after a row; refused, focusing that title, while it is blank. */
export function addSlot(plot: Plot, after: number, newId: () => string): PlotStep {
  const at = Math.min(Math.max(after, 0), Math.max(plot.slots.length - 1, 0));
  if (!plot.slots[at]?.title.trim()) return { plot: null, focus: at };
  const slots = [...plot.slots];
  slots.splice(at + 1, 0, { id: newId(), title: "" });
  return { plot: { note: plot.note, slots }, focus: at + 1 };
}

export function removeSlot(plot: Plot, index: number): PlotStep {
  if (!plot.slots[index]) return { plot: null, focus: 0 };
  const slots = plot.slots.filter((_, i) => i !== index);
  return { plot: { note: plot.note, slots }, focus: Math.min(index, Math.max(slots.length - 1, 0)) };
}

/** Swaps a slot with its neighbour (-1 before, +1 after). */
export function moveSlot(plot: Plot, index: number, by: -1 | 1): PlotStep {
  const to = index + by;
  if (!plot.slots[index] || !plot.slots[to]) return { plot: null, focus: index };
  const slots = [...plot.slots];
  [slots[index], slots[to]] = [slots[to], slots[index]];
  return { plot: { note: plot.note, slots }, focus: to };
}

/** The scene's fields that hold the plot: the whole of it is written back at once. */
export function plotFields(plot: Plot): { note: string; plotSlots: PlotSlot[] } {
  return { note: plot.note, plotSlots: plot.slots.map((s) => slot(s.id, s.title, s.summary ?? "")) };
}
