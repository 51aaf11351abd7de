import { expect, it, vi } from "vitest";
import { applyStoredAppearance } from "./appearance";

function systemPrefersDark(dark: boolean) {
  vi.stubGlobal("matchMedia", (query: string) => ({
    matches: dark && query === "(prefers-color-scheme: dark)",
    addEventListener: () => {},
  }));
}

it.each([
  { stored: { theme: "dark", look: "glass" }, systemDark: false, theme: "dark", look: "glass" },
  { stored: { theme: "light", look: "cards" }, systemDark: true, theme: "light", look: "cards" },
  { stored: {}, systemDark: true, theme: "dark", look: "pure" },
  { stored: {}, systemDark: false, theme: "light", look: "pure" },
  { stored: { theme: "sepia", look: "neon" }, systemDark: true, theme: "dark", look: "pure" },
  { stored: { theme: '"dark"', look: "Glass" }, systemDark: false, theme: "light", look: "pure" },
])("stored $stored with a dark system $systemDark → $theme / $look", ({ stored, systemDark, theme, look }) => {
  systemPrefersDark(systemDark);
  for (const [key, value] of Object.entries(stored)) localStorage.setItem("quillstead:" + key, value);
  const root = document.createElement("html");
  applyStoredAppearance(root);
  expect(root.dataset.theme).toBe(theme);
  expect(root.dataset.look).toBe(look);
});

it("falls back when storage and media queries throw", () => {
  vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
    throw new DOMException("denied", "SecurityError");
  });
  vi.stubGlobal("matchMedia", () => {
    throw new Error("unsupported");
  });
  const root = document.createElement("html");
  expect(() => applyStoredAppearance(root)).not.toThrow();
  expect(root.dataset.theme).toBe("light");
  expect(root.dataset.look).toBe("pure");
});

it("follows the system while no theme is stored", () => {
  let dark = false;
  let onChange: () => void = () => {};
  vi.stubGlobal("matchMedia", () => ({
    get matches() {
      return dark;
    },
    addEventListener: (_type: string, fn: () => void) => (onChange = fn),
  }));
  const root = document.createElement("html");
  applyStoredAppearance(root);
  expect(root.dataset.theme).toBe("light");
  dark = true;
  onChange();
  expect(root.dataset.theme).toBe("dark");

  localStorage.setItem("quillstead:theme", "light");
  onChange();
  expect(root.dataset.theme).toBe("light");
});
