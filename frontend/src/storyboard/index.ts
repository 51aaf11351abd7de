// The storyboard panel as the screenplay page mounts it.
export { StoryboardPanel, type StoryboardPanelProps } from "./StoryboardPanel";
export { headedScenes, isHeaded, storyboardToggleShown, type PanelScene, type ToggleInput } from "./storyboardModel";
