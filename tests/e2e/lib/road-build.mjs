// The test build of the program: the front end built with the local test servers' addresses into
// a dist folder of its own, embedded into a program in its own build folder, so that build/ (the
// user's build, pointing at the real hosts) is left alone.
//
//   const binary = buildTestProgram();   // PELMOR_E2E_BUILD_DIR overrides build-e2e/
import { execFileSync } from "node:child_process";
import { join, resolve } from "node:path";

import { repoRoot } from "./road-paths.mjs";

export const COMPOSE_PORT = 3001;
export const SAMPLE_PORT = 3002;

export function buildTestProgram() {
  const buildDir = resolve(repoRoot, process.env.PELMOR_E2E_BUILD_DIR ?? "build-e2e");
  const dist = join(buildDir, "frontend-dist");
  const frontend = join(repoRoot, "frontend");
  const run = (cmd, args, cwd, env = {}) =>
    execFileSync(cmd, args, { cwd, env: { ...process.env, ...env }, stdio: ["ignore", "inherit", "inherit"] });
  run("npx", ["vite", "build", "--logLevel", "warn", "--outDir", dist], frontend, {
    VITE_API_URL: `http://127.0.0.1:${COMPOSE_PORT}`,
    VITE_SAMPLE_BASE_URL: `http://127.0.0.1:${SAMPLE_PORT}`,
  });
  // A build folder copied or moved with the checkout is configured anew, as set-up does.
  run(join(repoRoot, "scripts/lib/cmake-configure"), [repoRoot, buildDir, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
    "-DPELMOR_BUILD_TESTS=OFF", "-DPELMOR_BUILD_BENCH=OFF", `-DPELMOR_FRONTEND_DIST=${dist}`], repoRoot);
  const jobs = process.env.PELMOR_JOBS ?? "";
  run("cmake", ["--build", buildDir, "--target", "pelmor", ...(jobs ? ["--parallel", jobs] : [])], repoRoot);
  return join(buildDir, "pelmor");
}
