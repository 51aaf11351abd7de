// Results kept by the text of their inputs: switching back to a layout or a
// line style that was drawn before places and routes nothing again.
export class InputMemo<T> {
  private readonly entries = new Map<string, T>();
  constructor(private readonly size: number) {}

  /** The kept result of `key`, if any, without computing it. */
  peek(key: string): T | undefined {
    return this.entries.get(key);
  }

  get(key: string, compute: () => T): T {
    const hit = this.entries.get(key);
    if (hit !== undefined) {
      // The newest use goes last, so the oldest leaves first.
      this.entries.delete(key);
      this.entries.set(key, hit);
      return hit;
    }
    const value = compute();
    this.entries.set(key, value);
    if (this.entries.size > this.size) this.entries.delete(this.entries.keys().next().value!);
    return value;
  }
}
