// React hears every event below its root and walks its tree for each one, on
// every keystroke in the chapter editor, where nothing of React listens. The
// events a keystroke brings, aimed at an element kept quiet, skip React's own
// listeners; React still hears everything else (pointer, focus, clipboard,
// drag, context menu) and every event of the elements inside it.

const PER_KEY = new Set([
  "keydown",
  "keypress",
  "keyup",
  "beforeinput",
  "input",
  "textInput",
  "compositionstart",
  "compositionupdate",
  "compositionend",
  "selectionchange",
]);

const quiet = new WeakSet<EventTarget>();

/** Keystroke events aimed at `element` itself no longer reach React; answers the undo. */
export function keepFromReact(element: Element): () => void {
  quiet.add(element);
  return () => quiet.delete(element);
}

/** Whether `event` is a keystroke's event aimed at a quiet element (the selection's: the focused one). */
export function aimedAtQuiet(event: Event): boolean {
  if (!PER_KEY.has(event.type)) return false;
  const target = event.type === "selectionchange" ? event.target && (event.target as Document).activeElement : event.target;
  return !!target && quiet.has(target);
}

type Listen = EventTarget["addEventListener"];

/**
 * Runs `start` (which makes React listen on `targets`, as creating a root
 * does) so that the listeners added meanwhile skip the events aimed at a
 * quiet element.
 */
export function listenQuietly<T>(targets: EventTarget[], start: () => T): T {
  const own = targets.map((target) => Object.getOwnPropertyDescriptor(target, "addEventListener"));
  for (const target of targets) {
    const listen = target.addEventListener as Listen;
    const quietly: Listen = function (this: EventTarget, type, listener, options) {
      const heard =
        PER_KEY.has(type) && typeof listener === "function"
          ? function (this: EventTarget, event: Event) {
              if (!aimedAtQuiet(event)) listener.call(this, event);
            }
          : listener;
      listen.call(this, type, heard, options);
    };
    Object.defineProperty(target, "addEventListener", { value: quietly, configurable: true, writable: true });
  }
  try {
    return start();
  } finally {
    targets.forEach((target, i) => {
      const was = own[i];
      if (was) Object.defineProperty(target, "addEventListener", was);
      else delete (target as { addEventListener?: Listen }).addEventListener;
    });
  }
}
