// The reading zone's state and drawing: it lays the model's parts out on
// every draw, keeps the geometry of the last draw for hit tests, and paints
// the header, the rows or units, the minimap and the selection footer.
import { quoted } from "./names";
import type { Selection, WeavePage, Zone } from "../page/context";
import { eventColor } from "../world/events";
import { drawChapters, esc, rowsIn, RAIL_WIDTH, type ChapterView } from "./chapters";
import type { EditPlan, ReadingContext } from "./edits";
import { factName, partName } from "./names";
import { dividerBounds, partGripShown, seamMeets } from "./resize";
import { laidOutPart, partOffsets } from "./order";
import { layoutRows, type RowLayout, type RowPreference } from "./rows";
import { minimapMarks, minimapWindow, type MinimapMark } from "./minimap";
import { layoutUnits, type RememberedWidths, type UnitsLayout } from "./units";
import { leftWritten, nearView, type Stretch } from "./near";
import { drawUnits, unitCardBox, type UnitsGeometry } from "./unitsView";

const FALLBACK_WIDTH = 1200;
/** The minimap strip's padding and label beside it, in pixels (its width is the zone's less these). */
const MINIMAP_INSET = 140;

function grip(kind: string, part: number, index: number, x: number, top: number, height: number, label: string, caption = ""): string {
  const title = caption ? `${label} · ${caption}` : label;
  return `<span class="rd-grip rd-grip-${kind}" role="slider" tabindex="0" data-grip="${kind}" data-part-index="${part}" data-index="${index}" data-arrow-operation aria-label="${esc(label)}" title="${esc(title)}" style="left:${x - 4}px;top:${top}px;height:${height}px"></span>`;
}

export const ZONE_HTML = `
<header class="rd-head">
  <h2 class="rd-title">故事讲述顺序</h2><span class="rd-sub">按读者或观众看到的顺序排列</span>
  <span class="rd-stats" data-rd-stats></span>
  <span class="rd-tools">
    <span class="rd-rows-wrap">
      <button type="button" class="rd-rows-button" data-rd="rows" data-no-operation aria-haspopup="dialog" aria-expanded="false"></button>
      <div class="rd-pop" data-rd-pop role="dialog" aria-label="每行最多放几章" hidden></div>
    </span>
    <span class="rd-mode" role="group" aria-label="讲述顺序的显示方式">
      <button type="button" data-rd="mode-chapters" data-view-only aria-pressed="true">按章</button>
      <button type="button" data-rd="mode-units" data-view-only aria-pressed="false">按情节段</button>
    </span>
    <button type="button" data-rd="zoom-out" data-view-only aria-label="缩小">−</button>
    <button type="button" data-rd="zoom-in" data-view-only aria-label="放大">＋</button>
    <button type="button" data-rd="fit" data-view-only aria-pressed="true">看全部</button>
    <button type="button" data-rd="new-unit" data-no-operation>＋ 情节段</button>
  </span>
</header>
<form class="rd-form" data-rd-form data-new-unit hidden></form>
<div class="rd-rail-head"><strong>篇章</strong><span>从左到右阅读</span></div>
<div class="rd-scroller" data-rd-scroller tabindex="0"><div class="rd-content" data-rd-content></div></div>
<div class="rd-minimap" data-rd-minimap hidden></div>
<footer class="rd-footer" data-rd-footer></footer>
<div class="rd-hint" data-rd-hint hidden></div>
<div class="rd-menu" data-rd-menu role="menu" hidden></div>`;

export class ReadingZone implements Zone {
  readonly root: HTMLElement;
  chapterView: ChapterView | null = null;
  unitsGeometry: UnitsGeometry | null = null;
  rowLayout: RowLayout | null = null;
  unitsLayout: UnitsLayout | null = null;
  /** During a units-view resize: the pixels per chapter of the drag's start. */
  heldPitches: Record<string, number> | null = null;
  /** During a grip drag: the row layout of the drag's start. */
  keepRows: RowLayout | null = null;
  /** During a grip drag: the parts drawn instead of the model's. */
  preview: import("../model/types").Part[] | null = null;
  sizes: number[] = [];
  offsets: number[] = [];
  /** The author's choice in this frame; until then the host's stored one. */
  private chosenRows: RowPreference | null = null;
  /** Set by the zone's wiring. */
  removed: (done: boolean) => void = () => undefined;
  askPartRemoval: (partId: string) => void = () => undefined;
  cancelDrag: () => void = () => undefined;
  openUnitForm: () => void = () => undefined;
  /** Runs after every draw (the hover lights go on the new cards). */
  drawn: () => void = () => undefined;
  /** Set once the page's drag machine asks for reading targets itself. */
  externalDrops = false;
  /** The click that ends a drag is not a selection click. */
  swallowClick = false;

  constructor(readonly page: WeavePage) {
    this.root = page.el("weave-reading");
    this.root.innerHTML = ZONE_HTML;
  }

  q<T extends HTMLElement = HTMLElement>(selector: string): T {
    return this.root.querySelector<T>(selector)!;
  }

  get rowPreference(): RowPreference {
    return this.chosenRows ?? this.page.model.flags.rowPreference;
  }

  set rowPreference(next: RowPreference) {
    this.chosenRows = next;
  }

  get unit(): string {
    return this.page.model.flags.unitWord;
  }

  context(): ReadingContext {
    const m = this.page.model;
    return { parts: m.parts, events: m.events, unit: this.unit, newId: (kind) => this.page.newId(kind) };
  }

  nameOf = (factId: string) => factName(this.page.model.events, factId);

  toneOf = (factId: string) => eventColor(this.page.model.events, factId);

  /** Applies a plan: the refusal is reported and nothing changes. */
  apply(plan: EditPlan): boolean {
    if (!plan) return false;
    if ("error" in plan) {
      this.page.report(plan.error);
      return false;
    }
    this.page.model.parts = plan.parts;
    this.invalidate();
    // Selecting repaints the zone; otherwise it is drawn here.
    if (!plan.selected || plan.selected.length === 0) this.redraw();
    else {
      const unit = plan.selected.length === 1 && plan.parts.some((p) => p.units.some((u) => u.id === plan.selected![0]));
      this.page.select(
        unit
          ? { scope: "other", type: "unit", ids: plan.selected, primary: plan.selected[0] }
          : { scope: "reading", type: "occurrence", ids: plan.selected, primary: plan.selected.at(-1)! },
        { announce: false },
      );
    }
    this.page.report(plan.report);
    return true;
  }

  zoneWidth(): number {
    return this.q("[data-rd-scroller]").clientWidth || this.root.clientWidth || FALLBACK_WIDTH;
  }

  invalidate(): void {
    this.chapterView = null;
    this.unitsGeometry = null;
  }

  /** What the last draw measured before it wrote: reading it afterwards would lay the new cards out at once. */
  private measured = { width: FALLBACK_WIDTH, scrollLeft: 0, clientWidth: 0, scrollTop: 0, clientHeight: 0 };
  /** The content pixels the units' cards were written for, across (null: all of them). */
  private written: Stretch | null = null;
  /** The chapter rows [from, to) now in the content, each in its own container. */
  private rowsShown = { from: 0, to: 0 };
  private firstFrameDrawn = false;

  /** Draws the zone; `scrolling` keeps the minimap, which a scroll does not change, and moves only its window. */
  redraw(scrolling = false): void {
    const m = this.page.model;
    const scroller = this.q("[data-rd-scroller]");
    this.measured = {
      width: this.zoneWidth(),
      scrollLeft: scroller.scrollLeft,
      clientWidth: scroller.clientWidth,
      scrollTop: scroller.scrollTop,
      clientHeight: scroller.clientHeight,
    };
    const parts = (this.preview ?? m.parts).map(laidOutPart);
    this.sizes = parts.map((p) => p.chapters!);
    this.offsets = partOffsets(parts);
    const total = this.sizes.reduce((a, b) => a + b, 0);
    const selection = m.view.selection;
    const selected = new Set(selection?.type === "occurrence" ? selection.ids : []);
    const primary = selection?.type === "occurrence" ? selection.primary : null;
    const selectedPart = selection?.type === "part" ? selection.primary : null;
    const content = this.q("[data-rd-content]");
    const units = m.view.readMode === "units";
    // The drag machine's auto-scroll scrolls the rows up and down as well.
    this.q("[data-rd-scroller]").dataset.rdView = units ? "units" : "chapters";
    const common = {
      parts,
      sizes: this.sizes,
      offsets: this.offsets,
      unit: this.unit,
      nameOf: this.nameOf,
      toneOf: this.toneOf,
      selected,
      primary,
      selectedPart,
    };
    if (parts.length === 0) {
      content.innerHTML = `<p class="rd-empty">从事件时间轴拖入事件，即可创建篇章。</p><div class="rd-tail rd-tail-empty" data-rd-tail title="拖入事件可新建篇章"></div>`;
      content.style.width = "";
      content.style.height = "";
      this.chapterView = null;
      this.unitsGeometry = null;
      this.unitsLayout = null;
      this.written = null;
      this.rowsShown = { from: 0, to: 0 };
      this.rowLayout = layoutRows({ zoneWidth: this.measured.width, railWidth: RAIL_WIDTH, total: 0, preference: this.rowPreference, zoom: null });
    } else if (units) {
      const layout = layoutUnits(parts, this.sizes, this.measured.width - RAIL_WIDTH, m.view.readScale, this.remembered());
      // The units run across: only the cards near the visible ones are written (see near.ts).
      const visible = this.writeNear();
      const drawn = drawUnits({ ...common, layout, selectedUnit: selection?.type === "unit" ? selection.primary : null, visible });
      this.unitsLayout = layout;
      content.innerHTML = drawn.html + this.unitGrips(drawn.geometry);
      content.style.width = `${drawn.geometry.width}px`;
      content.style.height = `${drawn.geometry.height}px`;
      this.unitsGeometry = drawn.geometry;
      this.chapterView = null;
      this.rowsShown = { from: 0, to: 0 };
    } else {
      const zoom = m.view.readZoom > 0 ? m.view.readZoom : null;
      this.rowLayout = layoutRows({ zoneWidth: this.measured.width, railWidth: RAIL_WIDTH, total, preference: this.rowPreference, zoom, keep: this.keepRows });
      const view = drawChapters({ ...common, layout: this.rowLayout, episodes: this.page.episodes });
      this.chapterView = view;
      this.unitsLayout = null;
      this.unitsGeometry = null;
      this.written = null;
      // Only the rows near the visible ones are written (see near.ts); a scroll adds and removes rows.
      const { scrollTop, clientHeight } = this.measured;
      let stretch = nearView(scrollTop, clientHeight);
      // The page's first frame is drawn with the rows in view alone; those beside them come after it.
      if (stretch && !this.firstFrameDrawn) {
        stretch = { from: scrollTop, to: scrollTop + clientHeight };
        this.firstFrameDrawn = true;
        requestAnimationFrame(() => setTimeout(() => this.scrolled(), 0));
      }
      this.rowsShown = rowsIn(view.rows, stretch);
      // The grips come last, so that they lie over the rows written before them.
      content.innerHTML = this.rowsHtml(this.rowsShown.from, this.rowsShown.to) + `<div class="rd-row" data-rd-grips>${this.grips(parts)}</div>`;
      content.style.width = `${view.width}px`;
      content.style.height = `${view.height}px`;
    }
    this.paintHeader(parts.length, total);
    if (scrolling) this.moveMinimapWindow(this.measured);
    else this.paintMinimap();
    this.paintFooter(selection);
    this.drawn();
  }

  /** The stretch across the units this draw writes, from what it measured. */
  private writeNear(): Stretch | null {
    const { scrollLeft, clientWidth } = this.measured;
    return (this.written = nearView(scrollLeft, clientWidth));
  }

  /** A scroll of the zone: the rows entering the near stretch are written and those leaving it removed; the units are drawn again once the visible cards leave what was written. */
  scrolled(): void {
    const s = this.q("[data-rd-scroller]");
    if (this.chapterView) {
      if (this.writeRows(nearView(s.scrollTop, s.clientHeight))) this.drawn();
      return;
    }
    const written = this.written;
    if (written && this.unitsGeometry && leftWritten(written, s.scrollLeft, s.clientWidth)) this.redraw(true);
  }

  /** Makes the written rows those overlapping `near` (all without it), touching only the rows that change; answers whether any did. */
  private writeRows(near: Stretch | null): boolean {
    const view = this.chapterView!;
    const want = rowsIn(view.rows, near);
    const had = this.rowsShown;
    if (want.from === had.from && want.to === had.to) return false;
    const content = this.q("[data-rd-content]");
    const grips = content.querySelector<HTMLElement>("[data-rd-grips]")!;
    const apart = want.to <= had.from || want.from >= had.to;
    for (const row of content.querySelectorAll<HTMLElement>("[data-rd-row]")) {
      const r = Number(row.dataset.rdRow);
      if (apart || r < want.from || r >= want.to) row.remove();
    }
    if (apart) grips.insertAdjacentHTML("beforebegin", this.rowsHtml(want.from, want.to));
    else {
      if (want.from < had.from) content.insertAdjacentHTML("afterbegin", this.rowsHtml(want.from, had.from));
      if (want.to > had.to) grips.insertAdjacentHTML("beforebegin", this.rowsHtml(had.to, want.to));
    }
    this.rowsShown = want;
    return true;
  }

  private rowsHtml(from: number, to: number): string {
    const out: string[] = [];
    for (let r = from; r < to; r++) out.push(this.chapterView!.rowHtml(r));
    return out.join("");
  }

  selectionChanged(selection: Selection | null): void {
    this.redraw();
    const panel = this.page.el("weave-inspector");
    if (panel.dataset.owner === "reading" && (!selection || selection.scope === "world" || selection.type === "track")) {
      panel.hidden = true;
      delete panel.dataset.owner;
    }
  }

  closeMenus(): void {
    const menu = this.q("[data-rd-menu]");
    menu.hidden = true;
    this.q("[data-rd-pop]").hidden = true;
  }

  scrollPosition(): { left: number; top: number } {
    const s = this.q("[data-rd-scroller]");
    return { left: s.scrollLeft, top: s.scrollTop };
  }

  setScrollPosition(position: { left: number; top: number }): void {
    const s = this.q("[data-rd-scroller]");
    s.scrollLeft = position.left;
    s.scrollTop = position.top;
  }

  /** Selects a telling and scrolls it into view. */
  reveal(kind: "occurrence" | "event", id: string): boolean {
    const m = this.page.model;
    const exists = kind === "occurrence" ? m.parts.some((p) => p.occurrences.some((t) => t.id === id)) : m.events.has(id);
    if (!exists) return false;
    if (kind === "event") return false;
    const s = this.page.model.view.selection;
    // Selecting again would draw the zone again.
    if (!(s?.type === "occurrence" && s.ids.length === 1 && s.primary === id))
      this.page.select({ scope: "reading", type: "occurrence", ids: [id], primary: id }, { announce: false });
    const card = this.root.querySelector<HTMLElement>(`[data-occ="${quoted(id)}"]`);
    if (card) {
      card.scrollIntoView?.({ block: "nearest", inline: "nearest" });
      return true;
    }
    // A card not written yet: scrolled to by its geometry, then drawn.
    const box = this.cardBox(id);
    if (box) this.q("[data-rd-scroller]").scrollTo?.({ top: this.chapterView ? box.top - 40 : 0, left: box.left - RAIL_WIDTH - 40 });
    return true;
  }

  /** A telling's (first) card in content pixels from the last draw's geometry, written or not. */
  cardBox(id: string): { left: number; top: number; width: number; height: number } | null {
    if (this.chapterView) return this.chapterView.pieces.get(id)?.[0] ?? null;
    return this.unitsGeometry ? unitCardBox(this.unitsGeometry, id) : null;
  }

  /** The grips of the chapter view: each part's end, and the primary telling's edges and seams. */
  private grips(parts: import("../model/types").Part[]): string {
    const view = this.chapterView;
    const layout = this.rowLayout;
    if (!view || !layout) return "";
    const out: string[] = [];
    const x0 = RAIL_WIDTH + 8;
    const at = (global: number) => {
      const r = layout.rows.findIndex((row) => global > row.start && global <= row.end);
      const row = layout.rows[Math.max(0, r)];
      return { x: x0 + (global - row.start) * layout.cell, g: view.rows[Math.max(0, r)] };
    };
    const source = this.preview ?? this.page.model.parts;
    parts.forEach((part, pi) => {
      const { x, g } = at(this.offsets[pi] + this.sizes[pi]);
      const next = parts[pi + 1];
      if (dividerBounds(source, pi)) {
        const label = `在「${partName(part)}」和「${partName(next)}」之间分配${this.unit}数`;
        out.push(grip("divider", pi, 0, x, g.top + 18, 22, label, `${this.sizes[pi]}${this.unit} / ${this.sizes[pi + 1]}${this.unit}`));
      } else if (partGripShown(source, pi)) out.push(grip("part", pi, 0, x, g.top + 18, 22, `调整「${partName(part)}」的篇幅`));
    });
    const s = this.page.model.view.selection;
    if (s?.type === "occurrence") {
      const pi = parts.findIndex((p) => p.occurrences.some((t) => t.id === s.primary));
      if (pi >= 0 && parts[pi].chapters !== null) {
        const index = parts[pi].occurrences.findIndex((t) => t.id === s.primary);
        const pieces = view.pieces.get(s.primary) ?? [];
        const name = this.nameOf(parts[pi].occurrences[index].factId);
        const first = pieces[0];
        const last = pieces.at(-1);
        if (first) out.push(grip("start", pi, index, first.left, first.top, first.height, `调整「${name}」这次讲述的起${this.unit}`));
        if (last) out.push(grip("end", pi, index, last.left + last.width, last.top, last.height, `调整「${name}」这次讲述的止${this.unit}`));
      }
    }
    parts.forEach((part, pi) => {
      if (view.stackedParts.has(pi) || part.chapters === null) return;
      part.occurrences.forEach((t, i) => {
        if (!seamMeets(part, i)) return;
        const right = view.pieces.get(part.occurrences[i + 1].id)?.[0];
        if (!right) return;
        const label = `调整「${this.nameOf(t.factId)}」的占${this.unit}，之后的讲述依次贴齐`;
        out.push(grip("seam", pi, i, right.left - 1, right.top, right.height, label, `占${t.span}${this.unit} · 后续讲述随之贴齐`));
      });
    });
    return out.join("");
  }

  /** The units view's part end grips. */
  private unitGrips(g: UnitsGeometry): string {
    const parts = this.preview ?? this.page.model.parts;
    return g.parts
      .map((p, pi) => (partGripShown(parts, pi) ? grip("part", pi, 0, p.left + p.width, 22, 30, `调整「${partName(parts[pi])}」的篇幅`) : ""))
      .join("");
  }

  remembered(): RememberedWidths | null {
    const pitches = this.heldPitches ?? this.page.model.view.readPartSizing;
    return Object.keys(pitches).length > 0 ? { tier: 1, pitches } : null;
  }

  private paintHeader(partCount: number, total: number): void {
    const m = this.page.model;
    const units = m.view.readMode === "units";
    const tellings = m.parts.reduce((s, p) => s + p.occurrences.length, 0);
    this.q("[data-rd-stats]").textContent = units ? `${partCount}篇 · ${tellings}次讲述` : `${partCount}篇 · ${total}${this.unit}`;
    this.q('[data-rd="mode-chapters"]').setAttribute("aria-pressed", String(!units));
    this.q('[data-rd="mode-units"]').setAttribute("aria-pressed", String(units));
    const layout = this.rowLayout;
    const zoomed = units ? m.view.readScale > 1 : !!layout?.zoomed;
    this.q('[data-rd="fit"]').setAttribute("aria-pressed", String(!zoomed));
    this.q<HTMLButtonElement>('[data-rd="zoom-out"]').disabled = !zoomed;
    this.q<HTMLButtonElement>('[data-rd="zoom-in"]').disabled = units ? m.view.readScale >= 5 : !layout || layout.limit <= 1;
    const rows = this.q<HTMLButtonElement>('[data-rd="rows"]');
    rows.disabled = units;
    rows.title = units ? `切到按${this.unit}后可分行` : `每行最多放几${this.unit}`;
    if (layout) {
      const state = layout.zoomed ? "已放大" : layout.manual ? "手动" : "自动";
      rows.textContent = `每行 ${layout.zoomed ? layout.limit : layout.widest} ${this.unit} · ${state}${layout.clipped ? " !" : ""}`;
      if (layout.clipped) rows.title = "已按窗口容量调整";
    }
    const cellWide = !units && (layout?.cell ?? 0) >= 52;
    this.q('[data-rd="new-unit"]').hidden = !(units || cellWide) || m.parts.length === 0;
  }

  private paintFooter(selection: Selection | null): void {
    const footer = this.q("[data-rd-footer]");
    footer.textContent = selection?.type === "occurrence" ? `已选 ${selection.ids.length} 个讲述` : "";
  }

  /** The minimap under automatic rows wider than the zone (see minimap.ts). */
  paintMinimap(): void {
    const map = this.q("[data-rd-minimap]");
    const layout = this.rowLayout;
    const view = this.chapterView;
    const wide = !!view && !!layout && !layout.manual && view.width > this.measured.width;
    map.hidden = !wide;
    if (!wide || !layout || !view) return;
    const lineH = Math.min(7, 56 / layout.rows.length);
    const { tellings, starts } = minimapMarks(layout, (this.preview ?? this.page.model.parts).map(laidOutPart), this.offsets);
    const height = layout.rows.length * lineH;
    const parts = starts.map((p) => `<i class="rd-map-part" style="top:${p.row * lineH}px;height:${lineH}px;left:${p.left}%"></i>`);
    // The tellings are painted on a canvas: thousands of them as elements would cost the page's first frame.
    map.innerHTML =
      `<div class="rd-map-lines" data-rd-map style="height:${height}px" tabindex="0" role="scrollbar">` +
      `<canvas class="rd-map-tellings" data-marks="${tellings.length}" aria-hidden="true"></canvas>${parts.join("")}` +
      `<b class="rd-map-window"></b></div><span class="rd-map-label"></span>`;
    this.paintMinimapTellings(map.querySelector("canvas")!, tellings, lineH, height);
    this.moveMinimapWindow(this.measured);
  }

  /** The tellings' marks in their events' colours, at the strip's measured width and the screen's pixel ratio. */
  private paintMinimapTellings(canvas: HTMLCanvasElement, tellings: MinimapMark[], lineH: number, height: number): void {
    const ratio = window.devicePixelRatio || 1;
    const width = Math.max(1, this.measured.width - MINIMAP_INSET);
    canvas.width = Math.ceil(width * ratio);
    canvas.height = Math.max(1, Math.ceil(height * ratio));
    const ctx = typeof navigator !== "undefined" && /jsdom/i.test(navigator.userAgent) ? null : canvas.getContext("2d");
    if (!ctx) return;
    // One path per colour: setting a colour is dearer than a rectangle, and a weave has few colours.
    const tones = new Map<string, string>();
    const paths = new Map<string, Path2D>();
    const x = canvas.width / 100;
    const y = lineH * ratio;
    for (const t of tellings) {
      const tone = tones.get(t.factId) ?? tones.set(t.factId, this.toneOf(t.factId)).get(t.factId)!;
      const path = paths.get(tone) ?? paths.set(tone, new Path2D()).get(tone)!;
      path.rect(t.left * x, t.row * y, Math.max(1, t.width * x), Math.max(1, y));
    }
    for (const [tone, path] of paths) {
      ctx.fillStyle = tone;
      ctx.fill(path);
    }
  }

  /** Scrolling moves only the minimap's window and label (a draw passes what it measured before writing). */
  moveMinimapWindow(at?: { scrollLeft: number; clientWidth: number }): void {
    const map = this.q("[data-rd-minimap]");
    const layout = this.rowLayout;
    const lines = map.querySelector<HTMLElement>("[data-rd-map]");
    if (map.hidden || !layout || !lines) return;
    const scroller = at ?? this.q("[data-rd-scroller]");
    const w = minimapWindow(layout, scroller.scrollLeft, scroller.clientWidth, RAIL_WIDTH, this.unit);
    const box = lines.querySelector<HTMLElement>(".rd-map-window")!;
    box.style.left = `${w.left}%`;
    box.style.width = `${w.width}%`;
    lines.setAttribute("aria-label", w.label);
    map.querySelector(".rd-map-label")!.textContent = w.label;
  }
}
