import { transformAsync } from "@babel/core";
import type { Plugin } from "vite";

/**
 * Brings the no-module polyfill chunk down to what `targets` parse: with this bundler the legacy
 * plugin writes it with arrow functions of its own module wrapper, which ES5 browsers refuse.
 */
export function es5Polyfills(targets: string[]): Plugin {
  return {
    name: "zelto:es5-polyfills",
    apply: "build",
    enforce: "post",
    generateBundle: {
      order: "post",
      async handler(_options, bundle) {
        for (const file of Object.values(bundle)) {
          if (file.type !== "chunk" || !/polyfills-legacy/.test(file.fileName)) continue;
          const out = await transformAsync(file.code, {
            babelrc: false,
            configFile: false,
            compact: true,
            sourceType: "script",
            presets: [["@babel/preset-env", { targets, modules: false }]],
          });
          file.code = out!.code!;
        }
      },
    },
  };
}
