/**
 * Whether keys typed the text changed since the last `take`: an input event
 * in the text marks it; a key, a paste, a cut or a drop there starts afresh,
 * so an undo, a paste or a command after typing is no typing. Made before the
 * view, since its own typing path on the window puts the letter in at once.
 */
export function typingFlag(text: () => HTMLElement | null) {
  let typed = false;
  const inText = (e: Event) => e.target instanceof Node && !!text()?.contains(e.target);
  const noteTyped = (e: Event) => {
    if (inText(e)) typed = true;
  };
  const notTyped = (e: Event) => {
    if (inText(e)) typed = false;
  };
  const untyped = ["keydown", "paste", "cut", "drop"];
  window.addEventListener("input", noteTyped, true);
  for (const type of untyped) document.addEventListener(type, notTyped, true);
  return {
    /** Answers the flag and clears it. */
    take: (): boolean => {
      const was = typed;
      typed = false;
      return was;
    },
    stop: () => {
      window.removeEventListener("input", noteTyped, true);
      for (const type of untyped) document.removeEventListener(type, notTyped, true);
    },
  };
}
