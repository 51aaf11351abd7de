import type { ReactNode } from "react";
import { PAGE } from "./reviewController";
import "./reviewGroup.css";

export interface ReviewGroupProps {
  title: string;
  /** What the entries are counted in: 处 or 个. */
  unit: string;
  total: number;
  ticked: number;
  open: boolean;
  note?: string;
  onToggle: () => void;
  onTickAll: () => void;
  /** Entries shown so far and how many more there are. */
  hidden: number;
  onMore: () => void;
  children: ReactNode;
}

/** A collapsible group of entries: its summary with counts and "全选", the entries when open. */
export function ReviewGroup(props: ReviewGroupProps) {
  const { title, unit, total, ticked, open, note, onToggle, onTickAll, hidden, onMore, children } = props;
  return (
    <section className="review-group" aria-label={title}>
      <div className="review-group-head">
        <button type="button" className="review-group-toggle" aria-expanded={open} onClick={onToggle}>
          <span className="review-group-caret" aria-hidden="true">
            {open ? "▾" : "▸"}
          </span>
          <span className="review-group-title">{title}</span>
          <span className="review-group-count">{`${total} ${unit} · 勾了 ${ticked} ${unit}`}</span>
        </button>
        <button type="button" className="review-group-all" onClick={onTickAll} disabled={total === 0}>
          {total > 0 && ticked === total ? "全不选" : "全选"}
        </button>
      </div>
      {open && (
        <div className="review-group-body">
          {note && <p className="review-note">{note}</p>}
          <ul className="review-entries">{children}</ul>
          {hidden > 0 && (
            <button type="button" className="review-more" onClick={onMore}>
              再显示 {Math.min(hidden, PAGE)} 个（还有 {hidden} 个）
            </button>
          )}
        </div>
      )}
    </section>
  );
}
