import { defineConfig } from "vite";

// The desktop window's page: the program embeds dist/ (index.html and its files under
// assets/), served from its own origin, so every address is relative.
export default defineConfig({
  base: "./",
  oxc: { jsx: { runtime: "automatic", importSource: "preact" } },
  build: {
    outDir: "dist",
    assetsDir: "assets",
    emptyOutDir: true,
    target: "es2019",
    rollupOptions: { input: "index.html" },
  },
});
