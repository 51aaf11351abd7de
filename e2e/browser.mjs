// Launches the system Chromium through playwright-core from the front end's packages.
import { accessSync, constants } from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";

const require = createRequire(new URL("../frontend/package.json", import.meta.url));
const { chromium } = require("playwright-core");

export function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || "").split(path.delimiter)) {
    for (const name of ["chromium", "chromium-browser"]) {
      const candidate = path.join(dir || ".", name);
      try {
        accessSync(candidate, constants.X_OK);
        return candidate;
      } catch {
        // not here
      }
    }
  }
  throw new Error("no chromium on PATH; set CHROMIUM to its path");
}

/**
 * The browser's environment: a machine that starts with no locale would give
 * Chromium the C locale, in which it cannot name files with Chinese names (a
 * file chooser then picks nothing). Desktops always run in a UTF-8 locale.
 */
function browserEnv() {
  const { LC_ALL, LC_CTYPE, LANG } = process.env;
  const locale = LC_ALL || LC_CTYPE || LANG || "";
  if (/utf-?8/i.test(locale)) return process.env;
  const env = { ...process.env, LANG: "C.UTF-8" };
  delete env.LC_ALL;
  delete env.LC_CTYPE;
  return env;
}

export function launchBrowser() {
  return chromium.launch({
    executablePath: findChromium(),
    env: browserEnv(),
    args: [
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
}

/** True for a page request that invokes `cmd` through the host. */
export function isInvokeOf(request, cmd) {
  if (request.method() !== "POST" || new URL(request.url()).pathname !== "/ipc/invoke") return false;
  try {
    return JSON.parse(request.postData() ?? "").cmd === cmd;
  } catch {
    return false;
  }
}
