import { defineConfig } from "vitest/config";
import type { Plugin } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { fileURLToPath } from "node:url";
import { contentPolicy, policyHostsFrom } from "./src/lib/contentPolicy";

// The policy goes right after the page's character set, before anything it governs, made from the same
// build settings the page reads.
function contentPolicyMeta(): Plugin {
  let policy = "";
  return {
    name: "pelmor-content-policy",
    configResolved(config) {
      policy = contentPolicy(policyHostsFrom(config.env));
    },
    transformIndexHtml(html) {
      const meta = `<meta http-equiv="Content-Security-Policy" content="${policy}" />`;
      const charset = /<meta charset="UTF-8" \/>/;
      if (!charset.test(html)) throw new Error("index.html has no charset element to put the policy after");
      return html.replace(charset, (found) => `${found}\n    ${meta}`);
    },
  };
}

// The program embeds exactly three files: the page, one module script and one stylesheet.
export default defineConfig({
  plugins: [contentPolicyMeta(), react(), tailwindcss()],
  base: "/",
  resolve: { alias: { "@": fileURLToPath(new URL("./src", import.meta.url)) } },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    cssCodeSplit: false,
    assetsInlineLimit: 100_000_000,
    modulePreload: false,
    // One module script by design: the music engine makes it large.
    chunkSizeWarningLimit: 4000,
    rollupOptions: {
      output: { inlineDynamicImports: true },
    },
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
    setupFiles: ["src/test/setup.ts"],
    // The screen tests render whole pages in jsdom; on a loaded two-core machine one can take
    // several seconds, which is no fault of what it checks.
    testTimeout: 30000,
    // The music engine's packages ship untranspiled sources: inlined, they load under Node so that
    // rewritten song code can be run through the real transpiler.
    alias: { "@kabelsalat/web": fileURLToPath(new URL("./node_modules/@kabelsalat/web/dist/index.mjs", import.meta.url)) },
    server: { deps: { inline: [/@strudel\//, "superdough"] } },
  },
});
