// Renders the brand images of the public folder (brand mark, lockups, page icon) from one SVG
// drawing, with the same Chromium the browser checks use. Run by hand after changing the mark:
//   node tools/brand-assets.mjs
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const appRoot = join(dirname(fileURLToPath(import.meta.url)), '..');
const out = join(appRoot, 'public-desktop');
const figtree = readFileSync(join(appRoot, 'node_modules/@fontsource-variable/figtree/files/figtree-latin-wght-normal.woff2')).toString('base64');

// A round blue mark with a white quill stroke.
const MARK = `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 128 128">
  <circle cx="64" cy="64" r="64" fill="#3A6FF8"/>
  <path d="M92 30c-22 4-40 20-48 44l-6 20 6-3c3-10 8-19 14-26-3 8-5 15-6 22 18-6 30-22 40-57z" fill="#fff"/>
  <path d="M36 98l10-16" stroke="#fff" stroke-width="5" stroke-linecap="round"/>
</svg>`;

function page(body, width, height) {
  return `<!doctype html><html><head><style>
@font-face{font-family:Figtree;font-weight:300 900;src:url(data:font/woff2;base64,${figtree}) format('woff2')}
html,body{margin:0;background:transparent}
#art{width:${width}px;height:${height}px;display:flex;align-items:center;justify-content:center}
</style></head><body><div id="art">${body}</div></body></html>`;
}

function lockup(textColor) {
  return page(
    `<div style="display:flex;align-items:center;gap:40px">
       <div style="width:200px;height:200px">${MARK}</div>
       <span style="font:600 132px/1 Figtree;letter-spacing:-3px;color:${textColor}">Quillory</span>
     </div>`,
    787,
    300,
  );
}

/** An icon file holding PNG images (each entry: size and PNG bytes). */
function icoOf(images) {
  const header = Buffer.alloc(6);
  header.writeUInt16LE(0, 0);
  header.writeUInt16LE(1, 2);
  header.writeUInt16LE(images.length, 4);
  let offset = 6 + 16 * images.length;
  const entries = images.map(({ size, png }) => {
    const entry = Buffer.alloc(16);
    entry.writeUInt8(size >= 256 ? 0 : size, 0);
    entry.writeUInt8(size >= 256 ? 0 : size, 1);
    entry.writeUInt16LE(1, 4);
    entry.writeUInt16LE(32, 6);
    entry.writeUInt32LE(png.length, 8);
    entry.writeUInt32LE(offset, 12);
    offset += png.length;
    return entry;
  });
  return Buffer.concat([header, ...entries, ...images.map((image) => image.png)]);
}

const browser = await chromium.launch({ executablePath: process.env.QUILLORY_CHROMIUM ?? '/usr/bin/chromium', args: ['--no-sandbox', '--disable-gpu'] });
const tab = await browser.newPage();
async function render(html, width, height) {
  await tab.setViewportSize({ width, height });
  await tab.setContent(html);
  await tab.evaluate(() => document.fonts.ready);
  return tab.locator('#art').screenshot({ omitBackground: true });
}

mkdirSync(join(out, 'logo'), { recursive: true });
const mark = (size) => render(page(`<div style="width:${size}px;height:${size}px">${MARK}</div>`, size, size), size, size);
writeFileSync(join(out, 'logo/quillory-brandmark.png'), await mark(128));
writeFileSync(join(out, 'logo/quillory-brandmark-80.png'), await mark(80));
writeFileSync(join(out, 'logo/quillory-lockup-on-light.png'), await render(lockup('#141414'), 787, 300));
writeFileSync(join(out, 'logo/quillory-lockup-on-dark.png'), await render(lockup('#ffffff'), 787, 300));
const icons = [];
for (const size of [16, 32, 48]) icons.push({ size, png: await mark(size) });
writeFileSync(join(out, 'favicon.ico'), icoOf(icons));
await browser.close();
