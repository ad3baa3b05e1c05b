import { describe, expect, it } from "vitest";
import { DEFAULT_SUGGESTION, parseStrudelError } from "./parseStrudelError";

describe("parseStrudelError", () => {
  it.each([
    ['sound "bdx" not found', "Unknown sound or sample"],
    ["foo is not defined", "Undefined variable or function"],
    ["Can't find variable: foo", "Undefined variable or function"],
    ["Unexpected token ')'", "Syntax error"],
    ["Cannot read properties of undefined (reading 'fast')", "Null reference error"],
    ['.bank("Nope") not found', "Unknown drum bank"],
    ["Invalid regular expression: /(/", "Pattern syntax error"],
    ["stack is not a function", "Stack function error"],
    ["Maximum call stack size exceeded", "Infinite loop or recursion"],
    ["setcps is not a function", "Tempo function error"],
    ["x.fast is not a function", "Not a function error"],
    ["UNEXPECTED TOKEN", "Syntax error"],
  ])("labels %j as %s", (text, label) => {
    const report = parseStrudelError(new Error(text), "code");
    expect(report.message).toBe(`${label}: ${text}`);
    expect(report.suggestion).not.toBe(DEFAULT_SUGGESTION);
  });

  it("passes an unknown error text through with the general suggestion", () => {
    expect(parseStrudelError(new Error("odd"), "")).toMatchObject({ message: "odd", suggestion: DEFAULT_SUGGESTION });
  });

  it("converts a thrown non-Error and writes N/A for its stack", () => {
    const report = parseStrudelError(42, "s(1)");
    expect(report.message).toBe("42");
    expect(report.details).toBe("Code:\ns(1)\n\nStack:\nN/A");
  });

  it("shortens long code in the details", () => {
    const code = "a".repeat(501);
    expect(parseStrudelError(new Error("x"), code).details).toContain(`Code:\n${"a".repeat(500)}...\n\nStack:\n`);
    expect(parseStrudelError(new Error("x"), code.slice(1)).details).toContain(`${"a".repeat(500)}\n\nStack:`);
  });
});
