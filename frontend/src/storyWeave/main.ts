// The story weave page: builds the shell, mounts the zones and binds the
// page to its host.
import "./page/page.css";
import { mountGestures } from "./gestures/index";
import { createPage } from "./page/page";
import { Shell } from "./page/shell";
import { watchViewport } from "./page/viewport";
import { connectFrame } from "./protocol/frame";
import { mountReading } from "./reading/index";
import { mountWorld, setWorldControl } from "./world/index";

const sessionId = new URLSearchParams(window.location.search).get("sessionId");
const parent = window.parent !== window ? window.parent : null;
const origin = window.location.origin;
const shell = new Shell(document, sessionId ?? "", (message) => parent?.postMessage(message, origin));
shell.worldControl = setWorldControl;
const page = createPage(shell, document);
mountWorld(page);
mountReading(page);
mountGestures(page);
connectFrame(window, page, sessionId);
watchViewport(shell);
