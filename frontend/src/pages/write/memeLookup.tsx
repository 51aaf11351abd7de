import { useCallback, useRef, useState, type RefObject } from "react";
import { api } from "../../bridge/api";
import { errorText } from "../../bridge/errors";
import type { MemeItem } from "../../bridge/wireMemes";
import { keyMatches } from "../../shell/keys";
import type { Box } from "../../shell/placement";
import { PopupMenu } from "../../shell/PopupMenu";
import { isModuleOn, useAppStore } from "../../store/appStore";
import { openPage } from "../../store/navigation";
import { NO_OVERRIDES, resolveShortcuts, type Overrides } from "../settings/shortcuts";
import type { ChapterEditorHandle } from "./editor/ChapterEditor";
import { editorSelection } from "./foreshadow/editorTracking";
import { useOnChange } from "./useOnChange";
import "./memeLookup.css";

const store = () => useAppStore.getState();

export const SELECT_FIRST = "请先在正文选中文字";
const NOTHING_FOUND = "本机词库里没有找到选中文字提到的梗。";
const QUOTE_CHARS = 16;

interface Found {
  quote: string;
  items: MemeItem[];
  at: Box;
}

const clip = (text: string, n: number) => ([...text].length > n ? [...text].slice(0, n).join("") + "…" : text);

/**
 * The `lookupMeme` shortcut of the chapter editor: the selected text is looked
 * up in the local meme catalogue and the memes it names are listed beside it;
 * choosing one opens it on the memes page. Nothing while the module is off.
 */
export function useMemeLookup(editor: RefObject<ChapterEditorHandle | null>, chapterId: number | null, epoch: number) {
  const on = useAppStore((s) => isModuleOn(s.prefs, "memes"));
  const [found, setFound] = useState<Found | null>(null);
  // A lookup answered after the chapter or its editor changed is dropped.
  const generation = useRef(0);
  useOnChange([chapterId, epoch, on], () => {
    generation.current += 1;
    if (found !== null) setFound(null);
  });

  const lookUp = useCallback((quote: string, at: Box) => {
    const asked = ++generation.current;
    api.memeFindInText(quote).then(
      (items) => {
        if (generation.current === asked) setFound({ quote, items, at });
      },
      (failure) => {
        if (generation.current === asked) store().showToast(errorText(failure));
      },
    );
  }, []);

  const onKeyDown = useCallback(
    (event: KeyboardEvent): boolean => {
      // Keys that an input method is composing with are its own.
      if (!on || chapterId === null || event.isComposing) return false;
      const binding = resolveShortcuts((store().prefs?.shortcuts ?? NO_OVERRIDES) as Overrides).lookupMeme;
      if (!binding || !keyMatches(event, binding)) return false;
      if (event.repeat) return true;
      const view = editor.current?.view?.();
      const selection = view ? editorSelection(view) : null;
      if (!view || !selection) {
        store().showToast(SELECT_FIRST);
        return true;
      }
      const end = view.coordsAtPos(view.state.selection.to);
      lookUp(selection.text.slice(selection.start, selection.end), end);
      return true;
    },
    [on, chapterId, editor, lookUp],
  );

  const close = useCallback(() => setFound(null), []);
  const popup = found ? <MemeLookupMenu found={found} onClose={close} /> : null;
  return { onKeyDown, popup };
}

function MemeLookupMenu({ found, onClose }: { found: Found; onClose: () => void }) {
  const open = (memeId?: number) => {
    onClose();
    void openPage(memeId === undefined ? { view: "memes" } : { view: "memes", memeId });
  };
  return (
    <PopupMenu className="meme-lookup" label="查梗" anchor={found.at} onClose={onClose}>
      <p className="meme-lookup-head">查梗 · 「{clip(found.quote, QUOTE_CHARS)}」</p>
      {found.items.map((item) => (
        <button key={item.id} type="button" role="menuitem" className="meme-lookup-item" onClick={() => open(item.id)}>
          <span className="meme-lookup-title">{item.title}</span>
          {item.summary !== "" && <span className="meme-lookup-summary">{clip(item.summary, 40)}</span>}
        </button>
      ))}
      {found.items.length === 0 && <p className="meme-lookup-none">{NOTHING_FOUND}</p>}
      <button type="button" role="menuitem" className="meme-lookup-more" onClick={() => open()}>
        打开梗词库
      </button>
    </PopupMenu>
  );
}
