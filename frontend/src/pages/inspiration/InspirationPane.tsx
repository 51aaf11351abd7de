import { useState } from "react";
import { errorText } from "../../bridge";
import { inspirationLibrary, type InspirationCatalog, type InspirationItem, type InspirationUse } from "../../bridge/wireInspiration";
import { Dialog } from "../../shell/Dialog";
import { useAppStore } from "../../store/appStore";
import { assetUrl, bookChoices, KIND_LABELS, sourceLine, splitTags } from "./inspirationModel";
import { openUse } from "./openUse";
import { afterSaves, type InspirationPageState } from "./useInspirationPage";
import { useItemPane } from "./useItemPane";

const store = () => useAppStore.getState();

const SAVE_TEXT = { pending: "保存中…", saving: "保存中…", saved: "已保存" } as const;

function Picture({ item }: { item: InspirationItem }) {
  const [open, setOpen] = useState(false);
  if (!item.thumbnailPath && !item.imagePath) return null;
  return (
    <>
      <button type="button" className="insp-pane-picture" onClick={() => setOpen(true)} aria-label="查看图片">
        <img src={assetUrl(item.thumbnailPath ?? item.imagePath!)} alt="" />
      </button>
      {item.width !== null && item.height !== null && (
        <p className="insp-pane-size">
          {item.width} × {item.height}
        </p>
      )}
      {open && (
        <Dialog label="灵感图片" className="insp-picture-dialog" onCancel={() => setOpen(false)}>
          <img src={assetUrl(item.imagePath ?? item.thumbnailPath!)} alt="" />
          <button type="button" onClick={() => setOpen(false)}>
            关闭
          </button>
        </Dialog>
      )}
    </>
  );
}

function Uses({ uses, trash, onUnmark }: { uses: InspirationUse[]; trash: boolean; onUnmark: (use: InspirationUse) => void }) {
  if (uses.length === 0) return null;
  return (
    <div className="insp-pane-uses">
      <h4>已用</h4>
      <ul>
        {uses.map((use) => (
          <li key={use.id}>
            <button type="button" className="link" onClick={() => void afterSaves(() => openUse(use))}>
              {use.label || "正文"}
            </button>
            {!trash && (
              <button type="button" className="insp-unmark" aria-label={"取消标记 " + use.label} onClick={() => onUnmark(use)}>
                ×
              </button>
            )}
          </li>
        ))}
      </ul>
    </div>
  );
}

/** The selected item: its fields, edited and saved in place, its uses and its actions. */
export function InspirationPane({ id, state }: { id: number; state: InspirationPageState }) {
  const pane = useItemPane(id, state.refresh, () => state.setSelected(null));
  const { item, entry, edit } = pane;
  const [tagText, setTagText] = useState<string | null>(null);
  if (!item || !entry) return <aside className="insp-pane" aria-label="灵感详情" aria-busy="true" />;
  const trash = item.deletedAt !== null;
  const catalog: InspirationCatalog | null = state.catalog;
  const unmark = (use: InspirationUse) =>
    void afterSaves(() => inspirationLibrary.unmark(use.id).then(state.bump, (failure) => store().showToast(errorText(failure))));
  const copy = () =>
    void afterSaves(() =>
      inspirationLibrary.copy(item.id).then(
        () => store().showToast("已复制"),
        (failure) => store().showToast(errorText(failure)),
      ),
    );
  return (
    <aside className="insp-pane" aria-label="灵感详情">
      <header className="insp-pane-head">
        <span>{KIND_LABELS[item.kind] ?? item.kind}</span>
        {!trash && (
          <button type="button" className="link" aria-pressed={entry.starred} onClick={() => edit({ starred: !entry.starred })}>
            {entry.starred ? "★ 已星标" : "☆ 星标"}
          </button>
        )}
        <button type="button" className="insp-pane-close" aria-label="关闭详情" onClick={() => state.select(null)}>
          ×
        </button>
      </header>
      <Picture item={item} />
      {item.kind !== "image" && (
        <label className="insp-field">
          内容
          <textarea readOnly={trash} value={entry.body} rows={5} onChange={(e) => edit({ body: e.target.value })} />
        </label>
      )}
      <label className="insp-field">
        备注
        <textarea readOnly={trash} value={entry.note} rows={3} onChange={(e) => edit({ note: e.target.value })} />
      </label>
      {pane.storedNote !== null && <p className="insp-stored-note">库里现在的备注：{pane.storedNote || "（空）"}</p>}
      <label className="insp-field">
        分给作品
        <select disabled={trash} value={entry.bookUid ?? ""} onChange={(e) => edit({ bookUid: e.target.value || null })}>
          {bookChoices(catalog, entry.bookUid).map(([uid, label]) => (
            <option key={uid} value={uid}>
              {label}
            </option>
          ))}
        </select>
      </label>
      <label className="insp-field">
        标签
        <input
          readOnly={trash}
          placeholder="用逗号分隔标签"
          value={tagText ?? entry.tags.join("，")}
          onChange={(e) => {
            setTagText(e.target.value);
            edit({ tags: splitTags(e.target.value) });
          }}
        />
      </label>
      <label className="insp-check">
        <input type="checkbox" disabled={trash} checked={entry.private} onChange={(e) => edit({ private: e.target.checked })} />
        私密
      </label>
      <p className="insp-pane-source">{sourceLine(item)}</p>
      <Uses uses={item.uses} trash={trash} onUnmark={unmark} />
      <footer className="insp-pane-foot">
        <button type="button" onClick={copy}>
          复制
        </button>
        {trash ? (
          <button type="button" onClick={() => state.restore(item.id)}>
            恢复
          </button>
        ) : (
          <button type="button" onClick={() => state.remove(item.id)}>
            删除
          </button>
        )}
        {!trash && <SaveLine state={pane.saveState} failure={pane.failure} onRetry={pane.retry} />}
      </footer>
    </aside>
  );
}

function SaveLine({ state, failure, onRetry }: { state: keyof typeof SAVE_TEXT | "error"; failure: string | null; onRetry: () => void }) {
  if (state !== "error") return <span className="insp-save-state">{SAVE_TEXT[state]}</span>;
  return (
    <span className="insp-save-state is-error" role="alert">
      {failure && <span className="insp-save-failure">{failure}</span>}
      <button type="button" className="link" onClick={onRetry}>
        保存失败，重试
      </button>
    </span>
  );
}
