import { startOrbPage } from "./orbMain";

const quiet = { start: () => {}, stop: () => {} };
const root = document.getElementById("orb-root");
if (root) void startOrbPage(quiet, root);
