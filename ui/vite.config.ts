import { defineConfig } from "vite";

// The learner web app: the centre server embeds learner-dist/ as it is, serving
// learner.html for every page path and the hashed files under app/ as immutable.
export default defineConfig({
  base: "/",
  oxc: { jsx: { runtime: "automatic", importSource: "preact" } },
  build: {
    outDir: "learner-dist",
    assetsDir: "app",
    emptyOutDir: true,
    target: "es2019",
    rollupOptions: { input: "learner.html" },
  },
});
