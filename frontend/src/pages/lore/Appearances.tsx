import { useEffect, useState } from "react";
import { api, type Draft, type EntityAppearance } from "../../bridge/api";
import { errorText } from "../../bridge/errors";
import { Dialog } from "../../shell/Dialog";
import "./appearances.css";

type Listing = { phase: "loading" } | { phase: "failed"; error: string } | { phase: "ready"; entries: EntityAppearance[] };

/** The place of an appearance in its draft: "第 3 章", or "第 2 集 · 第 4 场" in a screenplay. */
export function appearancePlace(entry: EntityAppearance, drafts: readonly Draft[]): string {
  const script = drafts.find((d) => d.id === entry.draftId)?.kind === "script";
  const place = `第 ${entry.ordinal} ${script ? "集" : "章"}`;
  return entry.scene === null ? place : `${place} · 第 ${entry.scene} 场`;
}

/**
 * "全书提及": every chapter that names the card, in reading order, with the
 * number of mentions and a quote around the first; a chapter opens at that
 * mention.
 */
export function AppearancesDialog(props: {
  bookPath: string;
  cardId: number;
  name: string;
  drafts: readonly Draft[];
  onOpen: (entry: EntityAppearance) => void;
  onClose: () => void;
}) {
  const { bookPath, cardId, name, drafts, onOpen, onClose } = props;
  const [listing, setListing] = useState<Listing>({ phase: "loading" });
  useEffect(() => {
    let live = true;
    api.entityAppearances(bookPath, cardId).then(
      (entries) => live && setListing({ phase: "ready", entries }),
      (failure) => live && setListing({ phase: "failed", error: errorText(failure) }),
    );
    return () => {
      live = false;
    };
  }, [bookPath, cardId]);
  const several = drafts.length > 1;
  let body;
  if (listing.phase === "loading") body = <p className="lore-wait">正在查找…</p>;
  else if (listing.phase === "failed") body = <p role="alert">没能读取提及：{listing.error}</p>;
  else if (listing.entries.length === 0) body = <p className="lore-none">正文里还没有提到「{name}」</p>;
  else
    body = (
      <ul className="lore-appearances">
        {listing.entries.map((entry) => (
          <li key={entry.chapterId}>
            <button type="button" className="lore-appearance" onClick={() => onOpen(entry)}>
              <span className="lore-appearance-head">
                <span className="lore-appearance-title">{entry.title}</span>
                <span className="lore-appearance-place">
                  {several ? `${entry.draftTitle} · ` : ""}
                  {appearancePlace(entry, drafts)}
                </span>
                <span className="lore-appearance-count">{entry.count} 次</span>
              </span>
              {entry.quote && <span className="lore-appearance-quote">{entry.quote}</span>}
            </button>
          </li>
        ))}
      </ul>
    );
  return (
    <Dialog label={`「${name}」的全书提及`} className="draft-dialog lore-dialog lore-appearances-dialog" onCancel={onClose}>
      <h2>「{name}」的全书提及</h2>
      {listing.phase === "ready" && listing.entries.length > 0 && (
        <p className="lore-hint">
          在 {listing.entries.length} 个章节里提到，共 {listing.entries.reduce((n, e) => n + e.count, 0)} 次。点一章可以跳到第一次提到的地方。
        </p>
      )}
      {body}
      <div className="lore-dialog-actions">
        <button type="button" onClick={onClose}>
          关闭
        </button>
      </div>
    </Dialog>
  );
}
