import { PropsPanel } from "../ai/PropsPanel";
import { placeProps } from "../ai/movesAnswer";
import { BackgroundPanel } from "../background/BackgroundPanel";
import { changeRoadMode, endRoad, enlargeCanvas } from "../board";
import { EnlargePanel } from "../canvas/EnlargePanel";
import { ICON_RESET, ICON_SAVED, setShapeIcon } from "../icons/icons";
import { inForce } from "../model/document";
import { importPicture } from "../page/useBoardFollow";
import { type WorldView } from "../page/worldView";
import { RoadPanel } from "../roads/RoadPanel";
import { ScalePanel } from "../roads/ScalePanel";
import { ShapePanel } from "../tools/ShapePanel";
import { TerrainPanel } from "../tools/TerrainPanel";
import { removeShape, renameShape, setTerritory } from "../tools/shapes";

/** The panels opened from the tools or by choosing a road or a shape. */
export function BoardDialogs({ view }: { view: WorldView }) {
  const { bookPath, board, doc, shownEra, cards } = view.ctx;
  const { busy, commit } = view.ctx.session;
  const {
    setTool,
    enlarge,
    setEnlarge,
    road,
    setRoad,
    backgroundOpen,
    setBackgroundOpen,
    scaleFor,
    setScaleFor,
    shape,
    setShape,
    propsOpen,
    setPropsOpen,
    propsFor,
    setPropsFor,
    setPropHints,
    terrainOpen,
    setTerrainOpen,
  } = view.ctx.ui;
  const { startDraft, ruleStep } = view.actions;
  const session = view.ctx.session;
  return (
    <>
      {backgroundOpen && (
        <BackgroundPanel
          base={doc.map.base}
          busy={busy}
          onBase={(base, notice) => commit((current) => ({ world: { ...structuredClone(current!), map: { ...current!.map, base } } }), notice)}
          onImport={(file) => void importPicture(session, file)}
          onClose={() => setBackgroundOpen(false)}
        />
      )}
      {enlarge && (
        <EnlargePanel
          doc={doc}
          value={enlarge}
          onChange={setEnlarge}
          busy={busy}
          onConfirm={(w, h) => {
            commit((current) => ({ world: enlargeCanvas(current!, w, h) }), "画布已扩大，已显示全图。");
            setEnlarge(null);
          }}
          onClose={() => setEnlarge(null)}
        />
      )}
      {road && (
        <RoadPanel
          doc={doc}
          eraId={shownEra}
          tieId={road}
          cards={cards}
          busy={busy}
          onMode={(mode) =>
            commit((current) => {
              const world = changeRoadMode(current!, road, shownEra, mode);
              // The panel follows the road's row in this era, which may have a new id.
              const was = current!.ties.find((t) => t.id === road)!;
              const now = world.ties.find(
                (t) => t.kind === "links" && t.mode === mode && t.from === was.from && t.to === was.to && inForce(t, shownEra, world.eras),
              );
              if (now) setRoad(now.id);
              return { world };
            }, "路线已更新")
          }
          onTakeOff={() => {
            commit((current) => ({ world: endRoad(current!, road, shownEra) }), "已拿下路线");
            setRoad(null);
          }}
          onSave={(change, notice) => commit((current) => ({ world: change(current!) }), notice)}
          onDraft={(title, op) => {
            startDraft(title, op);
            setRoad(null);
          }}
          onScale={setScaleFor}
          onLiftRule={(rule) => ruleStep(rule, { kind: "route", tie: road }, true)}
          onClose={() => setRoad(null)}
        />
      )}
      {terrainOpen && (
        <TerrainPanel
          doc={doc}
          eraId={shownEra}
          busy={busy}
          onDraw={(t) => setTool({ kind: "draw", tool: t, points: [], redo: [] })}
          onEdit={setShape}
          onRemove={(id) => commit((current) => ({ world: removeShape(current!, id, shownEra) }), "已从这一时代起移除")}
          onClose={() => setTerrainOpen(false)}
        />
      )}
      {propsOpen && (
        <PropsPanel
          key={propsFor ?? "all"}
          prop={propsFor}
          bookPath={bookPath}
          doc={doc}
          eraId={shownEra}
          cards={board.cards}
          busy={busy}
          onPlace={(moves) => commit((current) => ({ world: placeProps(current!, shownEra, moves) }), "道具已放好")}
          onPreview={setPropHints}
          onClose={() => {
            setPropsOpen(false);
            setPropsFor(null);
          }}
        />
      )}
      {shape && (
        <ShapePanel
          key={shape}
          doc={doc}
          eraId={shownEra}
          featureId={shape}
          busy={busy}
          cards={cards}
          onRename={(name) => commit((current) => ({ world: renameShape(current!, shape, shownEra, name) }), "名称已更新")}
          onTerritory={(place) => commit((current) => ({ world: setTerritory(current!, shape, shownEra, place) }), "范围已改")}
          onIcon={(icon) => commit((current) => ({ world: setShapeIcon(current!, shape, shownEra, icon) }), icon ? ICON_SAVED : ICON_RESET)}
          onLiftRule={(rule) => ruleStep(rule, { kind: "shape", feature: shape }, true)}
          onRemove={() => {
            commit((current) => ({ world: removeShape(current!, shape, shownEra) }), "已从这一时代起移除");
            setShape(null);
          }}
          onClose={() => setShape(null)}
        />
      )}
      {scaleFor !== null && (
        <ScalePanel
          key={scaleFor}
          doc={doc}
          eraId={shownEra}
          measured={scaleFor}
          cards={cards}
          busy={busy}
          onMeasure={() => {
            setScaleFor(null);
            setTool({ kind: "measure", first: null });
          }}
          onConfirm={(scale) => {
            commit((current) => ({ world: { ...structuredClone(current!), map: { ...current!.map, scale } } }), "比例尺和里程已更新");
            setScaleFor(null);
          }}
          onClose={() => setScaleFor(null)}
        />
      )}
    </>
  );
}
