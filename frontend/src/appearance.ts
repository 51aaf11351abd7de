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

export interface AppearancePrefs {
  theme?: unknown;
  look?: unknown;
  fontSize?: unknown;
  proseFont?: unknown;
}

const PROSE_SIZES: Record<string, string> = { s: "small", m: "normal", l: "large" };

/**
 * Puts the settings' appearance on the root and remembers theme and look for
 * the next start. "auto" follows the system, as the first paint does.
 */
export function applyPrefsAppearance(prefs: AppearancePrefs, root: HTMLElement = document.documentElement): void {
  const theme = prefs.theme === "light" || prefs.theme === "dark" ? prefs.theme : "auto";
  const look = LOOKS.includes(prefs.look as Look) ? (prefs.look as Look) : "pure";
  root.dataset.theme = theme === "auto" ? systemTheme() : theme;
  root.dataset.themeChoice = theme;
  root.dataset.look = look;
  root.dataset.proseSize = PROSE_SIZES[prefs.fontSize as string] ?? "normal";
  root.dataset.proseFont = prefs.proseFont === "sans" ? "sans" : "serif";
  try {
    localStorage.setItem(THEME_KEY, theme);
    localStorage.setItem(LOOK_KEY, look);
  } catch {
    // Not remembered; the next start follows the system until prefs arrive.
  }
}

/**
 * The editor fonts' style sheet comes with the page but holds its rules back
 * (media "print") until the first screen is drawn: two hundred faces and the
 * slices they fetch would otherwise sit on the way to the first frame, which
 * the system's fallback faces draw as well.
 */
export function applyEditorFonts(doc: Document = document): void {
  for (const link of doc.querySelectorAll<HTMLLinkElement>("link[data-editor-fonts]")) link.media = "all";
}
