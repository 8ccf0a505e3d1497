import { fileURLToPath, URL } from "node:url";
import VueI18nPlugin from "@intlify/unplugin-vue-i18n/vite";
import tailwindcss from "@tailwindcss/vite";
import vue from "@vitejs/plugin-vue";
import { defineConfig } from "vitest/config";

const localeDir = fileURLToPath(new URL("./src/i18n/locales/", import.meta.url));

export default defineConfig({
  // Relative asset paths, so the page also works when served from a custom URI scheme.
  base: "./",
  plugins: [
    vue(),
    tailwindcss(),
    // The page's content security policy forbids eval: messages are compiled at build
    // time and the runtime-only build of vue-i18n is used. Every message comes from the
    // locale files compiled here, so the run-time message compiler is left out of the
    // bundle too: each page parses and runs about 17 kB less (minified) script before it paints.
    VueI18nPlugin({
      include: [`${localeDir}**`],
      runtimeOnly: true,
      dropMessageCompiler: true,
      compositionOnly: true,
      fullInstall: false,
      strictMessage: false,
      escapeHtml: false,
    }),
  ],
  resolve: {
    alias: { "@": fileURLToPath(new URL("./src", import.meta.url)) },
  },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsDir: "assets",
  },
  test: {
    environment: "happy-dom",
    include: ["tests/**/*.test.ts"],
    restoreMocks: true,
  },
});
