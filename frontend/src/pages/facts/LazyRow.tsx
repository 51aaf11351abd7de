import { useEffect, useRef, useState, type ReactNode } from "react";

const NEAR = "200px 0px";

/**
 * A row drawn only while it lies near the visible part of the chart; out of
 * sight it keeps the height it last had (32 px before it was ever drawn).
 */
export function LazyRow({ lazy, eager, children }: { lazy: boolean; eager: boolean; children: () => ReactNode }) {
  const box = useRef<HTMLDivElement>(null);
  const [near, setNear] = useState(eager);
  const height = useRef(32);
  useEffect(() => {
    const el = box.current;
    if (!lazy || !el || typeof IntersectionObserver === "undefined") return;
    const watch = new IntersectionObserver(
      ([entry]) => {
        if (!entry.isIntersecting) height.current = Math.max(32, el.offsetHeight);
        setNear(entry.isIntersecting);
      },
      { rootMargin: NEAR },
    );
    watch.observe(el);
    return () => watch.disconnect();
  }, [lazy]);
  if (!lazy) return <>{children()}</>;
  return (
    <div ref={box} className="fact-lazy" style={near ? undefined : { height: height.current }}>
      {near && children()}
    </div>
  );
}
