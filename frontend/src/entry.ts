import { applyStoredAppearance } from "./appearance";
import { boot } from "./loader";

applyStoredAppearance();
void boot(() => import("./main"));
