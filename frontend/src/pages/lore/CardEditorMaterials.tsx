import { useEffect, useState } from "react";
import { api, type MaterialLink } from "../../bridge/api";
import { isSwitchedOff } from "../../modules";
import { useAppStore } from "../../store/appStore";
import "./cardEditorMaterials.css";

interface Answer {
  bookPath: string;
  target: string;
  links: MaterialLink[];
}

/**
 * "现实参照": the saved real-world materials linked to the open card. Asked
 * again when the book, the card, the module switch or the materials counter
 * changes; a failure leaves the section as it was, and an answer for another
 * card or book is never shown. This edition does not offer the materials feature, so
 * each entry is its citation's title and its text, without buttons.
 */
export function CardMaterials({ bookPath, cardId }: { bookPath: string; cardId: number }) {
  const off = useAppStore((s) => isSwitchedOff(s.prefs, "materials"));
  const version = useAppStore((s) => s.materialsVersion);
  const target = `entity:${cardId}`;
  const [answer, setAnswer] = useState<Answer | null>(null);

  useEffect(() => {
    if (off) return;
    let live = true;
    api.materialsLinks(bookPath, target).then(
      (links) => {
        if (live) setAnswer({ bookPath, target, links });
      },
      () => {},
    );
    return () => {
      live = false;
    };
  }, [bookPath, target, off, version]);

  if (off || answer?.bookPath !== bookPath || answer.target !== target || answer.links.length === 0) return null;
  return (
    <section className="lore-card-section lore-materials" aria-label="现实参照">
      <h3>现实参照</h3>
      <ul>
        {answer.links.map((link) => (
          <li key={link.item.id}>
            <span className="lore-material-source">{link.item.citation.title}</span>
            <p className="lore-material-text">{link.item.text}</p>
          </li>
        ))}
      </ul>
    </section>
  );
}
