import { openPage } from "../../../store/navigation";
import { enlargeProposal } from "../board";
import { CHANGE_SECONDS_KEY } from "../eras/changeMarks";
import { inForce } from "../model/document";
import { CHANGE_CHOICES } from "../page/pageState";
import { importPicture } from "../page/useBoardFollow";
import { type WorldView } from "../page/worldView";
import { pointHint } from "../places/addCard";
import { SUPPLY_LEGEND, offersSupply } from "../places/supplyLabels";
import { unmeasured } from "../roads/ScalePanel";
import { DrawTools, toolHint } from "../tools/DrawTools";

/** The tools over the map: drawing, undo, the picture, the what-if and the hint. */
export function WorldToolbar({ view }: { view: WorldView }) {
  const { board, doc, shownEra, hasPlace } = view.ctx;
  const session = view.ctx.session;
  const { history, saving, busy, step } = view.ctx.session;
  const {
    tool,
    setTool,
    setEnlarge,
    setChosen,
    draftOpen,
    setDraftOpen,
    setBackgroundOpen,
    setScaleFor,
    setPropsOpen,
    setPropsFor,
    setTerrainOpen,
    showSupply,
    setShowSupply,
    addForm,
    setAddForm,
    cardsOpen,
    setCardsOpen,
    dragHint,
    setRefusedDrop,
    askChange,
    setAskChange,
    markSeconds,
    setMarkSeconds,
    changeMarks,
    setChangeMarks,
    viewRef,
  } = view.ctx.ui;
  const { sim, mapEra, mapDoc, waitingName, shownRefusal } = view.shown;
  const { finishShape } = view.map;
  return (
    <div className="world-toolbar" role="toolbar" aria-label="地图工具">
      {!cardsOpen && (
        <button type="button" onClick={() => setCardsOpen(true)}>
          设定卡
        </button>
      )}
      <DrawTools
        tool={tool}
        onTool={setTool}
        onFinish={finishShape}
        onBackground={() => setBackgroundOpen((open) => !open)}
        onScale={() => setScaleFor(unmeasured(viewRef.current.k))}
        onProps={() => {
          setPropsFor(null);
          setPropsOpen((open) => !open);
        }}
        onTerrain={() => setTerrainOpen((open) => !open)}
        onEnlarge={() => {
          const [w, h] = enlargeProposal(doc);
          setEnlarge({ w: String(w), h: String(h) });
        }}
        changeSeconds={markSeconds}
        onChangeSeconds={(n) => {
          setMarkSeconds(n);
          try {
            localStorage.setItem(CHANGE_SECONDS_KEY, String(n));
          } catch {
            // The time then holds for this visit only.
          }
        }}
        busy={busy}
      />
      <span className="world-sep" />
      <button type="button" disabled={busy || history.undo.length === 0} onClick={() => step("undo")}>
        撤销
      </button>
      <button type="button" disabled={busy || history.redo.length === 0} onClick={() => step("redo")}>
        重做
      </button>
      <label className="world-import">
        导入底图
        <input
          type="file"
          accept="image/png,image/jpeg,image/webp,image/gif,image/bmp"
          disabled={busy}
          onChange={(e) => void importPicture(session, e.target.files?.[0])}
        />
      </label>
      {waitingName && (
        <button type="button" onClick={() => setChosen(waitingName[0])}>
          回去定「{waitingName[1]}」
        </button>
      )}
      {sim && !draftOpen && (
        <button type="button" onClick={() => setDraftOpen(true)}>
          推演草稿
        </button>
      )}
      {!sim && (
        <span className="world-more">
          <button type="button" aria-expanded={askChange} onClick={() => setAskChange((open) => !open)}>
            推演
          </button>
          {askChange && (
            <div className="world-menu world-ask-change" role="dialog" aria-label="先定一个变化">
              <strong>先定一个变化</strong>
              <small>选择要预演的设定，再指定变化。也能点路线预演断路。</small>
              {/* A long book offers its first cards here; the list's search finds the rest. */}
              {board.cards
                .filter((c) => c.type === "place" || c.type === "faction")
                .slice(0, CHANGE_CHOICES)
                .map((c) => (
                  <button
                    key={c.id}
                    type="button"
                    onClick={() => {
                      setAskChange(false);
                      setChosen(c.id);
                    }}
                  >
                    {c.name}
                  </button>
                ))}
            </div>
          )}
        </span>
      )}
      {doc.ties.some((t) => t.kind === "cut" && inForce(t, shownEra, doc.eras)) && <span className="world-cut-warning">× 断路</span>}
      {offersSupply(mapDoc, mapEra) && (
        <button type="button" aria-pressed={showSupply} onClick={() => setShowSupply((on) => !on)}>
          显示势力和资源
        </button>
      )}
      {showSupply && offersSupply(mapDoc, mapEra) && <span className="world-supply-legend">{SUPPLY_LEGEND}</span>}
      {changeMarks && markSeconds === 0 && (
        <button type="button" onClick={() => setChangeMarks(null)}>
          收起变化标记
        </button>
      )}
      {saving && <span className="world-saving">正在保存…</span>}
      <span className="world-hint" aria-live="polite">
        {dragHint ??
          (shownRefusal ? shownRefusal.text : null) ??
          (tool.kind === "place"
            ? tool.fromPanel
              ? "点一下地图放好它。"
              : `点地图放「${tool.name}」`
            : tool.kind === "point"
              ? pointHint(hasPlace)
              : toolHint(tool))}
      </span>
      {!dragHint && shownRefusal && (
        <button
          type="button"
          onClick={() => {
            setRefusedDrop(null);
            void openPage({ view: "lore", entity: shownRefusal.card });
          }}
        >
          去写
        </button>
      )}
      {tool.kind === "point" && !hasPlace && !addForm && (
        <button type="button" disabled={busy} onClick={() => setAddForm({ spot: null })}>
          先不放，只记设定
        </button>
      )}
    </div>
  );
}
