// The saved real-world materials linked to the weave's events, for the
// frame's "现实参照" sections. They show whenever the materials module is
// not switched off, whether or not the materials feature is offered.
import { api } from "../../bridge";
import type { MaterialLink } from "../../bridge/api";
import { isSwitchedOff } from "../../modules";
import { useAppStore } from "../../store/appStore";

export interface MaterialLinksOptions {
  bookPath: string;
  bookRevision: number;
  /** Hands the frame the event links; does nothing while the frame is not live. */
  post: (links: MaterialLink[]) => void;
  fetch?: (bookPath: string) => Promise<MaterialLink[]>;
}

export interface MaterialLinksSender {
  send: () => void;
  dispose: () => void;
}

const eventLinks = (links: unknown): MaterialLink[] =>
  Array.isArray(links) ? links.filter((l): l is MaterialLink => typeof l?.target === "string" && l.target.startsWith("event:")) : [];

/**
 * Sends the book's event links on each `send`, and again when the materials
 * counter or the module switch changes. Only the latest request's answer is
 * used, and only while the book session is the one it was asked for; a
 * failure sends nothing.
 */
export function createMaterialLinks({ bookPath, bookRevision, post, fetch = (path) => api.materialsLinks(path) }: MaterialLinksOptions): MaterialLinksSender {
  let latest = 0;
  let disposed = false;
  const sameSession = () => {
    const s = useAppStore.getState();
    return s.book?.path === bookPath && s.bookRevision === bookRevision;
  };
  const send = () => {
    if (disposed) return;
    const ticket = ++latest;
    if (isSwitchedOff(useAppStore.getState().prefs, "materials")) return post([]);
    fetch(bookPath).then(
      (links) => {
        if (!disposed && ticket === latest && sameSession()) post(eventLinks(links));
      },
      () => {},
    );
  };
  const off = useAppStore.subscribe((s, before) => {
    if (s.materialsVersion !== before.materialsVersion || isSwitchedOff(s.prefs, "materials") !== isSwitchedOff(before.prefs, "materials")) send();
  });
  return {
    send,
    dispose: () => {
      disposed = true;
      off();
    },
  };
}
