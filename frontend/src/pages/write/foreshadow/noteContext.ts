// What a note of the margin needs from the margin: the chapter, the hover and
// open state, and the steps its buttons and menu start.
import type { RegistrySelection, RegistryView } from "../../../bridge/wireForeshadow";
import type { LocateTarget } from "./locate";
import type { Placed } from "./marginLayout";
import type { ChapterNumbering } from "./tracking";

export type MenuPoint = { clientX: number; clientY: number; preventDefault: () => void };

export interface NoteContext {
  bookPath: string;
  chapterId: number;
  numbering: ChapterNumbering;
  unit: string;
  registry: RegistryView;
  busy: boolean;
  hot: Set<string>;
  open: (note: Placed) => boolean;
  enter: (key: string) => void;
  leave: (key: string) => void;
  setFocused: (key: string | null) => void;
  noteMenu: (note: Placed, row: RegistrySelection | null, e: MenuPoint) => void;
  openEdit: (note: Placed) => void;
  acceptCurrent: (anchorId: number) => void;
  locate: (target: LocateTarget) => void;
  numberOf: (id: number | null) => { number: number; title: string } | undefined;
}
