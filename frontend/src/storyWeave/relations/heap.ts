// The priority queue of the route search.

/**
 * A bucket queue of state numbers keyed by whole quarter pixels. A*'s keys
 * never fall below the last one taken and never rise more than `span` above
 * it, so a ring of buckets holds each key alone and taking the cheapest is a
 * step along the ring. Buckets are linked lists in typed arrays (the latest
 * pushed is taken first among equals), so a search makes no garbage per entry.
 */
export class BucketQueue {
  private readonly head: Int32Array;
  private readonly mask: number;
  private vals: Int32Array;
  private link: Int32Array;
  private free = -1;
  private used = 0;
  private last = 0;
  private started = false;
  size = 0;
  constructor(span: number, capacity = 1024) {
    let ring = 1024;
    while (ring <= span * 4 + 8) ring *= 2;
    this.head = new Int32Array(ring).fill(-1);
    this.mask = ring - 1;
    this.vals = new Int32Array(capacity);
    this.link = new Int32Array(capacity);
  }
  /** Whether keys `span` apart stay apart on this ring. */
  fits(span: number): boolean {
    return this.head.length > span * 4 + 8;
  }
  /** Empties the queue, keeping its arrays. */
  clear(): void {
    this.head.fill(-1);
    this.free = -1;
    this.used = 0;
    this.last = 0;
    this.started = false;
    this.size = 0;
  }
  private grow() {
    for (const name of ["vals", "link"] as const) {
      const wider = new Int32Array(this[name].length * 2);
      wider.set(this[name]);
      this[name] = wider;
    }
  }
  push(cost: number, val: number) {
    let entry = this.free;
    if (entry >= 0) this.free = this.link[entry];
    else {
      if (this.used === this.vals.length) this.grow();
      entry = this.used++;
    }
    const key = Math.round(cost * 4);
    // Before the first is taken, the first entries may come in any order.
    if (!this.started && (this.size === 0 || key < this.last)) this.last = key;
    const at = Math.max(this.last, key) & this.mask;
    this.vals[entry] = val;
    this.link[entry] = this.head[at];
    this.head[at] = entry;
    this.size += 1;
  }
  /** Removes one of the cheapest. */
  pop(): number {
    const { head, link, mask } = this;
    this.started = true;
    while (head[this.last & mask] < 0) this.last += 1;
    const at = this.last & mask;
    const entry = head[at];
    head[at] = link[entry];
    link[entry] = this.free;
    this.free = entry;
    this.size -= 1;
    return this.vals[entry];
  }
}
