// Rewrites song code so that every played event also reports itself to the page's sound callback.

export const TRIGGER_SUFFIX = ".onTrigger(window.__pelmorSoundTrigger, false)";

const BLOCK = /(\$:\s*)(.+?)(?=\n\$:|\n*$)/gs;
// Set-up calls must run as statements before the expression; their argument ends at the first ")".
const SETUP_CALLS = [
  /\bsetcps\s*\([^)]+\)\s*;?\s*/g,
  /\bsetcpm\s*\([^)]+\)\s*;?\s*/g,
  /\bsamples\s*\([^)]+\)\s*;?\s*/g,
];
const DECLARATION = /^[ \t]*(let|const|var)\s/m;

export function wrapCodeWithTrigger(code: string): string {
  if (code.includes("$:")) {
    return code.replace(BLOCK, (_, label: string, body: string) => `${label}${body.trimEnd()}\n${TRIGGER_SUFFIX}`);
  }

  const setup: string[] = [];
  let body = code;
  for (const pattern of SETUP_CALLS) {
    for (const match of body.match(pattern) ?? []) {
      setup.push(`${match.trim().replace(/;\s*$/, "")};`);
    }
    body = body.replace(pattern, "");
  }
  body = body
    .split("\n")
    .filter((line) => line.trim() !== "")
    .join("\n")
    .trim();
  const prefix = setup.length > 0 ? `${setup.join("\n")}\n` : "";
  console.log("[StrudelPlayer] Setup extracted:", setup);
  console.log("[StrudelPlayer] Body code:", body.length > 100 ? `${body.slice(0, 100)}...` : body);

  if (DECLARATION.test(body)) return `${prefix}${body.trimEnd()}${TRIGGER_SUFFIX}`;
  return `${prefix}(\n${body}\n)${TRIGGER_SUFFIX}`;
}
