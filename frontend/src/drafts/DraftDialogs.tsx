import { useEffect, useState, type ReactNode } from "react";
import { api, type DraftWordStats } from "../bridge/api";
import { runBookAction } from "../store/bookAction";
import { pickScriptWorkPath } from "../bridge/dialogs";
import { errorText } from "../bridge/errors";
import type { Draft } from "../bridge/wire";
import { isModuleOn } from "../modules";
import { useAppStore } from "../store/appStore";
import { switchBook, switchDraft } from "../store/navigation";
import {
  TITLE_LIMIT,
  createDraftRequest,
  hasKind,
  removedLabel,
  saveAsDefaultName,
  saveAsNotice,
  saveAsRequest,
  statsCells,
  statsRows,
  type RemovedDraft,
} from "./draftForms";
import { runDraftCommand } from "./runDraftCommand";
import { Dialog as ModalDialog } from "../shell/Dialog";
import "./draftDialogs.css";

const state = () => useAppStore.getState();
const closeDialog = () => state().setDraftDialog(null);

function Dialog({ title, children, onClose }: { title: string; children: ReactNode; onClose: () => void }) {
  return (
    <ModalDialog label={title} className="draft-dialog" onCancel={onClose}>
      <h2>{title}</h2>
      {children}
    </ModalDialog>
  );
}

function Failure({ text }: { text: string | null }) {
  return text ? (
    <p className="draft-dialog-error" role="alert">
      {text}
    </p>
  ) : null;
}

export function CreateDraftDialog() {
  const drafts = useAppStore((s) => s.drafts);
  const prefs = useAppStore((s) => s.prefs);
  const hasNovel = hasKind(drafts, "dirad");
  const adaptOffered = prefs?.aiEnabled === true && hasNovel && isModuleOn(prefs, "scriptAdapt");
  const [title, setTitle] = useState("");
  const [adaptChosen, setAdaptChosen] = useState(false);
  const [copyTicked, setCopyTicked] = useState(true);
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const adapting = adaptOffered && adaptChosen;

  const submit = async () => {
    const revision = state().bookRevision;
    setBusy(true);
    setFailure(null);
    try {
      await state().flushPending();
      if (state().bookRevision !== revision || !state().book) return;
      // Adapting counts only while the module is still on at this moment.
      const nowAdapting = adapting && isModuleOn(state().prefs, "scriptAdapt");
      const request = createDraftRequest({ title, hasNovel, adapting: nowAdapting, copyTicked });
      const created = await api.createDraft(state().book!.path, request.title, request.fidelity, request.blank, request.copyDirad);
      if (state().bookRevision !== revision) return;
      // The switch answers the listing with the new draft in it.
      await switchDraft(created, true);
      closeDialog();
      if (nowAdapting) useAppStore.setState({ scriptRequest: { draftId: created } });
    } catch (error) {
      setFailure(errorText(error));
    } finally {
      setBusy(false);
    }
  };

  return (
    <Dialog title="新建剧本稿" onClose={closeDialog}>
      <label>
        稿名
        <input value={title} placeholder="剧本" maxLength={TITLE_LIMIT} onChange={(e) => setTitle(e.target.value)} />
      </label>
      {adaptOffered && (
        <fieldset>
          <legend>从哪开始</legend>
          <label>
            <input type="radio" name="draft-start" checked={!adaptChosen} onChange={() => setAdaptChosen(false)} />
            空白，自己写
          </label>
          <label>
            <input type="radio" name="draft-start" checked={adaptChosen} onChange={() => setAdaptChosen(true)} />
            从小说改编
          </label>
        </fieldset>
      )}
      {hasNovel && !adapting && (
        <label>
          <input type="checkbox" checked={copyTicked} onChange={(e) => setCopyTicked(e.target.checked)} />
          复制小说稿的设定、人物关系和故事事件
        </label>
      )}
      <Failure text={failure} />
      <div className="draft-dialog-buttons">
        <button type="button" onClick={closeDialog}>
          取消
        </button>
        <button type="button" className="primary" disabled={busy} onClick={() => void submit()}>
          {adapting ? "新建并选择章节" : "开始写"}
        </button>
      </div>
    </Dialog>
  );
}

function DraftLine({ draft, onFailure }: { draft: Draft; onFailure: (text: string | null) => void }) {
  const primaryDraftId = useAppStore((s) => s.primaryDraftId);
  const [editing, setEditing] = useState(false);
  const [name, setName] = useState(draft.title ?? "");
  const run = async (command: Parameters<typeof runDraftCommand>[0]) => {
    onFailure(null);
    const failure = await runDraftCommand(command);
    onFailure(failure);
    return failure === null;
  };
  const rename = async () => {
    if (await run((path) => api.renameDraft(path, draft.id, name.trim()))) setEditing(false);
  };
  const remove = async () => {
    if (!(await run((path) => api.setDraftDeleted(path, draft.id, true)))) return;
    const revision = state().bookRevision;
    state().showToast("已删除剧本稿", {
      label: "撤销",
      run: () => {
        if (state().bookRevision === revision) void runDraftCommand((path) => api.setDraftDeleted(path, draft.id, false));
      },
    });
  };
  const isScript = draft.kind === "script";
  if (editing) {
    return (
      <li>
        <label>
          稿件名称
          <input value={name} maxLength={TITLE_LIMIT} onChange={(e) => setName(e.target.value)} />
        </label>
        <button type="button" disabled={name.trim() === ""} onClick={() => void rename()}>
          保存
        </button>
        <button type="button" onClick={() => setEditing(false)}>
          取消
        </button>
      </li>
    );
  }
  return (
    <li>
      <span className="draft-line-title">
        {draft.title}
        {isScript && draft.missing ? " · 文件缺失" : ""}
      </span>
      <button type="button" onClick={() => (setName(draft.title ?? ""), setEditing(true))}>
        改名
      </button>
      {isScript && draft.missing && (
        <button type="button" onClick={() => void run((path) => api.relinkDraft(path, draft.id))}>
          找到它…
        </button>
      )}
      {isScript && (
        <button
          type="button"
          disabled={draft.missing === true}
          title={draft.missing ? "先找回稿件文件" : undefined}
          onClick={() => useAppStore.setState({ draftDialog: "saveAs", saveDraftId: draft.id })}
        >
          另存为新作品…
        </button>
      )}
      {isScript && draft.id !== primaryDraftId && (
        <button type="button" onClick={() => void remove()}>
          删除
        </button>
      )}
    </li>
  );
}

export function ManageDraftsDialog() {
  const drafts = useAppStore((s) => s.drafts);
  const removed = useAppStore((s) => s.removedDrafts) as RemovedDraft[];
  const renameFolderTo = useAppStore((s) => s.renameFolderTo);
  const [failure, setFailure] = useState<string | null>(null);
  const restore = async (id: number) => {
    setFailure(await runDraftCommand((path) => api.setDraftDeleted(path, id, false)));
  };
  const rebase = async () => {
    setFailure(null);
    if (!(await switchDraft(state().primaryDraftId))) return;
    setFailure(await runDraftCommand((path) => api.renameDraftFolder(path)));
  };
  const openMoved = (path: string) => {
    void switchBook(state().bookRevision, () => api.openBook(path));
  };
  return (
    <Dialog title="管理稿件" onClose={closeDialog}>
      <ul className="draft-lines">
        {drafts.map((d) => (
          <DraftLine key={d.id} draft={d} onFailure={setFailure} />
        ))}
      </ul>
      {renameFolderTo && (
        <button type="button" className="link" onClick={() => void rebase()}>
          {"将稿件文件夹改为「" + renameFolderTo + "」"}
        </button>
      )}
      {removed.length > 0 && (
        <details>
          <summary>{"已移出的稿（" + removed.length + "）"}</summary>
          <ul className="draft-lines">
            {removed.map((d) => (
              <li key={d.id}>
                <span className="draft-line-title">{removedLabel(d)}</span>
                <button type="button" onClick={() => void restore(d.id)}>
                  放回
                </button>
                {d.movedTo && (
                  <button type="button" disabled={!d.movedPath} onClick={() => d.movedPath && openMoved(d.movedPath)}>
                    打开那部作品
                  </button>
                )}
              </li>
            ))}
          </ul>
        </details>
      )}
      <Failure text={failure} />
      <div className="draft-dialog-buttons">
        <button type="button" onClick={closeDialog}>
          完成
        </button>
      </div>
    </Dialog>
  );
}

export function SaveDraftAsDialog({ draft }: { draft: Draft }) {
  const book = useAppStore((s) => s.book)!;
  const primaryDraftId = useAppStore((s) => s.primaryDraftId);
  const isPrimary = draft.id === primaryDraftId;
  const [name, setName] = useState(() => saveAsDefaultName(book.title, draft.title));
  const [suggested, setSuggested] = useState<{ name: string; path: string } | null>(null);
  const [picked, setPicked] = useState<string | null>(null);
  const [moveOut, setMoveOut] = useState(!isPrimary);
  const [keepSource, setKeepSource] = useState(false);
  const [saving, setSaving] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const trimmed = name.trim();

  useEffect(() => {
    if (picked !== null || trimmed === "") return;
    let live = true;
    api.suggestScriptWorkPath(book.path, trimmed).then(
      (path) => live && setSuggested({ name: trimmed, path }),
      (error) => live && setFailure(errorText(error)),
    );
    return () => {
      live = false;
    };
  }, [book.path, trimmed, picked]);

  const path = picked ?? (suggested?.name === trimmed ? suggested.path : null);

  const change = async () => {
    try {
      const chosen = await pickScriptWorkPath(path ?? trimmed + ".dirad");
      if (chosen) setPicked(chosen);
    } catch (error) {
      setFailure(errorText(error));
    }
  };

  const submit = async () => {
    if (!path) return;
    const source = book;
    setSaving(true);
    setFailure(null);
    let moveError: string | null | undefined;
    let failed: string | null = null;
    const request = saveAsRequest({ draftId: draft.id, name, path, moveOutChosen: moveOut, isPrimary, keepSource });
    const done = await switchBook(state().bookRevision, async () => {
      try {
        const answer = await api.saveDraftAs(source.path, request);
        moveError = answer.moveError;
        return answer.book;
      } catch (error) {
        failed = errorText(error);
        return null;
      }
    });
    setSaving(false);
    if (!done) {
      if (failed) setFailure(failed);
      return;
    }
    const opened = state().bookRevision;
    state().showToast(saveAsNotice(request.title, moveError), {
      label: "回到原作品",
      run: () => {
        if (state().bookRevision === opened) void switchBook(opened, () => api.openBook(source.path));
      },
    });
  };

  const close = () => !saving && closeDialog();
  return (
    <Dialog title="另存为新作品" onClose={close}>
      <label>
        新作品名
        <input value={name} maxLength={TITLE_LIMIT} onChange={(e) => setName(e.target.value)} />
      </label>
      <div className="draft-save-path">
        保存到 <span>{path ?? "选择保存位置"}</span>
        <button type="button" onClick={() => void change()}>
          更改…
        </button>
      </div>
      <fieldset>
        <legend>原作品里的这份剧本</legend>
        <label>
          <input type="radio" name="draft-move" disabled={isPrimary} checked={moveOut && !isPrimary} onChange={() => setMoveOut(true)} />
          移出
        </label>
        <label>
          <input type="radio" name="draft-move" checked={!moveOut || isPrimary} onChange={() => setMoveOut(false)} />
          保留
        </label>
      </fieldset>
      <p>{isPrimary ? "这是主稿，可以另存一份副本。" : "移出后的稿件可在原作品的「管理稿件」放回。"}</p>
      <label>
        <input type="checkbox" checked={keepSource} onChange={(e) => setKeepSource(e.target.checked)} />
        带上改编时的小说原文（只读）
      </label>
      <Failure text={failure} />
      <div className="draft-dialog-buttons">
        <button type="button" disabled={saving} onClick={close}>
          取消
        </button>
        <button type="button" className="primary" disabled={trimmed === "" || !path || saving} onClick={() => void submit()}>
          {saving ? "正在另存…" : "另存并打开"}
        </button>
      </div>
    </Dialog>
  );
}

export function DraftStatsDialog() {
  const drafts = useAppStore((s) => s.drafts);
  const [answer, setAnswer] = useState<DraftWordStats[] | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    void runBookAction(async () => {
      const book = state().book;
      if (!book) return;
      try {
        const figures = await api.draftWordStats(book.path);
        if (live) setAnswer(figures);
      } catch (error) {
        if (live) setFailure(errorText(error));
      }
    });
    return () => {
      live = false;
    };
  }, []);
  return (
    <Dialog title="写作统计" onClose={closeDialog}>
      {failure ? (
        <Failure text={failure} />
      ) : answer === null ? (
        <p>正在统计…</p>
      ) : (
        <table>
          <thead>
            <tr>
              <th>稿件</th>
              <th>总字数</th>
              <th>今日净增</th>
              <th>场次</th>
              <th>预估时长</th>
            </tr>
          </thead>
          <tbody>
            {statsRows(drafts, answer).map((row) => (
              <tr key={row.id}>
                {statsCells(row).map((cell, column) => (
                  <td key={column}>{cell}</td>
                ))}
              </tr>
            ))}
          </tbody>
        </table>
      )}
      <div className="draft-dialog-buttons">
        <button type="button" onClick={closeDialog}>
          关闭
        </button>
      </div>
    </Dialog>
  );
}

/** Shows the drafts dialog the store asks for. */
export function DraftDialogHost() {
  const dialog = useAppStore((s) => s.draftDialog);
  const saveDraft = useAppStore((s) => s.drafts.find((d) => d.id === s.saveDraftId && d.kind === "script"));
  if (dialog === "create") return <CreateDraftDialog />;
  if (dialog === "manage") return <ManageDraftsDialog />;
  if (dialog === "saveAs" && saveDraft) return <SaveDraftAsDialog key={saveDraft.id} draft={saveDraft} />;
  if (dialog === "stats") return <DraftStatsDialog />;
  return null;
}
