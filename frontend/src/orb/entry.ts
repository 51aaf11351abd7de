// The orb page: says it has loaded, so that the back end may wait for it.
import { invoke } from "../bridge/transport";

void invoke("orb_ready").catch(() => undefined);
