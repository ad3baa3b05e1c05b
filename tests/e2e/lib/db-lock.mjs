// Another process holding the program's database for writing, as a second program or a backup
// tool may: the program's reads go on, its writes wait for the lock (and fail once the database's
// busy time limit has passed). With `exclusive` it holds the file against reads as well, as a
// user inspecting it in the sqlite3 shell with BEGIN EXCLUSIVE does.
//
//   const lock = await holdDatabase(env);   // ... await lock.release();
import { spawn } from "node:child_process";
import { join } from "node:path";

export const databasePath = (env) => join(env.env.XDG_DATA_HOME, "com.quenterello.pelmor", "dovel.db");

export async function holdDatabase(env, { exclusive = false } = {}) {
  const shell = spawn("sqlite3", ["-bail", databasePath(env)], { stdio: ["pipe", "pipe", "pipe"] });
  let output = "";
  const exited = new Promise((resolve) => shell.once("exit", resolve));
  await new Promise((resolve, reject) => {
    const seen = (chunk) => {
      output += chunk;
      if (output.includes("held")) resolve();
    };
    shell.stdout.on("data", seen);
    shell.stderr.on("data", (chunk) => reject(new Error(`sqlite3: ${chunk}`)));
    shell.once("exit", (code) => reject(new Error(`sqlite3 ended (${code}) before it held the database: ${output}`)));
    shell.stdin.write(`BEGIN ${exclusive ? "EXCLUSIVE" : "IMMEDIATE"};\nSELECT 'held';\n`);
  });
  let released = null;
  return {
    release() {
      released ??= (shell.stdin.end("COMMIT;\n.quit\n"), exited);
      return released;
    },
  };
}
