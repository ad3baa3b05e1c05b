import { afterEach, describe, expect, it, vi } from "vitest";
import { HIDDEN_ATTRIBUTE, watchPageVisibility } from "./windowActivity";

describe("watchPageVisibility", () => {
  afterEach(() => vi.restoreAllMocks());

  it("marks the page while its window is hidden, and unmarks it once shown or no longer watched", () => {
    let visibility: DocumentVisibilityState = "visible";
    vi.spyOn(document, "visibilityState", "get").mockImplementation(() => visibility);
    const hidden = () => document.documentElement.hasAttribute(HIDDEN_ATTRIBUTE);
    const change = (to: DocumentVisibilityState) => {
      visibility = to;
      document.dispatchEvent(new Event("visibilitychange"));
    };

    const stop = watchPageVisibility(document);
    expect(hidden()).toBe(false);
    change("hidden");
    expect(hidden()).toBe(true);
    change("visible");
    expect(hidden()).toBe(false);
    change("hidden");
    stop();
    expect(hidden()).toBe(false);
    change("hidden");
    expect(hidden()).toBe(false);
  });
});
