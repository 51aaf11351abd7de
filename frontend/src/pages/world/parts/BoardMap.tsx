import { suggestionSpots } from "../ai/movesAnswer";
import { MapCanvas } from "../canvas/MapCanvas";
import { CUT_END } from "../page/pageState";
import { type WorldView } from "../page/worldView";
import { offersSupply, supplyLabels } from "../places/supplyLabels";
import { moveCutEnd } from "../roads/roads";
import { chosenSketch, routeSketch } from "../tools/DrawTools";
import { moveVertex, vertexAt } from "../tools/shapes";

/** The map as the page shows it now, with what the tool in hand sketches. */
export function BoardMap({ view }: { view: WorldView }) {
  const { doc, shownEra, cards, imageId, dark } = view.ctx;
  const { commit } = view.ctx.session;
  const { tool, road, picture, mark, goTo, pictureError, propHints, showSupply, changeMarks, viewRef } = view.ctx.ui;
  const { mapEra, mapDoc, canMove, chosenShapes } = view.shown;
  const { cutEndAt, onMapClick, onMapDoubleClick } = view.map;
  return (
    <MapCanvas
      doc={mapDoc}
      eraId={mapEra}
      cards={cards}
      picture={picture && picture.id === imageId ? picture.image : null}
      pictureError={pictureError}
      sketch={
        tool.kind === "draw"
          ? { points: tool.points, closed: false }
          : tool.kind === "route" && tool.from !== null
            ? routeSketch(doc, shownEra, tool.from, tool.bends)
            : chosenSketch(doc, shownEra, chosenShapes)
      }
      picked={tool.kind === "route" ? tool.from : null}
      dark={dark}
      onClick={onMapClick}
      onDoubleClick={onMapDoubleClick}
      grabVertex={canMove && chosenShapes.size ? (at, k) => cutEndAt(at, k) ?? vertexAt(doc, shownEra, at, 8 / k, chosenShapes) : null}
      onVertexMoved={(feature, index, to) =>
        commit(
          (current) => ({
            world:
              feature === CUT_END
                ? moveCutEnd(
                    current!,
                    current!.ties.find((t) => t.id === road)!,
                    shownEra,
                    index as 0 | 1,
                    to,
                  )
                : moveVertex(current!, feature, index, to, shownEra),
          }),
          "位置已更新",
        )
      }
      mark={mark}
      goTo={goTo}
      changeMarks={changeMarks}
      suggestions={propHints && suggestionSpots(doc, shownEra, propHints, (id) => cards.get(id)?.name ?? "")}
      supply={showSupply && offersSupply(mapDoc, mapEra) ? supplyLabels(mapDoc, mapEra, (id) => cards.get(id)?.name) : null}
      viewOut={viewRef}
    />
  );
}
