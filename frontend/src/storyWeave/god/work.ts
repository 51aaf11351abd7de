// Hand work on the route: the beat form (writing after a node, editing), the
// links panel, the notes of missing groundwork and the map gestures that
// lead to them. The dialog owns the route; this keeps the panels' state.
import { editBeat, editFields, OFF_ROUTE, planWrite, writeAfter } from "./beatEdit";
import { type BeatForm, editForm, formInput, formMarkup, formValue, nodeTitle, writeForm } from "./beatForm";
import { checkPair, linksPanel, PULL_HINTS } from "./causes";
import type { MapGestures, Mark } from "./gestures";
import { notePanel } from "./notes";
import { archive, type Archive, bypassed, type Config, nextOpen, type Route, routeNode, sameFixed } from "./route";

export const RESTING_HINT = "拖到另一拍关联 · 拖到空白新建";

export interface WorkHost {
  route(): Route | null;
  archives(): Archive[];
  running(): boolean;
  status(text: string): void;
  /** Saves and redraws. */
  changed(): void;
  render(): void;
  ask(): void;
  cause(lo: number, hi: number): void;
  /** Choosing a candidate, as the reader's button does. */
  pick(key: string): void;
  /** Beat numbers moved: placements from `n` on are stale. */
  moved(n: number): void;
  /** The setup form's configuration, kept equal to the route's fixed beats when it was. */
  draft(): Config;
  setDraft(config: Config): void;
}

export class RouteWork {
  form: BeatForm | null = null;
  linksOpen = false;
  link: number | null = null;
  note: string | null = null;

  constructor(private readonly h: WorkHost) {}

  reset(): void {
    this.form = null;
    this.linksOpen = false;
    this.link = null;
    this.note = null;
  }

  /** The panels shown in the reader column. */
  panels(): string {
    const route = this.h.route();
    if (!route) return "";
    const chosen = this.note ? route.chosen[this.note.split("-")[0]] : undefined;
    const note = chosen?.need && routeNode(route, Number(this.note!.split("-")[0])) === this.note ? notePanel(chosen.need, chosen.kept === true) : "";
    return note + (this.linksOpen ? linksPanel(route, this.link) : "");
  }

  formHtml = (): string => (this.form ? formMarkup(this.form) : "");
  typed = (): boolean => this.form?.typed === true;

  /** "新建节拍" from the reader writes after the last node of the road. */
  writeAtEnd(): void {
    const route = this.h.route();
    if (!route) return;
    const open = nextOpen(route) ?? route.config.total + 1;
    const skip = bypassed(route.config);
    let n = open - 1;
    while (n > 1 && skip.has(n)) n--;
    this.writeAfterNode(routeNode(route, n)!);
  }

  writeAfterNode(key: string): void {
    const route = this.h.route();
    if (!route) return;
    const form = writeForm(route, key, this.h.running());
    if (typeof form === "string") return this.h.status(form);
    this.form = form;
    this.h.render();
  }

  edit(key: string): void {
    const route = this.h.route();
    const form = route ? editForm(route, key) : null;
    if (!form) return;
    this.form = form;
    this.h.render();
  }

  input(field: string, value: string): void {
    if (this.form) formInput(this.form, field, value);
  }

  closeForm(): boolean {
    if (!this.form) return false;
    this.form = null;
    this.h.render();
    return true;
  }

  submit(): void {
    const route = this.h.route();
    const f = this.form;
    if (!route || !f) return;
    const value = formValue(f);
    if (typeof value === "string") {
      f.error = value;
      return this.h.render();
    }
    // The route may have moved on while the form was open: plan again against it.
    const moved = nodeTitle(route, f.key) !== f.origin;
    const planned = f.mode === "write" ? planWrite(route, f.key, this.h.running()) : editFields(route, f.key) ? null : OFF_ROUTE;
    const plan = typeof planned !== "string" && moved ? OFF_ROUTE : planned;
    if (typeof plan === "string") {
      f.error = plan;
      return this.h.render();
    }
    this.h.archives().push(archive(route, plan ? "新建前" : "编辑前", plan ? plan.n + 1 : f.n));
    const same = sameFixed(route.config, this.h.draft());
    if (!plan) editBeat(route, f.key, value);
    else {
      writeAfter(route, plan, value);
      if (!plan.fills || plan.choose) this.h.moved(plan.n + 1);
    }
    if (same) {
      const { links: _links, ...fixed } = structuredClone(route.config);
      this.h.setDraft(fixed);
    }
    this.form = null;
    this.h.changed();
    this.h.ask();
  }

  openNote(key: string): void {
    this.note = this.note === key ? null : key;
    this.h.render();
  }

  keepNote(): void {
    const route = this.h.route();
    const c = this.note ? route?.chosen[this.note.split("-")[0]] : undefined;
    if (!c?.need) return;
    c.kept = true;
    this.h.changed();
  }

  showLinks(id: number | null): void {
    this.linksOpen = true;
    this.link = id;
    this.h.render();
  }

  closeLinks(): void {
    this.linksOpen = false;
    this.h.render();
  }

  unlink(id: number): void {
    const route = this.h.route();
    const links = route?.config.links ?? [];
    const link = links.find((l) => l.id === id);
    if (!route || !link) return;
    if (this.h.running()) return this.h.status("请先完成或取消生成。");
    this.h.archives().push(archive(route, "撤销关联前", link.lo));
    route.config.links = links.filter((l) => l !== link);
    this.link = null;
    if (route.config.links.length === 0) this.linksOpen = false;
    this.h.changed();
  }

  /** A link pulled from one node and released on another. */
  pair(from: string, to: string | null): void {
    const route = this.h.route();
    if (!route) return;
    const check = checkPair(route, from, to);
    if (check.code === "exists") return this.showLinks(check.link.id);
    if (check.code !== "ok") return this.h.status(check.text);
    this.h.cause(check.lo, check.hi);
  }

  gestures(hint: (text: string | null) => void, pan: (dx: number, dy: number) => void): MapGestures {
    const route = () => this.h.route();
    const beat = (key: string) => Number(key.split("-")[0]);
    return {
      holdHint: (key) => {
        const r = route();
        // Old-road nodes and fixed beats are not candidates of the route.
        if (!r || this.h.running() || !/^[0-9]+-[0-9]+$/.test(key)) return null;
        const n = beat(key);
        if (!r.frames[n]?.items[Number(key.split("-")[1])]) return null;
        if (routeNode(r, n) === key || bypassed(r.config).has(n) || (r.config.links ?? []).some((l) => l.hi === n)) return null;
        return `按满 1 秒${r.chosen[n] ? "改选" : "选"}第 ${n} 拍 · 松开只查看`;
      },
      choose: (key) => this.h.pick(key),
      marks: (from) => {
        const r = route();
        const out = new Map<string, Mark>();
        if (!r) return out;
        out.set(from, "origin");
        for (const el of document.querySelectorAll<SVGGElement>(".gm-node[data-node]")) {
          const key = el.dataset.node!;
          if (key !== from) out.set(key, checkPair(r, from, key).code === "ok" ? "valid" : "risky");
        }
        return out;
      },
      pullHint: (from, over) => {
        const r = route();
        if (!r || over === undefined) return "松开取消";
        if (over === from) return PULL_HINTS.same;
        if (over === null) {
          const form = writeForm(r, from, this.h.running());
          return typeof form === "string" ? form : `松手在第 ${beat(from)} 拍后新建 · Esc 取消`;
        }
        return PULL_HINTS[checkPair(r, from, over).code];
      },
      dropOnNode: (from, to) => this.pair(from, to),
      dropOnCanvas: (from) => this.writeAfterNode(from),
      dropElsewhere: () => this.h.status("已取消拖线"),
      pan,
      hint: (text) => hint(text ?? RESTING_HINT),
    };
  }
}
