import { useEffect, useMemo, useRef, useState } from "react";
import type { EntitySummary, PendingCandidate } from "../../../bridge/api";
import { typeLabel } from "../loreList";
import type { CardRef } from "./reviewModel";
import "./mergePicker.css";

/** Enough to find a target by typing; the rest is reached by narrowing the search. */
const SHOWN = 50;

export interface MergePickerProps {
  self: number;
  candidates: readonly PendingCandidate[];
  cards: readonly EntitySummary[];
  onMerge: (target: number) => void;
  onAttach: (card: CardRef) => void;
  onClose: () => void;
}

type Choice = { key: string; name: string; hint: string; pick: () => void };

/** The searchable list of "并入…": the other pending candidates, then the book's cards. */
export function MergePicker({ self, candidates, cards, onMerge, onAttach, onClose }: MergePickerProps) {
  const [query, setQuery] = useState("");
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => input.current?.focus(), []);
  const choices = useMemo(() => {
    const q = query.trim();
    const out: Choice[] = [];
    for (const c of candidates) {
      if (out.length >= SHOWN) break;
      if (c.id === self || !(q === "" || c.name.includes(q) || c.aliases.some((a) => a.includes(q)))) continue;
      out.push({ key: `c${c.id}`, name: c.name, hint: typeLabel(c.type), pick: () => onMerge(c.id) });
    }
    for (const k of cards) {
      if (out.length >= SHOWN) break;
      if (!(q === "" || k.name.includes(q) || k.aliases.some((a) => a.includes(q)))) continue;
      out.push({ key: `k${k.id}`, name: k.name, hint: `设定库·${typeLabel(k.type)}`, pick: () => onAttach({ id: k.id, name: k.name, type: k.type }) });
    }
    return out;
  }, [query, candidates, cards, self, onMerge, onAttach]);
  return (
    <div
      className="merge-picker"
      role="dialog"
      aria-label="并入"
      onKeyDown={(e) => {
        if (e.key === "Escape") {
          e.stopPropagation();
          onClose();
        }
      }}
    >
      <input ref={input} type="search" className="merge-search" placeholder="搜索要并入的设定" value={query} onChange={(e) => setQuery(e.target.value)} />
      <ul className="merge-choices" role="listbox" aria-label="并入到">
        {choices.map((c) => (
          <li key={c.key} role="option" aria-selected={false}>
            <button type="button" onClick={c.pick}>
              <span>{c.name}</span>
              <span className="merge-hint">{c.hint}</span>
            </button>
          </li>
        ))}
        {choices.length === 0 && <li className="merge-none">没有找到</li>}
      </ul>
      <button type="button" className="merge-cancel" onClick={onClose}>
        取消
      </button>
    </div>
  );
}
