// A page of the main window shown as the page of the window's one tab, for
// the page tests in jsdom, with the steps they take on it.
import { act, type ReactElement } from "react";
import { createRoot, type Root } from "react-dom/client";
import { expect } from "vitest";
import type { Page } from "../store/pages";
import { settle } from "./fakeIpc";
import { s, tab } from "./storeFixture";

let root: Root | null = null;
let shown: HTMLElement | null = null;

/** Renders `render(page, tabId)` in a fresh container as the page of the active tab; answers the container. */
export async function showInTab(page: Page, render: (page: Page, tabId: string) => ReactElement): Promise<HTMLElement> {
  s().activateTab([tab("tab-1", page)], "tab-1");
  const container = document.body.appendChild(document.createElement("div"));
  shown = container;
  root = createRoot(container);
  await act(async () => {
    root!.render(render(page, "tab-1"));
    await settle(20);
  });
  return container;
}

/** Takes the shown page away, as its tab closing would. */
export function hideTab(): void {
  act(() => root?.unmount());
  root = null;
  shown?.remove();
  shown = null;
}

/** Clicks `el`, failing when there is none, and lets the page settle. */
export async function clickSettled(el: Element | null | undefined, what?: string): Promise<void> {
  expect(el, what).toBeTruthy();
  await act(async () => {
    (el as HTMLElement).click();
    await settle(20);
  });
}

/** Types `text` into `input` the way React hears it. */
export async function typeInto(input: HTMLInputElement, text: string): Promise<void> {
  await act(async () => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, text);
    input.dispatchEvent(new Event("input", { bubbles: true }));
    await settle(5);
  });
}
