// The story weave page: builds the shell, mounts the zones and binds the
// page to its host.
import "./page/page.css";
import { mountGestures } from "./gestures/index";
import { mountImportButtons } from "./page/importButtons";
import { createPage } from "./page/page";
import { Shell } from "./page/shell";
import { watchViewport } from "./page/viewport";
import { connectFrame } from "./protocol/frame";
import { mountEpisodes } from "./episodes/mount";
import { mountEventPage } from "./event/mount";
import { mountReading } from "./reading/index";
import { mountWorld, setWorldControl } from "./world/index";

const sessionId = new URLSearchParams(window.location.search).get("sessionId");
const parent = window.parent !== window ? window.parent : null;
const origin = window.location.origin;
const shell = new Shell(document, sessionId ?? "", (message) => parent?.postMessage(message, origin));
shell.worldControl = setWorldControl;
const page = createPage(shell, document);
// A zone that cannot mount leaves the rest of the page working.
for (const mount of [mountWorld, mountReading, mountGestures, mountImportButtons, mountEventPage, mountEpisodes]) {
  try {
    mount(page);
  } catch (error) {
    console.error(error);
  }
}
connectFrame(window, page, sessionId);
watchViewport(shell);
