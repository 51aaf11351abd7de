// The pages shown without a book too (the import, the settings, the library):
// a chunk of their own, which a book's start asks for only after its first frame.
import { ImportPage } from "../pages/import/ImportPage";
import { InspirationPage } from "../pages/inspiration/InspirationPage";
import { SettingsPage } from "../pages/settings/SettingsPage";
import { ShortcutsPage } from "../pages/settings/ShortcutsPage";
import { providePages } from "./laterPages";

providePages({ ImportPage, SettingsPage, ShortcutsPage, InspirationPage });
