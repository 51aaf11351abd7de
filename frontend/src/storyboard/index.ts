// The storyboard panel as the screenplay page mounts it: the page shows the
// toggle while storyboardToggleShown holds and, while it is pressed, the
// panel keyed by the episode, so that every episode gets a panel of its own.
export { StoryboardPanel, type StoryboardPanelProps } from "./StoryboardPanel";
export { StoryboardToggle } from "./StoryboardToggle";
export { headedScenes, isHeaded, storyboardToggleShown, type PanelScene, type ToggleInput } from "./storyboardModel";
