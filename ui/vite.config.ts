import legacy from "@vitejs/plugin-legacy";
import customProperties from "postcss-custom-properties";
import { defineConfig } from "vite";
import { es5Polyfills } from "./build/es5-polyfills.ts";

// Phones a class brings: 2016 Android handsets whose browser has no module scripts get the
// no-module variant, with the polyfills their engine lacks for what the code uses.
export const kLegacyTargets = ["android >= 4.4", "chrome >= 49", "safari >= 10", "ios_saf >= 10", "firefox >= 52", "samsung >= 5"];

// The learner web app: the centre server embeds learner-dist/ as it is, serving
// learner.html for every page path and the hashed files under app/ as immutable.
export default defineConfig({
  base: "/",
  oxc: { jsx: { runtime: "automatic", importSource: "preact" } },
  plugins: [
    // Android's browser before 5 has no fetch, a web interface the language polyfills leave out.
    legacy({ targets: kLegacyTargets, additionalLegacyPolyfills: ["whatwg-fetch"] }),
    es5Polyfills(kLegacyTargets),
  ],
  // Android's browser before 5 has no CSS variables: each use gets its value written before it.
  css: { postcss: { plugins: [customProperties({ preserve: true })] } },
  build: {
    outDir: "learner-dist",
    assetsDir: "app",
    emptyOutDir: true,
    // The bundler's own minifier writes ES2015 into the no-module scripts; terser keeps them ES5.
    minify: "terser",
    // The style minifier would drop the plain colour written before each variable.
    cssMinify: false,
    rollupOptions: { input: "learner.html" },
  },
});
