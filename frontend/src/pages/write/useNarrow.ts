import { useEffect, useRef, useState } from "react";

/** Whether the window matches `query`, following it as the window changes. */
export function useNarrow(query: string): boolean {
  const [narrow, setNarrow] = useState(() => typeof matchMedia === "function" && matchMedia(query).matches);
  // The window as last rendered: a match that did not change since renders nothing.
  const shown = useRef(narrow);
  shown.current = narrow;
  useEffect(() => {
    if (typeof matchMedia !== "function") return;
    const list = matchMedia(query);
    const follow = () => {
      if (list.matches !== shown.current) setNarrow(list.matches);
    };
    follow();
    list.addEventListener("change", follow);
    return () => list.removeEventListener("change", follow);
  }, [query]);
  return narrow;
}
