import { describe, expect, it } from "vitest";
import { fireEvent, render, screen } from "@testing-library/react";
import { ErrorBox } from "./ErrorBox";

const shown = () => screen.getByTestId("error-text").textContent;
const details = () => screen.queryByTestId("error-details")?.textContent ?? null;
const toggle = () => screen.queryByRole("button", { name: /DETAILS/ });

// The reports the music screen gives, as their producers word them.
const ENGINE_DOWN = "The music engine could not load its sounds from host:3002: check the connection, then press Play to try again. The new version is stored.";
const NOT_RUN = "The new version is stored, but its code did not run: ask for a fix, or pick an earlier version in HISTORY.";
const ADVICE = "💡 Check for typos in function/variable names.";

describe("the error box", () => {
  it.each([
    ["the engine down: its own words fold", `${ENGINE_DOWN}\nerror loading "http://host:3002/a.json"`, ENGINE_DOWN, 'error loading "http://host:3002/a.json"'],
    ["a composition failure: the client's text folds", "The composition server stopped answering. Record the instruction again.\nError: Stream stalled", "The composition server stopped answering. Record the instruction again.", "Error: Stream stalled"],
    ["a refusal, one line with the server's words: nothing folds", 'The composition server could not compose this instruction: "busy". Try again in a while.', 'The composition server could not compose this instruction: "busy". Try again in a while.', null],
    ["code that did not run: the advice stays, the engine's words fold", `${NOT_RUN}\nfoo is not defined\n\n${ADVICE}`, `${NOT_RUN}\n${ADVICE}`, "foo is not defined"],
    ["a bare play failure: the engine's words lead, the advice stays", `foo is not defined\n\n${ADVICE}`, `foo is not defined\n${ADVICE}`, null],
  ])("%s", (_, text, lead, folded) => {
    render(<ErrorBox text={text} onClose={() => {}} />);
    expect(shown()).toBe(lead);
    expect(details()).toBeNull();
    if (folded === null) {
      expect(toggle()).toBeNull();
      return;
    }
    fireEvent.click(toggle()!);
    expect(details()).toBe(folded);
    expect(toggle()?.getAttribute("aria-expanded")).toBe("true");
    fireEvent.click(toggle()!);
    expect(details()).toBeNull();
  });

  it("folds again for a new report", () => {
    const { rerender } = render(<ErrorBox text={`${ENGINE_DOWN}\nfirst`} onClose={() => {}} />);
    fireEvent.click(toggle()!);
    expect(details()).toBe("first");
    rerender(<ErrorBox text={`${ENGINE_DOWN}\nsecond`} onClose={() => {}} />);
    expect(details()).toBeNull();
  });
});
