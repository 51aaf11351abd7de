import { useEffect, useRef, useState, type KeyboardEvent, type RefObject } from "react";
import type { ArcNode } from "../../bridge/api";
import { Dialog } from "../../shell/Dialog";
import { ARC_COLOR_NAMES, ARC_TITLE_MAX, arcColorIndex, arcPlaces, editDialogTitle, isTopArc, mergeNote, pickerTitle } from "./arcs";
import { arcLabel, type ArcMap } from "./catalogue";
import "../../drafts/draftDialogs.css";
import "./arcs.css";

/** A refusal, shown in the dialog that sent the command. */
function DialogError({ text }: { text: string | null }) {
  return text === null ? null : (
    <p className="draft-dialog-error" role="alert">
      {text}
    </p>
  );
}

/** Closes on a press outside the dialog box (on its backdrop). */
function useCloseOnOutside(box: RefObject<HTMLDivElement | null>, onClose: () => void) {
  const close = useRef(onClose);
  close.current = onClose;
  useEffect(() => {
    const onDown = (e: MouseEvent) => {
      const dialog = box.current?.closest('[role="dialog"]');
      if (dialog && e.target instanceof Node && !dialog.contains(e.target)) close.current();
    };
    document.addEventListener("mousedown", onDown);
    return () => document.removeEventListener("mousedown", onDown);
  }, [box]);
}

/** Enter submits, unless an input method is composing. */
const enterDoes = (run: () => void) => (e: KeyboardEvent<HTMLInputElement>) => {
  if (e.key === "Enter" && !e.nativeEvent.isComposing) {
    e.preventDefault();
    run();
  }
};

export interface ArcPickerProps {
  /** The arcs in tree order. */
  list: ArcNode[];
  chapterCount: number;
  /** The arc the chapters have now, marked in the list. */
  currentArcId: number | null;
  /** How many chapters right after the open one share its arc; 0 offers no box. */
  following: number;
  onChoose: (arcId: number | null, withFollowing: boolean) => Promise<string | null>;
  onCreate: (title: string, parentId: number | null, withFollowing: boolean) => Promise<string | null>;
  onClose: () => void;
}

/** The arc picker: no arc, an arc of the list, or a new arc, for the chosen chapters. */
export function ArcPicker(props: ArcPickerProps) {
  const { list, following } = props;
  const box = useRef<HTMLDivElement>(null);
  const [withFollowing, setWithFollowing] = useState(false);
  const [name, setName] = useState("");
  const [parentId, setParentId] = useState<number | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  useCloseOnOutside(box, props.onClose);

  const run = async (step: () => Promise<string | null>) => {
    if (busy) return;
    setBusy(true);
    const failed = await step();
    setBusy(false);
    setError(failed);
  };
  const choose = (arcId: number | null) => void run(() => props.onChoose(arcId, withFollowing));
  const create = () => {
    if (name.trim() === "") return;
    void run(() => props.onCreate(name, parentId, withFollowing));
  };
  const places = arcPlaces(list);

  return (
    <Dialog label={pickerTitle(props.chapterCount)} className="draft-dialog arc-picker" onCancel={props.onClose}>
      <div ref={box} className="arc-dialog-body">
        <h2>{pickerTitle(props.chapterCount)}</h2>
        <ul className="arc-picker-list" aria-label="篇章">
          {[null, ...list].map((arc) => {
            const id = arc?.id ?? null;
            const current = id === props.currentArcId;
            return (
              <li key={id ?? "none"}>
                <button
                  type="button"
                  className={arc && !isTopArc(arc) ? "arc-picker-item is-sub" : "arc-picker-item"}
                  aria-current={current ? "true" : undefined}
                  disabled={busy}
                  data-autofocus={current ? "" : undefined}
                  onClick={() => choose(id)}
                >
                  {arc ? <span className={`arc-dot arc-color-${arcColorIndex(arc)}`} aria-hidden="true" /> : null}
                  <span className="arc-picker-name">{arc ? arc.title : "不设篇章"}</span>
                  {current && <span className="arc-picker-mark">当前</span>}
                </button>
              </li>
            );
          })}
        </ul>
        {following > 0 && (
          <label className="arc-picker-following">
            <input type="checkbox" checked={withFollowing} onChange={(e) => setWithFollowing(e.currentTarget.checked)} />
            {`后面连着的 ${following} 章也一起改`}
          </label>
        )}
        <div className="arc-picker-new">
          <input
            aria-label="新篇章的名字"
            placeholder="新篇章的名字"
            maxLength={ARC_TITLE_MAX}
            value={name}
            onChange={(e) => setName(e.currentTarget.value)}
            onKeyDown={enterDoes(create)}
          />
          <select
            aria-label="放在哪里"
            value={parentId ?? ""}
            onChange={(e) => setParentId(e.currentTarget.value === "" ? null : Number(e.currentTarget.value))}
          >
            {places.map((p) => (
              <option key={p.parentId ?? "top"} value={p.parentId ?? ""}>
                {p.label}
              </option>
            ))}
          </select>
          <button type="button" disabled={busy || name.trim() === ""} onClick={create}>
            新建并设上
          </button>
        </div>
        <DialogError text={error} />
        <p className="arc-dialog-hint">在目录里右键点篇章名可以编辑，按 Ctrl 或 Shift 可以多选。</p>
      </div>
    </Dialog>
  );
}

export interface ArcEditDialogProps {
  arc: ArcNode;
  arcs: ArcMap;
  /** Sends the changed fields; null when nothing changed. Answers the failure's text, or null. */
  onSave: (title: string, color: number) => Promise<string | null>;
  onDelete: () => void;
  onClose: () => void;
}

/** Renames and recolours one arc; "删除这个篇章" hands over to the delete. */
export function ArcEditDialog({ arc, arcs, onSave, onDelete, onClose }: ArcEditDialogProps) {
  const [title, setTitle] = useState(arc.title);
  const [color, setColor] = useState(arcColorIndex(arc));
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const heading = editDialogTitle(arcs, arc);
  const blank = title.trim() === "";
  const save = async () => {
    if (blank || busy) return;
    setBusy(true);
    const failed = await onSave(title, color);
    setBusy(false);
    setError(failed);
  };
  return (
    <Dialog label={heading} className="draft-dialog arc-edit" onCancel={onClose}>
      <h2>{heading}</h2>
      <label className="arc-field">
        <span>篇章名</span>
        <input
          value={title}
          maxLength={ARC_TITLE_MAX}
          data-autofocus=""
          onFocus={(e) => e.currentTarget.select()}
          onChange={(e) => setTitle(e.currentTarget.value)}
          onKeyDown={enterDoes(() => void save())}
        />
      </label>
      <div className="arc-field">
        <span id={`arc-colors-${arc.id}`}>篇章颜色</span>
        <div className="arc-swatches" role="radiogroup" aria-labelledby={`arc-colors-${arc.id}`}>
          {ARC_COLOR_NAMES.map((colorName, index) => (
            <button
              type="button"
              role="radio"
              key={colorName}
              aria-checked={index === color}
              aria-label={colorName}
              title={colorName}
              className={`arc-swatch arc-color-${index}`}
              onClick={() => setColor(index)}
            />
          ))}
        </div>
      </div>
      <DialogError text={error} />
      <div className="draft-dialog-buttons">
        <button type="button" className="arc-edit-delete" disabled={busy} onClick={onDelete}>
          删除这个篇章
        </button>
        <button type="button" onClick={onClose}>
          取消
        </button>
        <button type="button" className="primary" disabled={blank || busy} onClick={() => void save()}>
          保存
        </button>
      </div>
    </Dialog>
  );
}

export interface ArcMergeDialogProps {
  /** The selected arcs, in the order of selection. */
  arcIds: number[];
  arcs: ArcMap;
  onMerge: (targetId: number) => Promise<string | null>;
  onClose: () => void;
}

/** Chooses the arc to keep; the others fold into it. */
export function ArcMergeDialog({ arcIds, arcs, onMerge, onClose }: ArcMergeDialogProps) {
  const [target, setTarget] = useState(arcIds[0]);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const merge = async () => {
    if (busy) return;
    setBusy(true);
    const failed = await onMerge(target);
    setBusy(false);
    setError(failed);
  };
  return (
    <Dialog label="合并篇章" className="draft-dialog arc-merge" onCancel={onClose}>
      <h2>合并篇章</h2>
      <fieldset className="arc-merge-choice">
        <legend>保留哪个篇章</legend>
        {arcIds.map((id) => (
          <label key={id}>
            <input type="radio" name="arc-merge-target" checked={id === target} onChange={() => setTarget(id)} />
            {arcLabel(arcs, id)}
          </label>
        ))}
      </fieldset>
      <p className="arc-dialog-hint">{mergeNote(arcs, arcIds)}</p>
      <DialogError text={error} />
      <div className="draft-dialog-buttons">
        <button type="button" onClick={onClose}>
          取消
        </button>
        <button type="button" className="primary" disabled={busy} onClick={() => void merge()}>
          合并
        </button>
      </div>
    </Dialog>
  );
}
