/** A 2D context for tests that records every call and property write. */
import type { SparkContext } from "../orb/sparkDraw";

export interface Recorded {
  op: string;
  args: unknown[];
}

export function recordingContext(pixels = 1): { ctx: SparkContext; log: Recorded[] } {
  const log: Recorded[] = [];
  const gradient = (kind: string, args: unknown[]) => ({
    kind,
    args,
    stops: [] as unknown[],
    addColorStop(...stop: unknown[]) {
      this.stops.push(stop);
    },
  });
  const target: Record<string, unknown> = {
    createRadialGradient: (...args: unknown[]) => gradient("radial", args),
    createLinearGradient: (...args: unknown[]) => gradient("linear", args),
    getImageData: (_x: number, _y: number, w: number, h: number) => ({ data: new Uint8ClampedArray(w * h * 4 || pixels * pixels * 4) }),
  };
  const ctx = new Proxy(target, {
    get(t, name: string) {
      if (name in t) {
        const v = t[name];
        if (typeof v !== "function") return v;
        return (...args: unknown[]) => {
          log.push({ op: name, args });
          return (v as (...a: unknown[]) => unknown)(...args);
        };
      }
      return (...args: unknown[]) => {
        log.push({ op: name, args });
      };
    },
    set(t, name: string, value) {
      log.push({ op: "=" + name, args: [value] });
      t[name] = value;
      return true;
    },
  });
  return { ctx: ctx as unknown as SparkContext, log };
}
