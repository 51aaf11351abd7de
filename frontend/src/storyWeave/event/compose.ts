// An input method's composition in a beat's field. A redraw would replace the
// field under it and an outside reload would rename the working copy's beats,
// so both wait while it runs; when it ends, the composed text is taken into
// the reloaded copy by the beat's stored id, and nothing the other writer
// changed meanwhile is written over.
import type { BookBeat, BookEvent } from "./book";
import { setBeatText } from "./beats";

interface Editor {
  reload(): void;
  /** Shows the reloaded copy, or leaves an event that is gone. */
  settle(): void;
  render(): void;
  publish(field?: HTMLElement): boolean;
  event(): ReadonlyMap<string, BookEvent> | null;
}

export function compositionHold(canvas: HTMLElement) {
  let composing = false;
  let deferred: "render" | "refresh" | null = null;
  const beats = (events: ReadonlyMap<string, BookEvent>): { event: BookEvent; beat: BookBeat }[] =>
    [...events.values()].flatMap((event) => event.scenes.flatMap((s) => s.beats.map((beat) => ({ event, beat }))));

  return {
    /** Whether a redraw or reload must wait; the latest such wish is kept. */
    defer(what: "render" | "refresh"): boolean {
      if (!composing || !canvas.contains(canvas.ownerDocument.activeElement)) return false;
      if (deferred !== "refresh") deferred = what;
      return true;
    },
    bind(editor: Editor): void {
      canvas.addEventListener("compositionstart", () => (composing = true));
      canvas.addEventListener("compositionend", (ev) => {
        composing = false;
        const next = deferred;
        deferred = null;
        const field = ev.target as HTMLTextAreaElement;
        const id = field.dataset?.beat;
        const events = editor.event();
        const found = id && events ? beats(events).find((x) => x.beat.id === id) : undefined;
        if (next === "refresh") {
          const { storedScene, storedBeat } = found?.beat ?? {};
          editor.reload();
          const now = editor.event();
          const again = now && storedBeat ? beats(now).find((x) => x.beat.storedScene === storedScene && x.beat.storedBeat === storedBeat) : undefined;
          if (again && setBeatText(again.event, again.beat.id, field.value)) editor.publish();
          editor.settle();
          return;
        }
        if (found && setBeatText(found.event, found.beat.id, field.value)) editor.publish(field);
        if (next === "render") editor.render();
      });
    },
  };
}
