// Answers the program's real save dialog as a user would: find it on the X display, type the
// path into its name field and press Enter (xdotool, through XTEST, since GTK ignores
// synthetic key events).
import { execFile } from "node:child_process";
import { promisify } from "node:util";

const run = promisify(execFile);

export async function answerSaveDialog(env, title, path, timeoutMs = 20000) {
  await fillSaveDialog(env, title, path, timeoutMs);
  await pressSaveDialogKey(env, "Return", timeoutMs);
}

// The dialog found, focused and its name field holding the path, but not yet answered.
export async function fillSaveDialog(env, title, path, timeoutMs = 20000) {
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
}

// One key to the focused window, pressed and released at once.
export async function pressSaveDialogKey(env, key, timeoutMs = 20000) {
  await run("xdotool", ["key", "--delay", "0", key], { env: env.env, timeout: timeoutMs });
}

export async function readClipboard(env) {
  const { stdout } = await run("xclip", ["-o", "-selection", "clipboard"], { env: env.env, timeout: 5000 });
  return stdout;
}

// A visible window of that title that is kept above another (WM_TRANSIENT_FOR): its id, the id
// of the window it belongs to and that window's title.
export async function findTransientWindow(env, title, timeoutMs = 10000) {
  const x = (tool, args) => run(tool, args, { env: env.env, timeout: 5000 });
  const end = Date.now() + timeoutMs;
  while (Date.now() < end) {
    let ids = [];
    try {
      ids = (await x("xdotool", ["search", "--onlyvisible", "--name", `^${title}$`])).stdout.trim().split("\n").filter(Boolean);
    } catch {
      // none yet
    }
    for (const id of ids) {
      const { stdout } = await x("xprop", ["-id", id, "WM_TRANSIENT_FOR"]);
      const owner = /window id # (0x[0-9a-f]+)/i.exec(stdout)?.[1];
      if (!owner) continue;
      const ownerTitle = (await x("xdotool", ["getwindowname", String(parseInt(owner, 16))])).stdout.trim();
      return { id, owner: parseInt(owner, 16), ownerTitle };
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`no visible window titled "${title}" kept above another`);
}

// Presses one key in a window, as a user would (XTEST).
export async function pressKeyIn(env, id, key) {
  const x = (args) => run("xdotool", args, { env: env.env, timeout: 5000 });
  // No window manager runs: focus goes to the window by hand.
  await x(["windowfocus", "--sync", String(id)]);
  await new Promise((r) => setTimeout(r, 300));
  await x(["key", key]);
}
