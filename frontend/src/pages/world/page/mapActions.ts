import type { BoardCard, NewCard, Point } from "../../../bridge/wireWorld";
import { placeCard } from "../board";
import { pointAt, routeAt, routeCourse } from "../mapDraw";
import { inForce } from "../model/document";
import { itemUse, placeOnMap, putProp } from "../places/relations";
import { cutHandles } from "../roads/roads";
import { NO_TARGET, targetAt, targetTitle } from "../rules/ruleTargets";
import { finishDrawing } from "../tools/DrawTools";
import { closesArea, drawPoint, drawRoute, insertBend, routeClick, ROUTE_UNFINISHED, shapeAt } from "../tools/shapes";
import type { BoardActions } from "./boardActions";
import { CUT_END, DROPPED_OFF_MAP, nearestPlace, placedNotice, roleOf } from "./pageState";
import type { ShownBoard, WorldCtx } from "./shownBoard";

/** What a click, a double click or a dropped card does on the map. */
export function mapActions(ctx: WorldCtx, shown: ShownBoard, actions: BoardActions) {
  const { board, doc, shownEra, cards } = ctx;
  const { showNote, commit } = ctx.session;
  const { tool, setTool, setNewName, setRoad, setChosen, setScaleFor, setShape, setAddForm, setDragHint, setRefusedDrop, viewRef } = ctx.ui;
  const { version, previewing, roadTie } = shown;
  const { refuse, ruleStep } = actions;
  // Where a card dragged from the list would land: the map point under the
  // pointer and, for a rule, the target there; null off the map.
  const dropSpot = (card: BoardCard, clientX: number, clientY: number) => {
    const rect = document.querySelector<HTMLCanvasElement>(".world-map")?.getBoundingClientRect();
    if (!rect || clientX < rect.left || clientX > rect.right || clientY < rect.top || clientY > rect.bottom) return null;
    const v = viewRef.current;
    const at: Point = [Math.round(((clientX - rect.left - v.x) / v.k) * 10) / 10, Math.round(((clientY - rect.top - v.y) / v.k) * 10) / 10];
    const target =
      card.type === "rule"
        ? targetAt(doc, shownEra, at, 14 / v.k, (p) => {
            const hit = routeAt(doc, shownEra, p, 8 / v.k);
            return hit?.ref && "tie" in hit.ref ? hit.ref.tie : null;
          })
        : null;
    const inside = at[0] >= 0 && at[1] >= 0 && at[0] <= doc.map.width && at[1] <= doc.map.height;
    return { at, k: v.k, target, inside };
  };
  /** Why the card cannot be placed by a drag, or null. */
  const dragRefusal = (card: BoardCard) =>
    card.type === "faction"
      ? "势力不能直接放上图，请在地点小卡上写归谁管。"
      : card.type === "item" && itemUse(doc, card.id) === "resource"
        ? "资源不能直接放上图，请将资源绑定到地点或势力。"
        : null;
  /** The hint while a card is dragged over the page. */
  const dragHintAt = (card: BoardCard, clientX: number, clientY: number): string | null => {
    const spot = dropSpot(card, clientX, clientY);
    if (!spot) return null;
    if (card.type === "rule") {
      const title = spot.target ? targetTitle(doc, shownEra, spot.target, cards) : null;
      return title ? `松开，让「${card.name}」适用于「${title}」` : NO_TARGET;
    }
    return dragRefusal(card) ?? (spot.inside ? "松手放在这里" : DROPPED_OFF_MAP);
  };
  const dropCard = (card: BoardCard, clientX: number, clientY: number) => {
    setDragHint(null);
    const spot = dropSpot(card, clientX, clientY);
    if (!spot) return refuse(DROPPED_OFF_MAP);
    setChosen(card.id);
    if (card.type === "rule") return spot.target ? ruleStep(card.id, spot.target, false) : refuse(NO_TARGET);
    const refusal = dragRefusal(card);
    if (refusal) {
      setRefusedDrop({ text: refusal, card: card.id });
      return refuse(refusal);
    }
    const role = roleOf(card);
    if (!role || version || previewing) return;
    if (!spot.inside) return refuse(DROPPED_OFF_MAP);
    // An item let go close to a place lies at that place rather than on the open map.
    const near = role === "prop" ? nearestPlace(doc, shownEra, spot.at, 32 / spot.k) : null;
    const at = spot.at;
    commit(
      (current) => ({ world: near !== null ? putProp(current!, shownEra, card.id, near) : placeOnMap(current!, role, card.id, shownEra, at) }),
      placedNotice(card.name),
    );
  };
  /** An end of the chosen route's cut under the pointer: it moves along the route. */
  const cutEndAt = (at: Point, k: number) => {
    if (!roadTie) return null;
    const hit = cutHandles(doc, roadTie, shownEra).find((h) => Math.hypot(h.point[0] - at[0], h.point[1] - at[1]) <= 8 / k);
    return hit ? { feature: CUT_END, index: hit.end } : null;
  };
  const onMapClick = (at: Point) => {
    if (tool.kind === "point") {
      setAddForm({ spot: at });
      return;
    }
    if (tool.kind === "select") {
      const point = pointAt(doc, shownEra, at, 14 / viewRef.current.k);
      if (point?.ref && "entity" in point.ref) {
        setChosen(point.ref.entity);
        return;
      }
      const hit = routeAt(doc, shownEra, at, 8 / viewRef.current.k);
      setRoad(hit && hit.ref && "tie" in hit.ref ? hit.ref.tie : null);
      setShape(hit ? null : (shapeAt(doc, shownEra, at, 8 / viewRef.current.k)?.id ?? null));
      return;
    }
    if (tool.kind === "place") {
      const placing = tool;
      commit(
        (current, held) => {
          const base = current!;
          if (placing.entity !== null) return { world: placeOnMap(base, placing.role, placing.entity, shownEra, at) };
          // Worked out at the save's turn: a step still waiting must not reuse an id an earlier one took.
          const card: NewCard = { id: held.nextId, type: "place", name: placing.name };
          return { world: placeCard(base, "place", card.id, shownEra, at), create: [card] };
        },
        placing.entity === null ? `已记下「${placing.name}」` : placedNotice(placing.name),
      );
      if (placing.entity === null) setNewName("");
      setTool({ kind: "select" });
      return;
    }
    if (tool.kind === "route") {
      const click = routeClick(doc, shownEra, tool.from, at, viewRef.current.k);
      if (click.kind === "refused") showNote(click.text, false);
      else if (click.kind === "start") setTool({ kind: "route", from: click.from, bends: [] });
      else if (click.kind === "bend") setTool({ ...tool, bends: [...tool.bends, click.at] });
      else {
        const { from, bends } = tool;
        setTool({ kind: "route", from: null, bends: [] });
        commit((current) => ({ world: drawRoute(current!, board.cards, from!, click.to, bends, shownEra) }), "路线已连好");
      }
      return;
    }
    if (tool.kind === "measure") {
      if (!tool.first) setTool({ kind: "measure", first: at });
      else {
        setScaleFor(Math.hypot(at[0] - tool.first[0], at[1] - tool.first[1]));
        setTool({ kind: "select" });
      }
      return;
    }
    if (tool.kind === "draw") {
      if (closesArea(tool.tool, tool.points, at, viewRef.current.k)) {
        finishShape();
        return;
      }
      const point = drawPoint(doc, shownEra, tool.tool, tool.points, at, viewRef.current.k);
      if (point) setTool({ ...tool, points: [...tool.points, point], redo: [] });
    }
  };
  const finishShape = () => {
    if (tool.kind === "route") {
      if (tool.from !== null) showNote(ROUTE_UNFINISHED, false);
      return;
    }
    if (tool.kind !== "draw") return;
    const drawing = tool;
    finishDrawing(drawing, shownEra, commit, showNote, (made) => {
      setTool({ kind: "select" });
      if (made) setShape(made);
    });
  };
  const onMapDoubleClick = (at: Point) => {
    if (tool.kind === "draw" || tool.kind === "route") {
      finishShape();
      return;
    }
    if (tool.kind !== "select") return;
    const k = viewRef.current.k;
    const line = routeAt(doc, shownEra, at, 10 / k);
    const hit =
      line ??
      doc.features.find((f) => f.shape !== "point" && f.role !== "route" && inForce(f, shownEra, doc.eras) && insertBend(doc, f.id, shownEra, f.points, at, k));
    if (!hit) return;
    const course = hit.role === "route" ? routeCourse(doc, hit, shownEra) : hit.points;
    if (!insertBend(doc, hit.id, shownEra, course, at, k)) return;
    commit((current) => ({ world: insertBend(current!, hit.id, shownEra, course, at, k)! }), "已加转折点");
  };
  return { dropCard, dragHintAt, cutEndAt, onMapClick, finishShape, onMapDoubleClick };
}
