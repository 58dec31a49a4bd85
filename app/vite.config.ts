import { copyFileSync, existsSync, mkdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { defineConfig, type Plugin } from 'vite';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';
import { tanstackRouter } from '@tanstack/router-plugin/vite';

const here = dirname(fileURLToPath(import.meta.url));
const appOrigin = JSON.parse(readFileSync(join(here, 'shared', 'app-origin.json'), 'utf8')) as {
  scheme: string;
  windowsHost: string;
};

// The shell document names the program's own origin; its facts live in app-origin.json.
function shellOrigin(): Plugin {
  return {
    name: 'quillory-shell-origin',
    transformIndexHtml(html) {
      return html.replaceAll('__QL_APP_SCHEME__', appOrigin.scheme).replaceAll('__QL_WINDOWS_HOST__', appOrigin.windowsHost);
    },
  };
}

// The font files come from their npm packages; they are copied into the public folder under
// the names the style sheet asks for, so the dev server and the build both serve them.
const FONT_FILES: ReadonlyArray<readonly [string, string]> = [
  ['@fontsource-variable/figtree/files/figtree-latin-wght-normal.woff2', 'figtree-latin-wght-normal.woff2'],
  ['@fontsource-variable/figtree/files/figtree-latin-ext-wght-normal.woff2', 'figtree-latin-ext-wght-normal.woff2'],
  ['@fontsource-variable/jetbrains-mono/files/jetbrains-mono-latin-wght-normal.woff2', 'jetbrains-mono-regular.woff2'],
  ['@fontsource-variable/figtree/LICENSE', 'Figtree-OFL.txt'],
  ['@fontsource-variable/jetbrains-mono/LICENSE', 'JetBrainsMono-OFL.txt'],
];

function interfaceFonts(): Plugin {
  return {
    name: 'quillory-interface-fonts',
    config() {
      const target = join(here, 'public-desktop', 'fonts');
      mkdirSync(target, { recursive: true });
      for (const [from, name] of FONT_FILES) {
        const source = join(here, 'node_modules', from);
        const destination = join(target, name);
        if (!existsSync(destination) || statSync(destination).size !== statSync(source).size) {
          copyFileSync(source, destination);
        }
      }
    },
  };
}

// The router plugin must come before react(): it rewrites the route files the React
// transform then compiles.
export default defineConfig({
  base: '/',
  publicDir: 'public-desktop',
  plugins: [
    interfaceFonts(),
    shellOrigin(),
    tanstackRouter({
      target: 'react',
      routesDirectory: './src/routes',
      generatedRouteTree: './src/routeTree.gen.ts',
      autoCodeSplitting: false,
    }),
    react(),
    tailwindcss(),
  ],
  build: {
    outDir: 'dist-desktop',
    emptyOutDir: true,
    assetsDir: 'assets',
    sourcemap: false,
    chunkSizeWarningLimit: 16_000,
  },
  server: { port: 8081, strictPort: true, host: '127.0.0.1' },
});
