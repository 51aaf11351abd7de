// The reading zone of the story weave page: the order in which readers meet
// the story, drawn as chapter rows or as units side by side.
import type { WeavePage } from "../page/context";

export { normaliseForDisplay } from "./order";

export function mountReading(page: WeavePage): void {
  page.register("reading", { redraw() {} });
}
