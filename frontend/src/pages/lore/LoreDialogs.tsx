import { useState } from "react";
import { api, type CustomEntityType } from "../../bridge/api";
import { errorText } from "../../bridge/errors";
import { Dialog } from "../../shell/Dialog";
import "./loreDialogs.css";

/** A question with two answers; `onAnswer(true)` for the one that goes ahead. */
export function AskDialog(props: { title: string; text: string; yes: string; onAnswer: (yes: boolean) => void }) {
  const { title, text, yes, onAnswer } = props;
  return (
    <Dialog label={title} className="draft-dialog lore-dialog" onCancel={() => onAnswer(false)}>
      <h2>{title}</h2>
      <p>{text}</p>
      <div className="lore-dialog-actions">
        <button type="button" onClick={() => onAnswer(false)}>
          取消
        </button>
        <button type="button" className="button-danger" onClick={() => onAnswer(true)}>
          {yes}
        </button>
      </div>
    </Dialog>
  );
}

/** "新增设定分类": a name, created at once; a refusal stays under the field. */
export function CategoryDialog(props: { bookPath: string; onCreated: (category: CustomEntityType) => void; onClose: () => void }) {
  const { bookPath, onCreated, onClose } = props;
  const [name, setName] = useState("");
  const [running, setRunning] = useState(false);
  const [failure, setFailure] = useState("");
  const create = async () => {
    if (!name.trim() || running) return;
    setRunning(true);
    setFailure("");
    try {
      onCreated(await api.createCustomEntityType(bookPath, name));
    } catch (problem) {
      setFailure(errorText(problem));
      setRunning(false);
    }
  };
  return (
    <Dialog label="新增设定分类" className="draft-dialog lore-dialog" onCancel={onClose}>
      <h2>新增设定分类</h2>
      <form
        onSubmit={(e) => {
          e.preventDefault();
          void create();
        }}
      >
        <label className="lore-dialog-field">
          分类名称
          <input data-autofocus value={name} placeholder="例如「游戏项目」" onChange={(e) => setName(e.target.value)} />
        </label>
        {failure && (
          <p className="lore-dialog-error" role="alert">
            {failure}
          </p>
        )}
        <div className="lore-dialog-actions">
          <button type="button" onClick={onClose}>
            取消
          </button>
          <button type="submit" className="button-primary" disabled={!name.trim() || running}>
            {running ? "正在创建…" : "创建分类"}
          </button>
        </div>
      </form>
    </Dialog>
  );
}
