// Answers the program's real save dialog as a user would: find it on the X display, type the
// path into its name field and press Enter (xdotool, through XTEST, since GTK ignores
// synthetic key events).
import { execFile } from "node:child_process";
import { promisify } from "node:util";

const run = promisify(execFile);

export async function answerSaveDialog(env, title, path, timeoutMs = 20000) {
  const x = (args) => run("xdotool", args, { env: env.env, timeout: timeoutMs });
  const end = Date.now() + timeoutMs;
  let id = null;
  while (!id && Date.now() < end) {
    try {
      const { stdout } = await x(["search", "--onlyvisible", "--name", `^${title}$`]);
      id = stdout.trim().split("\n").filter(Boolean).pop() ?? null;
    } catch {
      await new Promise((r) => setTimeout(r, 100));
    }
  }
  if (!id) throw new Error(`no visible window titled "${title}"`);
  // No window manager runs: focus goes to the dialog by hand.
  await x(["windowfocus", "--sync", id]);
  await new Promise((r) => setTimeout(r, 300));
  await x(["key", "--clearmodifiers", "ctrl+a"]);
  await x(["type", "--delay", "5", path]);
  await x(["key", "Return"]);
}

export async function readClipboard(env) {
  const { stdout } = await run("xclip", ["-o", "-selection", "clipboard"], { env: env.env, timeout: 5000 });
  return stdout;
}
