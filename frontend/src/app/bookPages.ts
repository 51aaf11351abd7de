// The chunk behind the welcome page: importing it registers the book's pages.
import { HomePage } from "../pages/home/HomePage";
import { ImportPage } from "../pages/import/ImportPage";
import { SettingsPage } from "../pages/settings/SettingsPage";
import { ShortcutsPage } from "../pages/settings/ShortcutsPage";
import { LorePage } from "../pages/lore/LorePage";
import { OverviewPage } from "../pages/overview/OverviewPage";
import { WritePage } from "../pages/write/WritePage";
import { MemesPage } from "../pages/memes/MemesPage";
import { InspirationPage } from "../pages/inspiration/InspirationPage";
import { ToolsPage } from "../pages/foreshadow/library/ToolsPage";
import { WorldPage } from "../pages/world/WorldPage";
import { StoryWeavePage } from "../pages/storyWeave/StoryWeavePage";
import { RelationSpace } from "../pages/relations/RelationSpace";
import { ScriptPage } from "../pages/script/ScriptPage";
import { BOOK_PAGES } from "../shell/TabHost";
import { BookShell } from "../shell/BookShell";
import { providePages } from "./laterPages";

BOOK_PAGES.home = HomePage;
BOOK_PAGES.settings = SettingsPage;
BOOK_PAGES.shortcuts = ShortcutsPage;
BOOK_PAGES.write = WritePage;
BOOK_PAGES.lore = LorePage;
BOOK_PAGES.tools = ToolsPage;
BOOK_PAGES.overview = OverviewPage;
BOOK_PAGES.world = WorldPage;
BOOK_PAGES.storyWeave = StoryWeavePage;
BOOK_PAGES.memes = MemesPage;
BOOK_PAGES.inspiration = InspirationPage;
BOOK_PAGES.relations = RelationSpace;
BOOK_PAGES.screenplay = ScriptPage;

providePages({ BookShell, ImportPage, SettingsPage, ShortcutsPage, InspirationPage });
