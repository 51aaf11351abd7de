// The book's pages that the start does not need: they come in a chunk of
// their own, asked for after the first frame of the book shell, so that the
// catalogue and the open chapter are not kept waiting for their code.
import { LorePage } from "../pages/lore/LorePage";
import { OverviewPage } from "../pages/overview/OverviewPage";
import { MemesPage } from "../pages/memes/MemesPage";
import { ToolsPage } from "../pages/foreshadow/library/ToolsPage";
import { WorldPage } from "../pages/world/WorldPage";
import { StoryWeavePage } from "../pages/storyWeave/StoryWeavePage";
import { RelationSpace } from "../pages/relations/RelationSpace";
import { ScriptPage } from "../pages/script/ScriptPage";
import { HomePage } from "../pages/home/HomePage";
import { InspirationPage } from "../pages/inspiration/InspirationPage";
import { SettingsPage } from "../pages/settings/SettingsPage";
import { ShortcutsPage } from "../pages/settings/ShortcutsPage";
import { addBookPages } from "../shell/TabHost";
import { VidozodPanel } from "../vidozod/panel/VidozodPanel";
import { providePages } from "./laterPages";
import "./sidePages";

addBookPages({
  home: HomePage,
  settings: SettingsPage,
  shortcuts: ShortcutsPage,
  inspiration: InspirationPage,
  lore: LorePage,
  tools: ToolsPage,
  overview: OverviewPage,
  world: WorldPage,
  storyWeave: StoryWeavePage,
  memes: MemesPage,
  relations: RelationSpace,
  screenplay: ScriptPage,
});

providePages({ VidozodPanel });
