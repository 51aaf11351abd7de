import { appendEra, editEra, eraLinkChoices } from "../board";
import { EraStrip } from "../eras/EraStrip";
import { type WorldView } from "../page/worldView";

/** The eras under the map, and the form that adds or edits one. */
export function EraNav({ view }: { view: WorldView }) {
  const { doc, shownEra, cards } = view.ctx;
  const { busy, commit } = view.ctx.session;
  const { eraForm, setEraForm, weaveFacts, setVersionShown, setDiff } = view.ctx.ui;
  const { canMove } = view.shown;
  const { onMoveEra, goToEra } = view.actions;
  return (
    <nav className="world-eras" aria-label="时代">
      <EraStrip
        doc={doc}
        era={shownEra}
        cards={cards}
        canMove={canMove}
        onChoose={goToEra}
        onMove={onMoveEra}
        onDifferences={() => setDiff("after")}
        onVersion={setVersionShown}
      />
      {eraForm ? (
        <form
          className="world-era-form"
          onSubmit={(ev) => {
            ev.preventDefault();
            const form = eraForm;
            if (form.edit) commit((current) => ({ world: editEra(current!, shownEra, form.title, form.when, form.link || null) }), "时代已改");
            else
              commit((current) => {
                const next = appendEra(current!, form.title, form.when, form.link || null);
                return { world: next, next: next.eras[next.eras.length - 1].id };
              }, "新时代已记下");
            setEraForm(null);
          }}
        >
          <p>按故事里的先后接着记，和章节顺序无关。</p>
          {(
            [
              ["title", "时代名", 40],
              ["when", "故事年份", 20],
            ] as const
          ).map(([field, label, most]) => (
            <input
              key={field}
              aria-label={label}
              placeholder={label}
              maxLength={most}
              value={eraForm[field]}
              onChange={(e) => setEraForm({ ...eraForm, [field]: e.target.value })}
            />
          ))}
          {(weaveFacts.length > 0 || (eraForm.edit && eraForm.link)) && (
            <span className="world-era-link">
              <span aria-hidden="true">脉络事件</span>
              <select aria-label="关联脉络事件" value={eraForm.link} onChange={(e) => setEraForm({ ...eraForm, link: e.target.value })}>
                {eraLinkChoices(weaveFacts, eraForm.edit ? eraForm.link : null).map((c) => (
                  <option key={c.value} value={c.value}>
                    {c.label}
                  </option>
                ))}
              </select>
            </span>
          )}
          <button type="submit" disabled={!eraForm.title.trim() || busy}>
            {eraForm.edit ? "改好了" : "接在最后"}
          </button>
          <button type="button" onClick={() => setEraForm(null)}>
            取消
          </button>
        </form>
      ) : (
        <>
          <button type="button" disabled={busy} onClick={() => setEraForm({ title: "", when: "", edit: false, link: "" })}>
            ＋ 时代
          </button>
          <button
            type="button"
            disabled={busy}
            onClick={() => {
              const current = doc.eras.find((e) => e.id === shownEra)!;
              setEraForm({ title: current.title, when: current.when ?? "", edit: true, link: current.weaveFactIds[0] ?? "" });
            }}
          >
            修改
          </button>
        </>
      )}
    </nav>
  );
}
