import { createRef } from "react";
import { describe, expect, it } from "vitest";
import { render, screen } from "@testing-library/react";
import { Button } from "./button";
import { Input } from "./input";
import { Card } from "./card";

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
