// What the pointer or the keyboard rests on in the map. It lives outside
// React state so that a hover redraws the preview alone, not every card and line.
export interface Hovered {
  kind: "person" | "pair";
  key: string;
}

export class HoverStore {
  private value: Hovered | null = null;
  private readonly listeners = new Set<() => void>();

  get = (): Hovered | null => this.value;

  set(next: Hovered | null) {
    if (next?.kind === this.value?.kind && next?.key === this.value?.key) return;
    this.value = next;
    for (const l of this.listeners) l();
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };
}
