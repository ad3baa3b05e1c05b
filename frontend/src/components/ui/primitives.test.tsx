import { createRef } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen } from "@testing-library/react";
import { Button } from "./button";
import { Input } from "./input";
import { Card } from "./card";
import { Spinner, SPINNER_FAST_STEPS, SPINNER_RESTING_STEP_MS, SPINNER_STEP_MS } from "./spinner";

function classList(el: Element): string[] {
  return el.className.split(/\s+/).filter(Boolean);
}

describe("Button", () => {
  it("carries each class once when the caller repeats the size classes", () => {
    render(
      <Button size="sm" className="h-7 px-3 text-xs">
        go
      </Button>,
    );
    const classes = classList(screen.getByRole("button"));
    for (const c of ["h-7", "px-3", "text-xs"]) expect(classes.filter((x) => x === c)).toHaveLength(1);
    expect(classes).not.toContain("text-sm");
  });

  it("lets the caller's class win a conflict and keeps type sizes beside colours", () => {
    render(
      <Button variant="ghost" className="h-5 text-fs-xs text-primary">
        x
      </Button>,
    );
    const classes = classList(screen.getByRole("button"));
    expect(classes).toContain("h-5");
    expect(classes).not.toContain("h-9");
    expect(classes).toContain("text-fs-xs");
    expect(classes).toContain("text-primary");
    expect(classes).not.toContain("text-foreground-muted");
  });

  it("passes attributes through and forwards its reference", () => {
    const ref = createRef<HTMLButtonElement>();
    render(
      <Button ref={ref} disabled title="t" type="submit">
        y
      </Button>,
    );
    expect(ref.current).toBe(screen.getByRole("button"));
    expect(ref.current!.disabled).toBe(true);
    expect(ref.current!.type).toBe("submit");
  });
});

describe("Input and Card", () => {
  it("forward references, pass attributes and merge classes", () => {
    const inputRef = createRef<HTMLInputElement>();
    const cardRef = createRef<HTMLDivElement>();
    render(
      <>
        <Input ref={inputRef} type="text" placeholder="p" className="h-8" />
        <Card ref={cardRef} className="p-4 rounded-none" data-x="1" />
      </>,
    );
    expect(inputRef.current!.placeholder).toBe("p");
    expect(classList(inputRef.current!)).toContain("h-8");
    expect(classList(inputRef.current!)).not.toContain("h-10");
    expect(cardRef.current!.dataset.x).toBe("1");
    expect(classList(cardRef.current!)).toContain("rounded-none");
    expect(classList(cardRef.current!)).not.toContain("rounded-lg");
  });
});

describe("Spinner", () => {
  const stroke = (img: HTMLImageElement) => decodeURIComponent(img.src).match(/stroke="([^"]+)"/)?.[1];

  it("strokes its glyph in the box's colour and follows an ancestor's colour once its fade ends", () => {
    render(
      <div data-testid="host" style={{ color: "rgb(255, 0, 64)" }}>
        <Spinner size={20} role="status" aria-label="Loading" />
      </div>,
    );
    const img = screen.getByRole("status").querySelector("img")!;
    expect(img.width).toBe(20);
    expect(stroke(img)).toBe("rgb(255, 0, 64)");
    const host = screen.getByTestId("host");
    host.style.color = "rgb(255, 149, 0)";
    // A transition elsewhere in the page leaves it alone; the end of the ancestor's brings the colour.
    act(() => void fireEvent(document.body.appendChild(document.createElement("p")), new Event("transitionend", { bubbles: true })));
    expect(stroke(img)).toBe("rgb(255, 0, 64)");
    act(() => void fireEvent(host, new Event("transitionend", { bubbles: true })));
    expect(stroke(img)).toBe("rgb(255, 149, 0)");
  });

  describe("its steps", () => {
    afterEach(() => {
      vi.restoreAllMocks();
      vi.useRealTimers();
    });
    const angles = () => screen.getAllByRole("status").map((box) => decodeURIComponent(box.querySelector("img")!.src).match(/rotate\((\d+)/)?.[1]);
    const pair = () => (
      <>
        <Spinner size={20} role="status" />
        <Spinner size={24} role="status" />
      </>
    );

    it("turns every spinner shown on one clock, fast at first and then at rest, and stops with the last one", () => {
      vi.useFakeTimers();
      const { rerender, unmount } = render(pair());
      expect(angles()).toEqual(["0", "0"]);
      // Two spinners at once draw one frame per step: one timer for both.
      expect(vi.getTimerCount()).toBe(1);
      act(() => void vi.advanceTimersByTime(SPINNER_STEP_MS));
      expect(angles()).toEqual(["90", "90"]);
      act(() => void vi.advanceTimersByTime((SPINNER_FAST_STEPS - 1) * SPINNER_STEP_MS));
      expect(angles()).toEqual(["0", "0"]);
      // Resting: the next step waits longer.
      act(() => void vi.advanceTimersByTime(SPINNER_RESTING_STEP_MS - 1));
      expect(angles()).toEqual(["0", "0"]);
      act(() => void vi.advanceTimersByTime(1));
      expect(angles()).toEqual(["90", "90"]);
      rerender(<Spinner size={20} role="status" />);
      expect(vi.getTimerCount()).toBe(1);
      unmount();
      expect(vi.getTimerCount()).toBe(0);
      // A new wait starts with fast steps again.
      render(<Spinner size={20} role="status" />);
      act(() => void vi.advanceTimersByTime(SPINNER_STEP_MS));
      expect(angles()).toEqual(["180"]);
    });

    it("holds still while nobody can see the page, and goes on when it is seen again", () => {
      vi.useFakeTimers();
      let visibility: DocumentVisibilityState = "hidden";
      vi.spyOn(document, "visibilityState", "get").mockImplementation(() => visibility);
      render(pair());
      const before = angles();
      expect(vi.getTimerCount()).toBe(0);
      act(() => void vi.advanceTimersByTime(10 * SPINNER_RESTING_STEP_MS));
      expect(angles()).toEqual(before);
      visibility = "visible";
      act(() => void document.dispatchEvent(new Event("visibilitychange")));
      act(() => void vi.advanceTimersByTime(SPINNER_STEP_MS));
      expect(angles()).not.toEqual(before);
      expect(new Set(angles()).size).toBe(1);
    });
  });
});
