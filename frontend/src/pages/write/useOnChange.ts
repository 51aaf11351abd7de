import { useEffect, useRef } from "react";

/**
 * Runs `change` after a commit in which one of `keys` differs from the last
 * commit's: state reset for another book or chapter. The mount runs nothing,
 * since the state is fresh then, so it costs the page no second render.
 */
export function useOnChange(keys: readonly unknown[], change: () => void): void {
  const seen = useRef(keys);
  useEffect(() => {
    const last = seen.current;
    if (last.length === keys.length && keys.every((key, i) => Object.is(key, last[i]))) return;
    seen.current = keys;
    change();
  });
}
