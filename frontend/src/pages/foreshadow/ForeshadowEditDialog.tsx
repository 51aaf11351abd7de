// The clue and reveal edit dialog, in the part the chapter margin's title
// buttons use: rename a reveal, or give a clue a new or an existing reveal.
import { useState } from "react";
import { errorText } from "../../bridge/errors";
import type { RevealView } from "../../bridge/wireForeshadow";

export type EditSubject =
  { kind: "reveal"; revealId: number; title: string; choices: RevealView[] } | { kind: "clue"; revealId: number | null; title: string; choices: RevealView[] };

export type EditAnswer = { kind: "rename"; revealId: number; title: string } | { kind: "assign"; target: { title: string } | { revealId: number } };

export function ForeshadowEditDialog({
  subject,
  onAnswer,
  onClose,
}: {
  subject: EditSubject;
  onAnswer: (answer: EditAnswer) => Promise<void>;
  onClose: () => void;
}) {
  const renaming = subject.revealId !== null;
  const [mode, setMode] = useState<"rename" | "new" | "existing">(renaming ? "rename" : "new");
  const [title, setTitle] = useState(subject.title);
  const [picked, setPicked] = useState<number | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [running, setRunning] = useState(false);
  const heading = subject.kind === "reveal" ? "修改揭示标题" : renaming ? "编辑伏笔揭示" : "安排揭示";

  const answer = (): EditAnswer | null => {
    if (mode === "rename" && subject.revealId !== null) return { kind: "rename", revealId: subject.revealId, title };
    if (mode === "new") return { kind: "assign", target: { title } };
    if (mode === "existing" && picked !== null) return { kind: "assign", target: { revealId: picked } };
    return null;
  };
  const ready = answer() !== null && (mode === "existing" || title.trim() !== "");
  const confirm = async () => {
    const a = answer();
    if (!a || !ready) return;
    setRunning(true);
    setError(null);
    try {
      await onAnswer(a);
      onClose();
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setRunning(false);
    }
  };

  return (
    <div className="fs-drop-shade" onKeyDown={(e) => e.key === "Escape" && onClose()}>
      <div className="fs-drop-dialog fs-edit-dialog" role="dialog" aria-label={heading} aria-modal="true">
        <h3>{heading}</h3>
        {subject.kind === "clue" && (
          <div className="fs-edit-modes" role="radiogroup" aria-label="对应揭示">
            {renaming && (
              <label>
                <input type="radio" name="fs-edit-mode" checked={mode === "rename"} onChange={() => (setMode("rename"), setTitle(subject.title))} />
                修改揭示标题
              </label>
            )}
            <label>
              <input type="radio" name="fs-edit-mode" checked={mode === "new"} onChange={() => (setMode("new"), setTitle(""))} />
              新的揭示
            </label>
            {subject.choices.length > 0 && (
              <label>
                <input type="radio" name="fs-edit-mode" checked={mode === "existing"} onChange={() => setMode("existing")} />
                已有的揭示
              </label>
            )}
          </div>
        )}
        {mode === "existing" ? (
          <select aria-label="已有的揭示" value={picked ?? ""} onChange={(e) => setPicked(e.target.value === "" ? null : Number(e.target.value))}>
            <option value="">请选择</option>
            {subject.choices.map((r) => (
              <option key={r.id} value={r.id}>
                {r.title}
              </option>
            ))}
          </select>
        ) : (
          <input
            aria-label="揭示标题"
            value={title}
            autoFocus
            onChange={(e) => setTitle(e.target.value)}
            onKeyDown={(e) => e.key === "Enter" && void confirm()}
          />
        )}
        {error && <p role="alert">{error}</p>}
        <div className="fs-drop-buttons">
          <button type="button" onClick={onClose}>
            取消
          </button>
          <button type="button" disabled={running || !ready} onClick={() => void confirm()}>
            {running ? "正在保存…" : "保存"}
          </button>
        </div>
      </div>
    </div>
  );
}
