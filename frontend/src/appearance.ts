export type Theme = "light" | "dark";
export type Look = "pure" | "glass" | "cards";

export const THEME_KEY = "quillstead:theme";
export const LOOK_KEY = "quillstead:look";

const LOOKS: readonly Look[] = ["pure", "glass", "cards"];
const DARK_QUERY = "(prefers-color-scheme: dark)";

function stored(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

function systemTheme(): Theme {
  try {
    return window.matchMedia(DARK_QUERY).matches ? "dark" : "light";
  } catch {
    return "light";
  }
}

export function storedTheme(): Theme {
  const value = stored(THEME_KEY);
  return value === "light" || value === "dark" ? value : systemTheme();
}

export function storedLook(): Look {
  const value = stored(LOOK_KEY);
  return LOOKS.includes(value as Look) ? (value as Look) : "pure";
}

/**
 * Puts the saved theme and look on the root element before anything paints,
 * so the first frame already has the writer's colours. Without a saved theme
 * the window keeps following the system.
 */
export function applyStoredAppearance(root: HTMLElement = document.documentElement): void {
  root.dataset.theme = storedTheme();
  root.dataset.look = storedLook();
  try {
    window.matchMedia(DARK_QUERY).addEventListener("change", () => {
      root.dataset.theme = storedTheme();
    });
  } catch {
    // No media queries: the theme read at start stays.
  }
}
