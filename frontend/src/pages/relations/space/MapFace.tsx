import { type RelationsRead } from "../../../bridge/wireRelations";
import { openPage } from "../../../store/navigation";
import { compactClass, layoutStorageKey } from "../mapLayout";
import { RelationMap } from "../RelationMap";
import type { Space } from "./useRelationSpace";
import { MapAxis } from "./MapAxis";
import { MapTools } from "./MapTools";
import "../relationMap.css";

/** The map face: everyone's relations as of a chapter. */
export function MapFace({ space, read }: { space: Space; read: RelationsRead }) {
  const {
    shown,
    focusKey,
    layout,
    factionState,
    retryFactions,
    askFactions,
    mapBox,
    script,
    aiOn,
    allLines,
    lineStyle,
    factions,
    ordinal,
    unit,
    axis,
    go,
    cutoffId,
    manual,
    size,
    selectedPair,
    setSelectedPair,
    setFocusKey,
    bookPath,
    setManualVersion,
  } = space;
  const empty =
    shown.length === 0 &&
    (read.counts?.pendingTotal ?? read.pending.length) === 0 &&
    read.undated.length === 0 &&
    read.plannedPairs.length === 0 &&
    focusKey === null;
  return (
    <>
      <MapAxis space={space} />
      <MapTools space={space} read={read} />
      {layout === "faction" && factionState.phase === "failed" && (
        <p className="relspace-problem">
          读取所属势力失败。{factionState.text}
          <button type="button" onClick={retryFactions}>
            重试
          </button>
        </p>
      )}
      <div className="relspace-map" ref={mapBox} data-tour-id="relations.graph">
        {space.historyWait ? (
          <div className="relspace-empty" role="status">
            <p>{space.historyFailure ? `读取关系变化失败。${space.historyFailure}` : "正在读取各章的关系变化…"}</p>
            {space.historyFailure && (
              <button type="button" onClick={space.retryHistory}>
                重试
              </button>
            )}
          </div>
        ) : empty ? (
          <div className="relspace-empty">
            <h2>{script ? "暂无正文关系" : read.chapters.some((c) => c.hasContent) ? "还没有整理过" : "暂时没有可整理的正文"}</h2>
            <p>
              {read.chapters.some((c) => c.hasContent) ? "从已保存的正文中找出角色关系和变化，并对照已有的人物设定。" : "写下正文后，可以在这里整理角色关系。"}
            </p>
            {!aiOn && <p>AI 已在设置中关闭。</p>}
          </div>
        ) : (
          <RelationMap
            people={read.people}
            allLines={allLines}
            shown={shown}
            layout={layout}
            lineStyle={lineStyle}
            factions={factions}
            factionsKnown={factionState.phase === "ready" || factionState.phase === "failed"}
            onWantFactions={askFactions}
            ordinal={ordinal}
            unit={unit}
            chapters={axis.byId}
            historyPending={space.historyPending}
            onOpenPair={(key) => go({ pairKey: key, cutoffChapterId: cutoffId })}
            onEditPair={(key) => go({ pairKey: key, cutoffChapterId: cutoffId })}
            onOpenCard={(entity) => void openPage({ view: "lore", entity })}
            manual={manual}
            width={size.width}
            height={size.height}
            compact={compactClass(size.width)}
            selectedPair={selectedPair}
            focusKey={focusKey}
            onPickPair={(key) => (selectedPair === key ? go({ pairKey: key, cutoffChapterId: cutoffId }) : setSelectedPair(key))}
            onPickPerson={(key) => setFocusKey((k) => (k === key ? null : key))}
            onMoved={(key, p, sx) => {
              const next = new Map(manual);
              next.set(key, { x: p.x / sx, y: p.y });
              try {
                localStorage.setItem(layoutStorageKey(layout, bookPath), JSON.stringify(Object.fromEntries(next)));
              } catch {
                // A full storage keeps the position for this view only.
              }
              setManualVersion((n) => n + 1);
            }}
          />
        )}
      </div>
    </>
  );
}
