import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { fileURLToPath } from "node:url";

// The program embeds exactly three files: the page, one module script and one stylesheet.
export default defineConfig({
  plugins: [react(), tailwindcss()],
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
