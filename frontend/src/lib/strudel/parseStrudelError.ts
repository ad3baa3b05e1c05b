// Turns an engine error into a labelled message with a hint the user can act on.

export interface StrudelErrorReport {
  message: string;
  details: string;
  suggestion: string;
}

const RULES: { pattern: RegExp; label: string; suggestion: string }[] = [
  {
    pattern: /sound\s*["']([^"']+)["']\s*not found/i,
    label: "Unknown sound or sample",
    suggestion: 'Check the sound name spelling. Common sounds: bd, sd, hh, oh, cp, rim. Use .bank("RolandTR808") for drum machines.',
  },
  {
    // The web view words an undefined name its own way.
    pattern: /(\w+)\s+is not defined|Can't find variable:\s*\w+/i,
    label: "Undefined variable or function",
    suggestion: "Check for typos in function/variable names. Common functions: s(), note(), stack(), arrange().",
  },
  {
    pattern: /Unexpected token/i,
    label: "Syntax error",
    suggestion: "Check for missing quotes, parentheses, or commas. Make sure all brackets are balanced.",
  },
  {
    pattern: /Cannot read propert(y|ies) of (undefined|null)/i,
    label: "Null reference error",
    suggestion: "A method was called on undefined. Check method chaining - ensure previous methods return valid values.",
  },
  {
    pattern: /\.bank\s*\([^)]*\).*not found/i,
    label: "Unknown drum bank",
    suggestion: "Check bank name spelling. Common banks: RolandTR808, RolandTR909, LinnDrum, AkaiMPC60.",
  },
  {
    pattern: /Invalid regular expression/i,
    label: "Pattern syntax error",
    suggestion: 'Check mini-notation syntax. Use quotes around patterns: s("bd sd") not s(bd sd).',
  },
  {
    pattern: /stack is not a function|stack\(\) expects/i,
    label: "Stack function error",
    suggestion: 'stack() combines patterns: stack(s("bd*4"), s("hh*8")). Each argument should be a valid pattern.',
  },
  {
    pattern: /Maximum call stack/i,
    label: "Infinite loop or recursion",
    suggestion: "The pattern may have circular references or infinite recursion. Simplify the pattern structure.",
  },
  {
    pattern: /setcps.*is not a function|setcpm.*is not a function/i,
    label: "Tempo function error",
    suggestion: "setcps/setcpm should be on its own line with a semicolon: setcps(120/60); before stack().",
  },
  {
    pattern: /(\w+)\s+is not a function/i,
    label: "Not a function error",
    suggestion: "Check that the function exists and is being called correctly. Ensure proper semicolons between statements.",
  },
];

export const DEFAULT_SUGGESTION = "Check the code syntax and ensure all sounds/functions are valid.";

export function parseStrudelError(error: unknown, code: string): StrudelErrorReport {
  const text = error instanceof Error ? error.message : String(error);
  const stack = error instanceof Error ? error.stack : undefined;
  const shown = code.length <= 500 ? code : `${code.slice(0, 500)}...`;
  const details = `Code:\n${shown}\n\nStack:\n${stack ?? "N/A"}`;
  for (const rule of RULES) {
    if (rule.pattern.test(text)) return { message: `${rule.label}: ${text}`, details, suggestion: rule.suggestion };
  }
  return { message: text, details, suggestion: DEFAULT_SUGGESTION };
}
