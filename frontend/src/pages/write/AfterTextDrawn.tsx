import { useEffect, useState, type ReactNode } from "react";
import { afterNextFrame } from "./editor/afterFrame";

/**
 * `children` once the chapter's text has had its first frame; until then
 * `keep`, which holds their room. Built with the text, they would lengthen
 * the task before it is drawn and read its layout before the frame does; a
 * part loaded lazily inside is then also fetched only after that frame.
 */
export function AfterTextDrawn({ keep = null, children }: { keep?: ReactNode; children: ReactNode }) {
  const [drawn, setDrawn] = useState(false);
  useEffect(() => afterNextFrame(() => setDrawn(true)), []);
  return drawn ? children : keep;
}
