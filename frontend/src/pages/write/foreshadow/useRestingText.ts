import { useEffect, useState } from "react";
import { flushSync } from "react-dom";
import type { ChapterSession } from "../chapterSession";

const REACH_EVENTS = ["pointerdown", "contextmenu"] as const;

/**
 * The editor's live text for the margin: what keys typed is taken once the
 * session says typing rested (a margin drawn again with every key costs each
 * key's frame); any other change of the text (an undo, a paste, a reload) at
 * once, and `key` (the registry snapshot) changing takes the current text at
 * once too, as does a pointer on the margin.
 */
export function useRestingText(session: ChapterSession, key: unknown): string {
  const [held, setHeld] = useState(() => ({ text: session.getState().liveText, key }));
  useEffect(() => {
    const catchUp = () => {
      const text = session.getState().liveText;
      setHeld((h) => (h.text === text && h.key === key ? h : { text, key }));
    };
    const follow = () => {
      if (!session.typingRests()) catchUp();
    };
    // A note reached for while typing waits acts on the text as it is now.
    const reach = (e: Event) => {
      if (session.typingRests() && e.target instanceof Element && e.target.closest(".fs-layer")) flushSync(catchUp);
    };
    catchUp();
    const stop = session.subscribe(follow);
    for (const type of REACH_EVENTS) document.addEventListener(type, reach, true);
    return () => {
      stop();
      for (const type of REACH_EVENTS) document.removeEventListener(type, reach, true);
    };
  }, [session, key]);
  return held.key === key ? held.text : session.getState().liveText;
}
