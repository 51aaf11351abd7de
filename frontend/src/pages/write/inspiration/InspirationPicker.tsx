import { useEffect, useRef, useState } from "react";
import { errorText } from "../../../bridge";
import { inspirationLibrary, type InspirationItem } from "../../../bridge/wireInspiration";
import { KIND_LABELS } from "../../inspiration/inspirationModel";
import { insertableText, planningText } from "./insertText";

export const PICKER_LIMIT = 80;
export const PICKER_DELAY_MS = 130;
export const PLAN_MAX = 5;
const NOTHING_TO_INSERT = "这条灵感没有可插入的文字";

/** The picker's search: the newest answer only, after a quiet moment. */
export function usePickerSearch(first: string, forPlan: boolean) {
  const [search, setSearch] = useState(first);
  const [items, setItems] = useState<InspirationItem[] | null>(null);
  const [status, setStatus] = useState<string | null>(null);
  const asked = useRef(0);
  useEffect(() => {
    const mine = ++asked.current;
    const read = () =>
      inspirationLibrary.list({ text: search, limit: PICKER_LIMIT, ...(forPlan ? { forPlan: true } : {}) }).then(
        (answer) => {
          if (asked.current !== mine) return;
          const shown = forPlan ? answer.filter((item) => planningText(item) !== "") : answer;
          setItems(shown);
          setStatus(shown.length === 0 ? "没有符合条件的灵感。" : null);
        },
        (failure) => asked.current === mine && setStatus(errorText(failure)),
      );
    const timer = setTimeout(() => void read(), search === "" ? 0 : PICKER_DELAY_MS);
    return () => clearTimeout(timer);
  }, [search, forPlan]);
  return { search, setSearch, items, status: items === null && status === null ? "正在读取灵感…" : status, setStatus };
}

/** The search field and the status line under it. */
export function PickerSearch({ search, setSearch, status }: { search: string; setSearch: (text: string) => void; status: string | null }) {
  return (
    <>
      <input type="search" aria-label="搜索灵感" placeholder="搜索灵感" value={search} data-autofocus onChange={(e) => setSearch(e.target.value)} />
      {status !== null && (
        <p className="insp-picker-status" role="status">
          {status}
        </p>
      )}
    </>
  );
}

/** A row's text: what the item inserts (or plans), else its kind. */
export function rowText(item: InspirationItem, forPlan: boolean): string {
  const text = forPlan ? planningText(item) : insertableText(item);
  const shown = text || KIND_LABELS[item.kind] || item.kind;
  return (forPlan ? "#" + item.id + " · " : "") + shown + (item.uses.length > 0 ? " · 已用" : "");
}

/** The single mode: one action button per row; a failed pick becomes the status line. */
export function InspirationPicker({ first, actionLabel, onPick }: { first: string; actionLabel: string; onPick: (item: InspirationItem) => Promise<void> }) {
  const { search, setSearch, items, status, setStatus } = usePickerSearch(first, false);
  const [running, setRunning] = useState(false);
  const pick = async (item: InspirationItem) => {
    setRunning(true);
    try {
      await onPick(item);
    } catch (failure) {
      setStatus(errorText(failure));
    } finally {
      setRunning(false);
    }
  };
  return (
    <div className="insp-picker">
      <PickerSearch search={search} setSearch={setSearch} status={status} />
      <ul className="insp-picker-rows">
        {items?.map((item) => {
          const empty = insertableText(item) === "";
          return (
            <li key={item.id}>
              <span className="insp-picker-text">{rowText(item, false)}</span>
              <button type="button" disabled={running || empty} title={empty ? NOTHING_TO_INSERT : undefined} onClick={() => void pick(item)}>
                {actionLabel}
              </button>
            </li>
          );
        })}
      </ul>
    </div>
  );
}
