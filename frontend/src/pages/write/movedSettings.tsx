import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { api, type CatalogueVolume, type SettingImpactItem } from "../../bridge/api";
import { errorText } from "../../bridge/errors";
import { useAppStore } from "../../store/appStore";
import { useOnChange } from "./useOnChange";
import "./movedSettings.css";

/** The moved facts of each chapter, in the order the book lists them. */
export function groupByChapter(items: SettingImpactItem[]): Map<number, SettingImpactItem[]> {
  const byChapter = new Map<number, SettingImpactItem[]>();
  for (const item of items) {
    const list = byChapter.get(item.chapterId);
    if (list) list.push(item);
    else byChapter.set(item.chapterId, [item]);
  }
  return byChapter;
}

export function movedItemText(item: SettingImpactItem): string {
  return `${item.name} · ${item.key}：${item.value}`;
}

function MovedBadge({
  items,
  open,
  onToggle,
  onWritten,
}: {
  items: SettingImpactItem[];
  open: boolean;
  onToggle: () => void;
  onWritten: (item: SettingImpactItem) => void;
}) {
  const [busy, setBusy] = useState(false);
  return (
    <span className="moved-settings">
      <button
        type="button"
        className="catalogue-badge badge-moved"
        title={`移入本章的设定还有 ${items.length} 项没写进正文`}
        aria-label={`移入本章的设定：${items.length} 项未写入`}
        aria-expanded={open}
        onClick={onToggle}
      >
        !
      </button>
      {open && (
        <div className="moved-settings-list" role="dialog" aria-label="移入本章的设定">
          <ul>
            {items.map((item) => (
              <li key={`${item.kind}-${item.id}`}>
                <span>{movedItemText(item)}</span>
                <button
                  type="button"
                  disabled={busy}
                  aria-label={`${movedItemText(item)}：已写入`}
                  onClick={() => {
                    setBusy(true);
                    void Promise.resolve(onWritten(item)).finally(() => setBusy(false));
                  }}
                >
                  已写入
                </button>
              </li>
            ))}
          </ul>
          <button type="button" className="moved-settings-close" onClick={onToggle}>
            关闭
          </button>
        </div>
      )}
    </span>
  );
}

/**
 * The "!" badge of the catalogue on each chapter holding facts that a
 * chapter deletion moved there: read again whenever the book, the draft or
 * the catalogue changes and when the badge is opened; "已写入" clears a fact.
 * Nothing is asked while `catalogueRead` is false (the catalogue not read yet).
 */
export function useMovedSettings(bookPath: string, volumes: CatalogueVolume[], catalogueRead = true): (chapterId: number) => ReactNode {
  const draftId = useAppStore((s) => s.draftId);
  const [moved, setMoved] = useState<Map<number, SettingImpactItem[]>>(() => new Map());
  const [open, setOpen] = useState<number | null>(null);
  const asked = useRef(0);
  const shownMoved = useRef(moved);
  shownMoved.current = moved;

  const load = useCallback(async () => {
    const ask = ++asked.current;
    try {
      const items = await api.chapterSettingsMoved(bookPath, draftId);
      // Nothing moved, as before: nothing is set, so neither the page nor the catalogue's rows are drawn again.
      if (ask === asked.current && (items.length > 0 || shownMoved.current.size > 0)) setMoved(groupByChapter(items));
    } catch (failure) {
      if (ask === asked.current) useAppStore.getState().showToast(errorText(failure));
    }
  }, [bookPath, draftId]);

  // An empty map is kept as it is, so the mount renders once.
  useOnChange([bookPath, draftId], () => {
    if (open !== null) setOpen(null);
    if (moved.size > 0) setMoved(new Map());
  });
  // Before the catalogue's first read there is no row to badge; asking then only slows that read.
  useEffect(() => {
    if (bookPath && catalogueRead) void load();
  }, [load, bookPath, volumes, catalogueRead]);

  const written = useCallback(
    async (item: SettingImpactItem) => {
      try {
        await api.chapterSettingImplemented(bookPath, item);
      } catch (failure) {
        useAppStore.getState().showToast(errorText(failure));
      }
      await load();
    },
    [bookPath, load],
  );

  return useCallback(
    (chapterId: number) => {
      const items = moved.get(chapterId);
      if (!items?.length) return null;
      return (
        <MovedBadge
          items={items}
          open={open === chapterId}
          onToggle={() => {
            const opening = open !== chapterId;
            setOpen(opening ? chapterId : null);
            if (opening) void load();
          }}
          onWritten={written}
        />
      );
    },
    [moved, open, load, written],
  );
}
