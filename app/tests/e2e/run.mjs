// Loads the built interface as a browser tab in Chromium and checks the shell: the theme the
// shell document sets before first paint, the loading line, and the main window's shell over a
// loopback stand-in of the native side. Prints its counts the way Vitest does.
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { execFileSync } from 'node:child_process';
import { chromium } from 'playwright-core';
import { serveFolder } from './server.mjs';
import { EMPTY_SNAPSHOT, fakeNativeScript } from './fakeNative.mjs';

const appRoot = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const dist = join(appRoot, 'dist-desktop');
const CHROMIUM = process.env.QUILLORY_CHROMIUM ?? '/usr/bin/chromium';
const WINDOWS_UA = 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/140.0 Safari/537.36';
const LINUX_UA = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/140.0 Safari/537.36';

const tests = [];
const test = (name, run) => tests.push({ name, run });

function expect(condition, message) {
  if (!condition) throw new Error(message);
}

// ---- Shell document: the theme before first paint, and the loading line ----

const beforeFirstPaint = [
  // stored preference, system scheme, expected dark, expected canvas
  [null, 'light', true, 'rgb(20, 20, 20)'],
  ['light', 'dark', false, 'rgb(245, 245, 245)'],
  ['blue', 'light', true, 'rgb(20, 20, 20)'],
  ['system', 'light', false, 'rgb(245, 245, 245)'],
  ['system', 'dark', true, 'rgb(20, 20, 20)'],
];
for (const [stored, scheme, dark, canvas] of beforeFirstPaint) {
  test(`shell document: stored ${stored}, system ${scheme} paints ${dark ? 'dark' : 'light'} before any script`, async ({ newPage, origin }) => {
    const page = await newPage({ colorScheme: scheme });
    await page.route('**/assets/*.js', (route) => route.abort());
    await page.addInitScript((value) => {
      if (value !== null) localStorage.setItem('quillory-theme', value);
      // Record the root's class the moment the body appears: nothing has painted before that.
      new MutationObserver((_, observer) => {
        if (!document.body) return;
        window.__darkAtBody = document.documentElement.classList.contains('dark');
        observer.disconnect();
      }).observe(document, { childList: true, subtree: true });
    }, stored);
    await page.goto(`${origin}/`);
    expect((await page.evaluate(() => window.__darkAtBody)) === dark, 'dark class at first body differs');
    const background = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
    expect(background === canvas, `canvas ${background}, expected ${canvas}`);
  });
}

test('shell document: a browser tab whose bundles cannot run keeps the loading line', async ({ newPage, origin }) => {
  const page = await newPage();
  await page.route('**/assets/*.js', (route) => route.abort());
  await page.goto(`${origin}/`);
  const line = page.getByRole('status');
  expect((await line.textContent()) === 'Connecting to Quillory…', 'loading line text');
});

test('browser tab without a desktop session shows the connecting line', async ({ newPage, origin }) => {
  const page = await newPage();
  await page.goto(`${origin}/`);
  await page.waitForFunction(() => document.querySelector('#root [role="status"]')?.textContent === 'Connecting to Quillory…');
  expect((await page.evaluate(() => document.documentElement.hasAttribute('data-quillory-vnext'))) === false, 'base token set');
});

// ---- Style sheets: which token values apply, decided on the root element ----

const tokenCases = [
  // root class, root attributes, token, expected computed value
  ['', {}, '--ql-canvas', '0 0% 96.078%'],
  ['dark', { 'data-quillory-vnext': '' }, '--ql-canvas', '0 0% 7.843%'],
  ['dark', {}, '--ql-accent', '223.636 94.286% 65.686%'],
  ['dark', {}, '--ql-focus', '#5582fa'],
  ['', {}, '--ql-accent', '224.4 93.8% 55.7%'],
  ['dark', { 'data-quillory-vnext': '' }, '--ql-accent', '224.4 93.8% 55.7%'],
  ['', {}, '--ql-text-off', ''],
  ['', { 'data-quillory-vnext': '' }, '--ql-text-off', '0 0% 68.235%'],
  ['', { 'data-quillory-vnext': '' }, '--ql-brand-blue', ''],
  ['', { 'data-quillory-vnext': '' }, '--ql-radius-card', '8px'],
  ['', { 'data-quillory-windows-titlebar': '' }, '--ql-titlebar-inset-right', '138px'],
];
test('style sheets: token values follow the root class and attributes', async ({ newPage, origin }) => {
  const page = await newPage();
  await page.route('**/assets/*.js', (route) => route.abort());
  await page.goto(`${origin}/`);
  const failures = await page.evaluate((cases) => {
    const root = document.documentElement;
    const wrong = [];
    for (const [className, attributes, token, expected] of cases) {
      root.className = className;
      for (const name of [...root.getAttributeNames()]) if (name.startsWith('data-quillory-') && name !== 'data-quillory-theme-default') root.removeAttribute(name);
      for (const [name, value] of Object.entries(attributes)) root.setAttribute(name, value);
      const value = getComputedStyle(root).getPropertyValue(token).trim();
      if (value !== expected) wrong.push(`${className}/${Object.keys(attributes)} ${token}=${value}`);
    }
    return wrong;
  }, tokenCases);
  expect(failures.length === 0, failures.join('; '));
});

test('style sheets: editor radius and reduced-motion toasts', async ({ newPage, origin }) => {
  const page = await newPage();
  await page.route('**/assets/*.js', (route) => route.abort());
  await page.emulateMedia({ reducedMotion: 'reduce' });
  await page.goto(`${origin}/`);
  const facts = await page.evaluate(() => {
    const root = document.documentElement;
    root.setAttribute('data-quillory-vnext', '');
    const toast = document.createElement('div');
    toast.setAttribute('data-ql-toast', '');
    toast.setAttribute('data-variant', 'warning');
    document.body.append(toast);
    const animation = getComputedStyle(toast).animationName;
    const ring = getComputedStyle(toast).boxShadow;
    root.setAttribute('data-ql-host', 'godot');
    root.setAttribute('data-ql-host-radius', '');
    root.style.setProperty('--ql-godot-radius', '8px');
    const box = document.createElement('div');
    box.className = 'rounded-ql-md';
    document.body.append(box);
    return { radius: getComputedStyle(box).borderTopLeftRadius, animation, ring };
  });
  expect(facts.radius === '12px', `medium radius ${facts.radius}`);
  expect(facts.animation === 'none', `toast animation ${facts.animation}`);
  expect(facts.ring.includes('inset'), `warning ring ${facts.ring}`);
});

// ---- The main window over a stand-in of the native side ----

const chromes = [
  // user agent, chrome kind, caption buttons
  [WINDOWS_UA, 'windows', 3],
  [LINUX_UA, 'none', 0],
];
for (const [userAgent, chrome, buttons] of chromes) {
  test(`main window shell with ${chrome} chrome`, async ({ newPage, origin }) => {
    const page = await newPage({ userAgent });
    await page.addInitScript(fakeNativeScript(origin, { answers: { browser_host: { ok: { browser: false } }, app_snapshot: { ok: EMPTY_SNAPSHOT } } }));
    // The window opens on the start page by name, not on "/".
    await page.goto(`${origin}/index.html`);
    await page.waitForSelector('[data-screen="first-conversation"]');
    const facts = await page.evaluate(() => ({
      vnext: document.documentElement.hasAttribute('data-quillory-vnext'),
      windowsBar: document.documentElement.hasAttribute('data-quillory-windows-titlebar'),
      chrome: document.querySelector('header[data-window-chrome]')?.getAttribute('data-window-chrome'),
      buttons: document.querySelectorAll('[data-testid^="desktop-local-window-"]').length,
      vvh: document.documentElement.style.getPropertyValue('--vvh'),
      rail: document.querySelector('nav[aria-label="Quillory"]') !== null,
      canvas: getComputedStyle(document.body).backgroundColor,
    }));
    expect(facts.vnext, 'app token set on the root');
    expect(facts.chrome === chrome, `chrome ${facts.chrome}`);
    expect(facts.windowsBar === (chrome === 'windows'), 'windows title-bar attribute');
    expect(facts.buttons === buttons, `caption buttons ${facts.buttons}`);
    expect(/^\d+px$/.test(facts.vvh), `--vvh ${facts.vvh}`);
    expect(facts.rail, 'navigation rail');
    expect(facts.canvas === 'rgb(20, 20, 20)', `canvas ${facts.canvas}`);
  });
}

test('a refused window action shows a failure toast', async ({ newPage, origin }) => {
  const page = await newPage({ userAgent: WINDOWS_UA });
  await page.addInitScript(
    fakeNativeScript(origin, {
      answers: { browser_host: { ok: { browser: false } }, app_snapshot: { ok: EMPTY_SNAPSHOT } },
      refuse: ['plugin:window|minimize'],
    }),
  );
  await page.goto(`${origin}/`);
  await page.getByTestId('desktop-local-window-minimize').click();
  const toast = page.locator('[data-ql-toast]').first();
  await toast.waitFor();
  expect((await toast.getAttribute('data-variant')) === 'error', 'error toast');
  expect((await toast.textContent()).includes('Minimize'), 'toast names the action');
  const calls = await page.evaluate(() => window.__qlNativeCalls.map((call) => call.cmd));
  expect(calls.includes('plugin:window|minimize'), 'the operation reached the native side');
});

test('a refused first snapshot shows a failure toast over the placeholder', async ({ newPage, origin }) => {
  const page = await newPage();
  await page.addInitScript(
    fakeNativeScript(origin, { answers: { browser_host: { ok: { browser: false } } }, refuse: ['app_snapshot'] }),
  );
  await page.goto(`${origin}/`);
  await page.locator('[data-ql-toast]').first().waitFor();
  expect((await page.locator('[data-cold-start]').count()) === 1, 'placeholder stays');
});

// ---- Runner ----

async function main() {
  if (!existsSync(join(dist, 'index.html'))) {
    execFileSync('npx', ['vite', 'build', '--logLevel', 'error'], { cwd: appRoot, stdio: 'inherit' });
  }
  const server = await serveFolder(dist);
  const profile = mkdtempSync(join(tmpdir(), 'quillory-e2e-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run'],
  });
  let passed = 0;
  let failed = 0;
  const started = Date.now();
  try {
    for (const { name, run } of tests) {
      const pages = [];
      const newPage = async ({ colorScheme = 'light', userAgent } = {}) => {
        const page = await context.newPage();
        pages.push(page);
        page.setDefaultTimeout(5_000);
        await page.emulateMedia({ colorScheme });
        if (userAgent) {
          const session = await context.newCDPSession(page);
          await session.send('Emulation.setUserAgentOverride', { userAgent });
        }
        return page;
      };
      try {
        await run({ newPage, origin: server.origin });
        passed += 1;
        console.log(` ✓ e2e > ${name}`);
      } catch (error) {
        failed += 1;
        console.log(` × e2e > ${name}\n   ${String(error?.message ?? error).split('\n')[0]}`);
      } finally {
        // The profile outlives a test: its pages leave no stored preference to the next one.
        await pages[0]?.evaluate(() => localStorage.clear()).catch(() => undefined);
        for (const page of pages) await page.close().catch(() => undefined);
      }
    }
  } finally {
    await context.close();
    await server.close();
    rmSync(profile, { recursive: true, force: true });
  }
  const total = passed + failed;
  console.log('');
  console.log(failed > 0 ? ` Tests  ${failed} failed | ${passed} passed (${total})` : ` Tests  ${passed} passed (${total})`);
  console.log(`   Duration  ${Date.now() - started}ms`);
  process.exitCode = failed > 0 ? 1 : 0;
}

main().catch((error) => {
  console.error(error);
  console.log(' Tests  1 failed (1)');
  process.exitCode = 1;
});
