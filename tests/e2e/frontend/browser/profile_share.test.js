// The profile share images in headless Chromium on the back-end road: app_test_server (the program's start-up
// over the simulated device, the real page API) reads the full test export from the device, the page builds its
// model, and GameProfileShare captures each page through an SVG foreignObject onto a canvas. The export runs
// through the real `export_share_images` with scripted folder dialogs. Every saved PNG is copied to the test
// output as share-NN-<key>.png.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const test = require('node:test');
const assert = require('node:assert/strict');
const { launchChromium } = require('../support/test_access.js');
const { outputDir, CHROMIUM_ARGS } = require('../support/browser.js');
const { startAppServer } = require('../support/app_server.js');
const { makeExport } = require('../support/export_fixture.js');
const { loadPageScript } = require('../support/load_app.js');
const { pngHeader } = require('../support/png_header.js');

const FULL_EXPORT = JSON.stringify(makeExport('full'));
// Bytes that are no gzip member: the save the decoder cannot read, so the profile comes from the tool export.
const ENCRYPTED_SAVE = Buffer.from('not a gzip member: the game encrypted this save');

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-share-'));
const target = path.join(work, 'chosen');
fs.mkdirSync(target);
const dialogs = path.join(work, 'dialogs.json');
// Answers in the order the folder dialog is shown: two exports, then a dismissed dialog.
fs.writeFileSync(dialogs, JSON.stringify([{ path: target }, { path: target }, 'dismiss']));
fs.writeFileSync(path.join(work, 'playerInfo.dat'), ENCRYPTED_SAVE);
fs.writeFileSync(path.join(work, 'tool_export.json'), FULL_EXPORT);
const RULES = [
  { argv: ['**', 'pull', '*playerInfo.dat', '*'], write_file: { arg: -1, file: path.join(work, 'playerInfo.dat') } },
  { argv: ['**', 'pull', '*tool_export.json', '*'], write_file: { arg: -1, file: path.join(work, 'tool_export.json') } },
];
const today = () => {
  const now = new Date();
  return now.getFullYear() + '-' + String(now.getMonth() + 1).padStart(2, '0') + '-' + String(now.getDate()).padStart(2, '0');
};

const expected = (() => {
  const sdk = loadPageScript('/vendor/towersdk.js').TowerSDK;
  const data = loadPageScript('/profile-data.js', { module: { exports: {} } }).GameProfileData;
  const json = JSON.parse(FULL_EXPORT);
  const model = data.build(sdk, sdk.decodeInflatedSave(new TextEncoder().encode(FULL_EXPORT)), json, { exportedAt: json.ExportedAt, now: Date.now() });
  return {
    rings: model.overview.rings.length,
    tierRows: model.tiers.rows.filter((row) => row.unlocked && row.wave > 0).length,
    cards: model.cards.cards.filter((card) => card.known !== false && !/^Card #/.test(card.name)).length,
  };
})();

let server;
let browser;
let page;
const record = { pageErrors: [], console: [] };
test.before(async () => {
  server = await startAppServer({ rules: RULES, settings: { 'onboarding.completed': true }, env: { CORVANE_TEST_DIALOGS: dialogs, TZ: 'UTC' } });
  browser = await launchChromium(CHROMIUM_ARGS);
  const context = await browser.newContext({ viewport: { width: 1400, height: 1000 }, timezoneId: 'UTC' });
  page = await context.newPage();
  page.setDefaultTimeout(120000);
  page.on('pageerror', (error) => record.pageErrors.push(error.message));
  page.on('console', (message) => record.console.push(message.type() + ' ' + message.text()));
  await page.addInitScript({ content: server.initScript });
  await page.goto(server.origin + '/index.html');
  await page.waitForFunction(() => typeof settingsLoaded !== 'undefined' && settingsLoaded);
  for (let attempt = 0; ; attempt += 1) {
    const status = await page.evaluate(() => window.corvaneShell.invoke('get_game_profile', {}));
    if (!status.refreshing && status.profile) break;
    if (attempt > 1200) throw new Error('the game profile never settled: ' + JSON.stringify(status.error));
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  await page.evaluate(() => setRoute('profile'));
  await page.waitForSelector('.gp-view');
  await page.waitForSelector('#gp-share-export');
});
test.after(async () => {
  if (browser) await browser.close();
  if (server) await server.close();
  fs.rmSync(work, { recursive: true, force: true });
});

// Captures every page of the current model in an offscreen host; each result with its counts as drawn.
const captureAll = () =>
  page.evaluate(async () => {
    await loadScriptOnce('/profile-share.js');
    const share = window.GameProfileShare;
    const host = document.createElement('div');
    host.className = 'gp-share-host';
    document.body.appendChild(host);
    const css = share.documentCss(document);
    const out = [];
    try {
      for (const item of share.pages(app.profile.model, gameProfileEnv())) {
        host.innerHTML = item.html;
        const node = host.firstElementChild;
        const data = await share.capture(node, { scale: 2, css });
        out.push({
          key: item.key,
          file: item.file,
          width: Math.ceil(node.scrollWidth),
          height: Math.ceil(node.scrollHeight),
          data,
          rings: node.querySelectorAll('.sx-ring').length,
          tierRows: node.querySelectorAll('.sx-table tbody tr').length,
          cards: node.querySelectorAll('.sx-card').length,
        });
      }
    } finally {
      host.remove();
    }
    return out;
  });

// Clicks "Export images" and returns the notes shown, in order, once the export has finished.
async function exportImages(before) {
  await page.evaluate(() => {
    window.__notes = [];
    const slot = document.getElementById('gp-share-slot');
    const note = () => {
      const element = slot.querySelector('.gp-share-note');
      const text = element ? element.textContent : null;
      if (text !== null && window.__notes[window.__notes.length - 1] !== text) window.__notes.push(text);
    };
    window.__observer = new MutationObserver(note);
    window.__observer.observe(slot, { childList: true, subtree: true, characterData: true });
  });
  if (before) await before();
  await page.click('#gp-share-export');
  await page.waitForFunction(() => window.__notes.length > 0 && !app.profile.shareBusy);
  return page.evaluate(() => {
    window.__observer.disconnect();
    return window.__notes;
  });
}

test('each page captures to a PNG 2160 wide and twice its height, drawn from the model', async () => {
  const pages = await captureAll();
  assert.equal(pages.length, 15);
  for (const item of pages) {
    assert.match(item.data, /^data:image\/png;base64,/, item.key);
    const header = pngHeader(item.data);
    assert.deepEqual([header.width, header.height], [2160, item.height * 2], item.key);
    assert.equal(item.width, 1080, item.key);
  }
  const byKey = Object.fromEntries(pages.map((item) => [item.key, item]));
  assert.equal(byKey.profile.rings, expected.rings);
  assert.equal(byKey.tiers.tierRows, expected.tierRows);
  assert.equal(byKey.cards.cards, expected.cards);
  assert.deepEqual(record.pageErrors, []);
});

test('art is inlined as data URLs; an image whose fetch fails is left out and the page still captures', async () => {
  const png = await page.evaluate(() => {
    const canvas = document.createElement('canvas');
    canvas.width = 8;
    canvas.height = 8;
    canvas.getContext('2d').fillRect(0, 0, 8, 8);
    return canvas.toDataURL('image/png');
  });
  const requests = [];
  await page.route('**/game-art/**', (route) => {
    const url = new URL(route.request().url());
    requests.push(url.pathname);
    if (url.pathname === '/game-art/ui/coin.png') {
      return route.fulfill({ status: 200, contentType: 'image/png', body: Buffer.from(png.split(',')[1], 'base64') });
    }
    if (url.pathname === '/game-art/ui/tier.png') return route.fulfill({ status: 200, contentType: 'text/html', body: '<p>no image</p>' });
    return route.fulfill({ status: 404, body: 'missing' });
  });
  try {
    const drawn = await page.evaluate(async () => {
      window.GameArtFiles = { ui: { coin: 'ui/coin.png', tier: 'ui/tier.png' }, league: { gold: 'leagues/gold.png' } };
      const fetch = window.fetch;
      const fetched = [];
      window.fetch = (...args) => {
        fetched.push(String(args[0]));
        return fetch(...args);
      };
      try {
        const share = window.GameProfileShare;
        const host = document.createElement('div');
        host.className = 'gp-share-host';
        document.body.appendChild(host);
        host.innerHTML = share.pages(app.profile.model, gameProfileEnv())[0].html;
        const node = host.firstElementChild;
        const before = Array.from(node.querySelectorAll('img'), (img) => img.getAttribute('src'));
        const data = await share.capture(node, { css: '' });
        const after = Array.from(node.querySelectorAll('img'), (img) => img.getAttribute('src').slice(0, 22));
        host.remove();
        return { before, after, data, fetched };
      } finally {
        window.fetch = fetch;
        delete window.GameArtFiles;
      }
    });
    assert.deepEqual(drawn.before, ['/game-art/ui/tier.png', '/game-art/ui/tier.png', '/game-art/leagues/gold.png', '/game-art/ui/coin.png']);
    assert.deepEqual(drawn.after, ['data:image/png;base64,']);
    assert.deepEqual(drawn.fetched.sort(), ['/game-art/leagues/gold.png', '/game-art/ui/coin.png', '/game-art/ui/tier.png'], 'each source is fetched once');
    assert.ok(requests.length >= 3);
    assert.equal(pngHeader(drawn.data).width, 2160);
  } finally {
    await page.unroute('**/game-art/**');
  }
});

test('the second drawing is kept, and the style text cannot close its element', async () => {
  const result = await page.evaluate(async () => {
    const toDataURL = HTMLCanvasElement.prototype.toDataURL;
    const OriginalImage = window.Image;
    let drawings = 0;
    const sources = [];
    HTMLCanvasElement.prototype.toDataURL = function (...args) {
      drawings += 1;
      return toDataURL.apply(this, args) + '#' + drawings;
    };
    window.Image = class extends OriginalImage {
      set src(value) {
        sources.push(value);
        super.src = value;
      }
      get src() {
        return super.src;
      }
    };
    try {
      const node = document.createElement('div');
      node.style.width = '40px';
      node.style.height = '20px';
      node.textContent = 'x';
      document.body.appendChild(node);
      const data = await window.GameProfileShare.capture(node, { scale: 1, css: 'div::after{content:"</style><i>"}' });
      node.remove();
      const svg = decodeURIComponent(sources[0].slice(sources[0].indexOf(',') + 1));
      const parsed = new DOMParser().parseFromString(svg, 'image/svg+xml');
      return {
        suffix: data.slice(-2),
        drawings,
        same: sources.length === 2 && sources[0] === sources[1],
        style: parsed.querySelector('style').textContent,
        doc: parsed.querySelector('foreignObject > div').getAttribute('class'),
        size: [parsed.documentElement.getAttribute('width'), parsed.documentElement.getAttribute('height')],
      };
    } finally {
      HTMLCanvasElement.prototype.toDataURL = toDataURL;
      window.Image = OriginalImage;
    }
  });
  assert.deepEqual(result, { suffix: '#2', drawings: 2, same: true, style: 'div::after{content:"<\\/style><i>"}', doc: 'gp-share-doc', size: ['40', '20'] });
});

test('a canvas that refuses to be read ends in a message, the host removed and the button enabled', async () => {
  const notes = await exportImages(() =>
    page.evaluate(() => {
      window.__toDataURL = HTMLCanvasElement.prototype.toDataURL;
      HTMLCanvasElement.prototype.toDataURL = () => {
        throw new DOMException('The canvas has been tainted by cross-origin data.', 'SecurityError');
      };
    })
  );
  await page.evaluate(() => {
    HTMLCanvasElement.prototype.toDataURL = window.__toDataURL;
  });
  assert.deepEqual(notes, ['Rendering images…', 'Couldn’t export images: The canvas has been tainted by cross-origin data.']);
  assert.equal(await page.locator('.gp-share-host').count(), 0);
  assert.equal(await page.locator('#gp-share-export').isEnabled(), true);
  assert.equal(await page.locator('#gp-share-export').textContent(), 'Export images');
});

test('a bad image name is refused by the back-end before any dialog', async () => {
  const notes = await exportImages(() =>
    page.evaluate(() => {
      const post = window.transport.post;
      window.__post = post;
      window.transport.post = (route, body) => post(route, { images: body.images.map((image, i) => (i === 0 ? { name: '../01-x.png', data: image.data } : image)) });
    })
  );
  await page.evaluate(() => {
    window.transport.post = window.__post;
  });
  assert.deepEqual(notes, ['Rendering images…', 'Choose a folder…', 'Couldn’t export images: Invalid profile image name: "../01-x.png"']);
  assert.deepEqual(fs.readdirSync(target), []);
});

test('the export through export_share_images: a dated folder of 15 PNGs, then -2, then a dismissed dialog', async (t) => {
  const folder = 'corvane-stats-' + today();
  const first = await exportImages();
  assert.deepEqual(first, ['Rendering images…', 'Choose a folder…', 'Saved 15 images to ' + folder]);
  const names = fs.readdirSync(path.join(target, folder)).sort();
  const keys = ['profile', 'tiers', 'tournaments', 'cards', 'loadout', 'modules', 'uws', 'relics', 'workshop', 'labs', 'guardian', 'bots', 'perks', 'year', 'lifetime'];
  assert.deepEqual(names, keys.map((key, i) => String(i + 1).padStart(2, '0') + '-' + key + '.png'));
  const sizes = [];
  for (const name of names) {
    const bytes = fs.readFileSync(path.join(target, folder, name));
    const header = pngHeader(bytes);
    assert.equal(header.width, 2160, name);
    sizes.push(name + ' ' + header.width + '×' + header.height + ' ' + bytes.length + ' B');
    fs.copyFileSync(path.join(target, folder, name), path.join(outputDir(), 'share-' + name));
  }
  t.diagnostic('PNG sizes on the full export: ' + sizes.join('; '));

  const second = await exportImages();
  assert.deepEqual(second, ['Rendering images…', 'Choose a folder…', 'Saved 15 images to ' + folder + '-2']);
  assert.equal(fs.readdirSync(path.join(target, folder + '-2')).length, 15);

  const dismissed = await exportImages();
  assert.deepEqual(dismissed, ['Rendering images…', 'Choose a folder…', '']);
  assert.deepEqual(fs.readdirSync(target).sort(), [folder, folder + '-2']);
  const journal = fs.readFileSync(dialogs + '.journal', 'utf8').split('\n').filter(Boolean).map((line) => JSON.parse(line));
  assert.deepEqual(journal.map((line) => [line.kind, line.title]), Array(3).fill(['pick_folder', 'Choose where to save your profile images']));
  assert.equal(await page.locator('.gp-share-host').count(), 0);
  assert.deepEqual(record.pageErrors, []);
  await page.screenshot({ path: path.join(outputDir(), 'share-header.png') });
});
