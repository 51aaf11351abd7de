/**
 * Whether keys typed the text changed since the last `take`: an input event
 * in the text marks it; a key, a paste, a cut or a drop there starts afresh,
 * so an undo, a paste or a command after typing is no typing. Input events
 * come through `heard`, called by the editor's typing path ahead of its own
 * work: a listener of its own ahead of that path would end in a microtask
 * checkpoint, where the view reads the page back before the path can take
 * the letter.
 */
export function typingFlag(text: () => HTMLElement | null) {
  let typed = false;
  const inText = (e: Event) => e.target instanceof Node && !!text()?.contains(e.target);
  const notTyped = (e: Event) => {
    if (inText(e)) typed = false;
  };
  const untyped = ["keydown", "paste", "cut", "drop"];
  for (const type of untyped) document.addEventListener(type, notTyped, true);
  return {
    /** An input event heard on the window, ahead of the view's handling of it. */
    heard: (e: Event): void => {
      if (inText(e)) typed = true;
    },
    /** Answers the flag and clears it. */
    take: (): boolean => {
      const was = typed;
      typed = false;
      return was;
    },
    stop: () => {
      for (const type of untyped) document.removeEventListener(type, notTyped, true);
    },
  };
}
