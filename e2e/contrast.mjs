// The contrast of the text a page shows, measured as WCAG does: each visible
// text node's colour against the first opaque background behind it (walking
// up the element's ancestors and laying the translucent ones over it), with
// the opacity of the element and its ancestors applied. Disabled controls are
// left out, as WCAG leaves them; placeholders are no text nodes.

/**
 * The text of `page` that measures below 4.5:1 (3:1 for large text: 24 px, or
 * 18.66 px bold) as `low`: [{ text, ratio, need, color, background, where }],
 * and how many text nodes were measured. `within` is a selector of what to
 * measure (the whole page by default).
 */
export function lowContrastText(page, within = "body") {
  return page.evaluate((selector) => {
    const probe = document.createElement("canvas").getContext("2d", { willReadFrequently: true });
    // Any colour the browser computes (rgb, color(srgb …), oklab from color-mix) as [r, g, b, a] in 0–1.
    const parse = (css) => {
      const direct = css.match(/^rgba?\(([\d.]+),\s*([\d.]+),\s*([\d.]+)(?:,\s*([\d.]+))?\)$/);
      if (direct) return [direct[1] / 255, direct[2] / 255, direct[3] / 255, direct[4] === undefined ? 1 : Number(direct[4])];
      probe.clearRect(0, 0, 1, 1);
      probe.fillStyle = "#000";
      probe.fillStyle = css;
      probe.fillRect(0, 0, 1, 1);
      const [r, g, b, a] = probe.getImageData(0, 0, 1, 1).data;
      return a === 0 ? [0, 0, 0, 0] : [r / a, g / a, b / a, a / 255];
    };
    const over = (top, below) => {
      const a = top[3];
      return [0, 1, 2].map((i) => top[i] * a + below[i] * (1 - a)).concat(1);
    };
    const channel = (c) => (c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
    const luminance = (c) => 0.2126 * channel(c[0]) + 0.7152 * channel(c[1]) + 0.0722 * channel(c[2]);
    const ratio = (a, b) => {
      const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
      return (hi + 0.05) / (lo + 0.05);
    };
    const hex = (c) => "#" + c.slice(0, 3).map((v) => Math.round(v * 255).toString(16).padStart(2, "0")).join("");
    const path = (el) => {
      const parts = [];
      for (let e = el; e && e !== document.body && parts.length < 4; e = e.parentElement)
        parts.unshift(e.tagName.toLowerCase() + (e.classList.length ? "." + [...e.classList].join(".") : ""));
      return parts.join(" > ");
    };

    /** The background behind `el`, or null where a picture or gradient stands behind it. */
    const backgroundOf = (el) => {
      const layers = [];
      for (let e = el; e; e = e.parentElement) {
        const style = getComputedStyle(e);
        const colour = parse(style.backgroundColor);
        if (style.backgroundImage !== "none" && colour[3] < 1) return null;
        if (colour[3] > 0) layers.push(colour);
        if (colour[3] >= 1) break;
      }
      let base = [1, 1, 1, 1];
      for (const layer of layers.reverse()) base = over(layer, base);
      return base;
    };
    const opacityOf = (el) => {
      let product = 1;
      for (let e = el; e; e = e.parentElement) product *= Number(getComputedStyle(e).opacity);
      return product;
    };

    const low = [];
    let measured = 0;
    const root = document.querySelector(selector);
    if (!root) return { low, measured };
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const text = node.textContent.trim();
      const el = node.parentElement;
      if (!text || !el) continue;
      if (el.closest(":disabled, [aria-disabled='true'], option, select")) continue;
      const style = getComputedStyle(el);
      if (style.visibility !== "visible") continue;
      const range = document.createRange();
      range.selectNodeContents(node);
      const box = range.getBoundingClientRect();
      if (!(box.width > 0 && box.height > 0 && box.bottom > 0 && box.right > 0 && box.top < innerHeight && box.left < innerWidth)) continue;
      const opacity = opacityOf(el);
      if (opacity === 0) continue;
      const background = backgroundOf(el);
      if (!background) continue;
      const ink = parse(style.color);
      if (ink[3] === 0) continue;
      const seen = over([ink[0], ink[1], ink[2], ink[3] * opacity], background);
      const size = parseFloat(style.fontSize);
      const large = size >= 24 || (size >= 18.66 && Number(style.fontWeight) >= 700);
      const need = large ? 3 : 4.5;
      const found = ratio(seen, background);
      measured += 1;
      if (found < need) low.push({ text: text.slice(0, 40), ratio: Math.round(found * 100) / 100, need, color: hex(seen), background: hex(background), where: path(el) });
    }
    return { low, measured };
  }, within);
}
