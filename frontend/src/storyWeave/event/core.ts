// The event page's shared shapes: what its host gives it, what it offers
// back, and the core its controls work with. Types only, so every control
// file can name them without importing the editor that wires them.
import type { Document, Fact } from "../model/types";
import type { BookEvent, SceneBook } from "./book";
import type { Layout } from "./layout";
import type { ShiftPlan } from "./plan";
import type { Allocate } from "./write";

export interface EditorHost {
  allocate: Allocate;
  history(action: "undo" | "redo"): void;
  send(message: { type: string; [key: string]: unknown }): void;
  read(): Document;
  visible(on: boolean): void;
  apply(document: Document, field?: HTMLElement): boolean;
  /** The weave page's own undo and redo buttons, mirrored here. */
  historyButtons(): { undo: HTMLButtonElement; redo: HTMLButtonElement };
  /** Opens god mode for a scene (its stored fact, or null for the provisional one). */
  route?(event: BookEvent, sceneId: string, stored: Fact | null): void;
}

export interface SceneEditor {
  open(eventId: string, sceneId?: string | null, beatId?: string | null): void;
  refresh(): void;
  refreshUndo(): void;
  route(): void;
  back(): boolean;
  active(): boolean;
  busy(): boolean;
  /** The document as published last: an outside change differs from it. */
  readonly known: string;
  /** After god mode wrote a scene: shows it expanded and selected. */
  applied(sceneId: string): void;
  /** Drags an edge as the pointer would; the benchmark's frame. */
  previewEdge(sceneId: string, side: "start" | "end", dx: number): Layout | null;
}

export interface CoreState {
  book: SceneBook | null;
  eventId: string | null;
  known: string;
  linking: string | null;
  marked: string | null;
  cutting: boolean;
  drag: Drag | null;
  layout: Layout | null;
  /** A duration or gap change shown on the canvas before it is applied. */
  preview: ShiftPlan | null;
}

export interface ToastAction {
  label: string;
  run(): void;
}

/** What the page's controls work with (interact.ts). */
export interface Core {
  app: HTMLElement;
  canvas: HTMLElement;
  host: EditorHost;
  editor: SceneEditor;
  s: CoreState;
  current: Map<string, string>;
  q<T extends HTMLElement>(sel: string): T;
  event(): BookEvent | null;
  openSet(id: string): Set<string>;
  toast(text: string, actions?: readonly ToastAction[]): void;
  publish(field?: HTMLElement): boolean;
  /** Answers whether the edit was published. */
  edit(change: (e: BookEvent, b: SceneBook) => string | null | void, done?: string): boolean;
  render(): void;
  leave(): void;
  previewLayout(dx: number): Layout | null;
  /** The canvas's scale: pointer travel divided by it is canvas pixels. */
  zoom(): number;
}

export interface Drag {
  scene: string;
  side: "start" | "end";
  x0: number;
  pointer: number;
  layout: Layout;
}
