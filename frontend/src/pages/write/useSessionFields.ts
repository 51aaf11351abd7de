import { useEffect, useRef, useState } from "react";
import { flushSync } from "react-dom";
import type { ChapterSession, ChapterSessionState } from "./chapterSession";
import type { StageState } from "./editor/stageHandover";

function sameFields<T extends object>(a: T, b: T): boolean {
  const keys = Object.keys(a) as (keyof T)[];
  return keys.length === Object.keys(b).length && keys.every((k) => Object.is(a[k], b[k]));
}

/**
 * The fields of the session state that `pick` (a function that never changes)
 * selects; the component renders again only when one of them changes. Plain
 * state, not an external store: the session's changes render in React's own
 * batches, so an awaiting step of the session goes on before the page re-renders.
 */
export function useSessionFields<T extends object>(session: ChapterSession, pick: (state: ChapterSessionState) => T): T {
  const [fields, setFields] = useState(() => pick(session.getState()));
  const shown = useRef(fields);
  useEffect(() => {
    // Compared here rather than in a state updater, so an unchanged pick queues no render at all.
    const take = () => {
      const next = pick(session.getState());
      if (sameFields(shown.current, next)) return;
      shown.current = next;
      setFields(next);
    };
    take();
    return session.subscribe(take);
  }, [session, pick]);
  return fields;
}

// What changes with each keystroke, and the save state that follows it, go to the status line and the
// structure band alone: the page renders again only for what it lays out. The save cycle is made in a
// mount effect and read by the effects after it, so its coming is no render of its own.
export const pageFields = ({
  liveText: _text,
  chapterWords: _words,
  cursor: _cursor,
  history: _history,
  saveState: _save,
  cycle: _cycle,
  ...rest
}: ChapterSessionState) => rest;
export const statusFields = ({ lost, saveState }: ChapterSessionState) => ({ lost, saveState });
// The caret is no field of the band's: it draws nothing from it, so moving it renders no band.
const bandFields = ({ liveText, history, stage }: ChapterSessionState) => ({ liveText, history, stage });

const sameStructure = (a: StageState | null, b: StageState | null) =>
  !!a && !!b && a.manual === b.manual && JSON.stringify(a.stages) === JSON.stringify(b.stages);

const REACH_EVENTS = ["pointerdown", "contextmenu", "focusin"] as const;

/**
 * The band's fields: a new stage state at once, the text and history once
 * the session says typing rested (a band that follows during typing
 * restyles its rows and repaints the page between keys), and at once when the
 * author reaches for the band (a pointer, a context menu or the focus inside
 * it), so what it acts on is the editor's current text. A pointer or a menu
 * is rendered before the band's own handler runs; a focus may come from a
 * field the band itself mounts, while React commits, so it waits for the next
 * render like any update.
 */
export function useBandFields(session: ChapterSession) {
  const [fields, setFields] = useState(() => bandFields(session.getState()));
  useEffect(() => {
    let shownStage = session.getState().stage;
    const catchUp = () => {
      shownStage = session.getState().stage;
      setFields((held) => {
        const next = bandFields(session.getState());
        return sameFields(held, next) ? held : next;
      });
    };
    const follow = () => {
      // A new structure shows at once; while typing goes on, a save's answer with the same structure waits with the text.
      const stage = session.getState().stage;
      if (!session.typingRests() || (stage !== shownStage && !sameStructure(stage, shownStage))) catchUp();
    };
    const reach = (e: Event) => {
      if (!(e.target instanceof Element) || !e.target.closest(".stage-band")) return;
      if (e.type === "focusin") catchUp();
      else flushSync(catchUp);
    };
    catchUp();
    const stop = session.subscribe(follow);
    for (const type of REACH_EVENTS) document.addEventListener(type, reach, true);
    return () => {
      stop();
      for (const type of REACH_EVENTS) document.removeEventListener(type, reach, true);
    };
  }, [session]);
  return fields;
}
