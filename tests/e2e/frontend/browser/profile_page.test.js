// The Game Profile page in headless Chromium. On the shell road (the program's own table, the stand-in page
// API): one state per status the back-end replies and per banner, the poll and refresh ordering, the tab's
// session key, the art table and the drawings. On the back-end road (app_test_server: the program's start-up
// over the simulated device, the real page API): the profile commands read a save and the game's tool export
// from the device and the page draws them. A screenshot of every state is kept as profile-<state>.png.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const zlib = require('node:zlib');
const test = require('node:test');
const assert = require('node:assert/strict');
const { launchBrowser, openPage, outputDir } = require('../support/browser.js');
const { deviceFiles, ENCRYPTED_SAVE, onBackend, settledStatus, modelFor } = require('../support/backend_road.js');
const { makeExport } = require('../support/export_fixture.js');
const { statusReply, saveProfile, toolProfile, toolExportReply, TOOL_EXPORT_NOTICE } = require('../support/profile_replies.js');

const SOURCE_DIR = process.env.CORVANE_SOURCE_DIR || path.join(__dirname, '../../../..');
const FULL_EXPORT = JSON.stringify(makeExport('full'));

let session;
test.before(async () => {
  session = await launchBrowser({ road: 'shell' });
});
test.after(async () => {
  if (session) await session.close();
});

const shot = (page, state) => page.screenshot({ path: path.join(outputDir(), 'profile-' + state + '.png') });

// Opens the page on the profile route and waits until the first status reply (and a model build it started)
// has been drawn.
async function openProfile(replies, options) {
  const opened = await openPage(session, Object.assign({ stub: { replies } }, options));
  const page = opened.page;
  await page.waitForFunction(() => typeof settingsLoaded !== 'undefined' && settingsLoaded);
  await page.evaluate(() => setRoute('profile'));
  await page.waitForFunction(() => gameProfileSnapshot !== null && !gameProfileFetching && !app.profile.modelLoading);
  return opened;
}

function readState(page) {
  return page.evaluate(() => {
    const status = document.getElementById('profile-status');
    const button = document.getElementById('profile-refresh');
    const account = document.querySelector('#profile-account .card-title');
    const hero = document.querySelector('#gp-body .gp-hero-name');
    return {
      status: status.textContent,
      statusClass: status.className,
      heading: hero ? hero.textContent : account ? account.textContent : null,
      refresh: button.textContent.trim(),
      refreshDisabled: button.disabled,
      banners: Array.from(document.querySelectorAll('#gp-banners .gp-banner')).map((banner) => ({
        tone: banner.className.replace('gp-banner', '').trim(),
        role: banner.getAttribute('role'),
        text: banner.querySelector('p').textContent,
        buttons: Array.from(banner.querySelectorAll('.gp-banner-actions button')).map((b) => b.textContent),
      })),
    };
  });
}

const B1 = { tone: 'gp-banner-err', role: 'alert', text: /^Couldn’t refresh your save\. You’re looking at the last snapshot from .+\.$/, buttons: ['Try again'] };
const B2 = { tone: 'gp-banner-warn', role: 'status', text: /^This profile can’t update until the game writes its tool export\. You’re looking at the snapshot from .+\.$/, buttons: [] };
const B3 = { tone: 'gp-banner-warn', role: 'status', text: /^Snapshot · 2 hours old\. Lab timers on this snapshot are paused\. They count from .+, so some labs may already have finished in the game\.$/, buttons: ['Refresh save'] };
const B4 = { tone: '', role: 'status', text: /^Turn on the game’s tool export for the full profile\. Battle history/, buttons: [] };
const B5 = { tone: 'gp-banner-err', role: 'alert', text: /^Couldn’t build the full profile from the game export\. Showing the basic view instead\.$/, buttons: ['Try again'] };
const B7 = { tone: 'gp-banner-warn', role: 'status', text: /^Your game is newer than Corvane’s reference data\. \d+ items aren’t in Corvane’s reference data 1\.0 yet\. They stay visible/, buttons: ['Check for update'] };
const B8 = { tone: '', role: 'status', text: /^Save notes · 1 note from reading this save\.$/, buttons: [] };

function assertBanners(actual, expected, state) {
  assert.equal(actual.length, expected.length, state + ': ' + JSON.stringify(actual));
  expected.forEach((banner, index) => {
    const seen = actual[index];
    assert.equal(seen.tone, banner.tone, state);
    assert.equal(seen.role, banner.role, state);
    assert.match(seen.text, banner.text, state);
    assert.deepEqual(seen.buttons, banner.buttons, state);
  });
}

test('one state per status reply and per banner', async () => {
  const exportOf = (text) => ({ get_game_tool_export: { value: toolExportReply(text) } });
  const rows = [
    ['empty', statusReply({ status: 'empty' }), {}, ['Read a game save to view your profile.', 'profile-status', 'No game profile yet', 'Refresh save', false], []],
    ['refreshing', statusReply({ status: 'refreshing', refreshing: true }), {}, ['Refreshing saved game…', 'profile-status', 'Reading your game save…', 'Refreshing…', true], []],
    [
      'refreshing-profile',
      statusReply({ status: 'refreshing', refreshing: true, profile: saveProfile(), age_seconds: 30, stale: false }),
      {},
      ['Refreshing saved game…', 'profile-status', 'Save Player', 'Refreshing…', true],
      [B4],
    ],
    [
      'needs-export',
      statusReply({ status: 'error', error: TOOL_EXPORT_NOTICE, needs_tool_export: true }),
      {},
      ['Waiting for the game’s tool export.', 'profile-status', 'Turn on the game’s tool export', 'Refresh save', false],
      [],
    ],
    [
      'error',
      statusReply({ status: 'error', error: 'adb: device offline' }),
      {},
      ['Couldn’t refresh your save. Check your connection and try again. Details are below.', 'profile-status profile-error', 'Your save is unavailable', 'Refresh save', false],
      [],
    ],
    [
      'error-profile',
      statusReply({ status: 'error', error: 'adb: device offline', profile: saveProfile(), age_seconds: 700 }),
      {},
      ['Couldn’t refresh your save. Showing the last valid snapshot.', 'profile-status profile-error', 'Save Player', 'Refresh save', false],
      [B1, B4],
    ],
    [
      'needs-export-profile',
      statusReply({ status: 'error', error: TOOL_EXPORT_NOTICE, needs_tool_export: true, profile: saveProfile(), age_seconds: 700 }),
      {},
      ['Couldn’t refresh your save. Showing the last valid snapshot.', 'profile-status profile-error', 'Save Player', 'Refresh save', false],
      [B2],
    ],
    ['ready-save', statusReply({ status: 'ready', profile: saveProfile(), age_seconds: 90, stale: false }), {}, ['Updated 1 min ago', 'profile-status gp-fresh-ok', 'Save Player', 'Refresh save', false], [B4]],
    [
      'ready-stale-save',
      statusReply({ status: 'ready', profile: saveProfile(), age_seconds: 7200, stale: true }),
      {},
      ['Updated 2 hours ago · Update needed', 'profile-status gp-fresh-stale', 'Save Player', 'Refresh save', false],
      [B4],
    ],
    ['view', statusReply({ status: 'ready', profile: toolProfile(), age_seconds: 30, stale: false }), exportOf(FULL_EXPORT), ['Updated just now', 'profile-status gp-fresh-ok', 'Dark Knight', 'Refresh save', false], []],
    [
      'view-stale',
      statusReply({ status: 'ready', profile: toolProfile(), age_seconds: 7200, stale: true }),
      exportOf(FULL_EXPORT),
      ['Updated 2 hours ago · Update needed', 'profile-status gp-fresh-stale', 'Dark Knight', 'Refresh save', false],
      [B3],
    ],
    ['build-failed', statusReply({ status: 'ready', profile: toolProfile(), age_seconds: 30, stale: false }), exportOf('{"broken":'), ['Updated just now', 'profile-status gp-fresh-ok', 'Dark Knight', 'Refresh save', false], [B5]],
    [
      'unknowns',
      statusReply({ status: 'ready', profile: toolProfile(), age_seconds: 30, stale: false }),
      exportOf(JSON.stringify(makeExport('unknowns'))),
      ['Updated just now', 'profile-status gp-fresh-ok', 'Dark Knight', 'Refresh save', false],
      [B7],
    ],
    [
      'save-notes',
      statusReply({ status: 'ready', profile: toolProfile({ warnings: ['The save names a card Corvane does not know.'] }), age_seconds: 30, stale: false }),
      exportOf(FULL_EXPORT),
      ['Updated just now', 'profile-status gp-fresh-ok', 'Dark Knight', 'Refresh save', false],
      [B8],
    ],
  ];
  for (const [state, status, replies, [line, classes, heading, refresh, disabled], banners] of rows) {
    const opened = await openProfile(Object.assign({ get_game_profile: { value: status } }, replies));
    try {
      const seen = await readState(opened.page);
      assert.deepEqual([seen.status, seen.statusClass, seen.heading, seen.refresh, seen.refreshDisabled], [line, classes, heading, refresh, disabled], state);
      assertBanners(seen.banners, banners, state);
      const text = await opened.page.evaluate(() => document.body.innerText);
      assert.doesNotMatch(text, /TheTowerSDK/, state);
      assert.deepEqual(opened.record.pageErrors, [], state);
      await shot(opened.page, state);
    } finally {
      await opened.close();
    }
  }
});

test('the banners of a built model, the footer and the basic view of a failed build', async () => {
  const replies = { get_game_profile: { value: statusReply({ status: 'ready', profile: toolProfile(), age_seconds: 30, stale: false }) }, get_game_tool_export: { value: toolExportReply(FULL_EXPORT) } };
  const opened = await openProfile(replies);
  const page = opened.page;
  try {
    assert.equal(await page.locator('.gp-footer button').count(), 0, 'no link without an address');
    assert.equal(await page.locator('[data-action="open-url"]').count(), 0);
    assert.match(await page.locator('.gp-footer').textContent(), /^Names, max levels and values: Corvane’s reference data 1\.0$/);
    const banners = await page.evaluate(() => {
      app.profile.model = Object.assign({}, app.profile.model, { errors: [{ section: 'relics', message: 'bad relic' }, { section: 'lab_timers', message: 'bad timer' }], unknowns: [{ kind: 'card', id: 99, note: '' }] });
      gameProfileSignature = '';
      renderGameProfileSnapshot();
      return Array.from(document.querySelectorAll('#gp-banners .gp-banner')).map((banner) => [banner.className, banner.querySelector('p').textContent, banner.querySelector('.gp-banner-details p') ? banner.querySelector('.gp-banner-details p').textContent : '']);
    });
    assert.deepEqual(banners, [
      ['gp-banner gp-banner-err', 'Some sections couldn’t be read: Relics, Lab Timers. The rest of the profile is shown.', 'relics: bad relic\nlab_timers: bad timer'],
      [
        'gp-banner gp-banner-warn',
        'Your game is newer than Corvane’s reference data. 1 item isn’t in Corvane’s reference data 1.0 yet. They stay visible by their ID with raw values, and totals still include them. An app update will name them.',
        '',
      ],
    ]);
    await shot(page, 'section-errors');
  } finally {
    await opened.close();
  }
});

test('polls, clicks and a device change', async (t) => {
  await t.test('a Refresh click while a poll is in flight sends nothing more', async () => {
    const opened = await openPage(session, { stub: { replies: { get_game_profile: { hold: true } } } });
    const page = opened.page;
    try {
      await page.waitForFunction(() => settingsLoaded);
      await page.evaluate(() => setRoute('profile'));
      await page.waitForFunction(() => window.__stubPageApi.heldCount('get_game_profile') === 1);
      await page.click('#profile-refresh');
      const commands = await page.evaluate(() => window.__stubPageApi.commands().filter((name) => /game_profile/.test(name)));
      assert.deepEqual(commands, ['get_game_profile']);
      await page.evaluate((reply) => window.__stubPageApi.release('get_game_profile', reply), statusReply({ status: 'ready', profile: saveProfile(), age_seconds: 5, stale: false }));
      await page.waitForFunction(() => document.getElementById('profile-status').textContent === 'Updated just now');
      await page.click('#profile-refresh');
      await page.waitForFunction(() => window.__stubPageApi.commands().includes('refresh_game_profile'));
    } finally {
      await opened.close();
    }
  });
  await t.test('a reply held across a device change leaves the page empty', async () => {
    const opened = await openPage(session, { stub: { replies: { get_game_profile: { hold: true } } } });
    const page = opened.page;
    try {
      await page.waitForFunction(() => settingsLoaded);
      await page.evaluate(() => setRoute('profile'));
      await page.waitForFunction(() => window.__stubPageApi.heldCount('get_game_profile') === 1);
      await page.evaluate(() => invalidateGameProfile());
      await page.evaluate((reply) => window.__stubPageApi.release('get_game_profile', reply), statusReply({ status: 'ready', profile: saveProfile(), age_seconds: 5, stale: false }));
      await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 50)));
      const seen = await page.evaluate(() => [gameProfileSnapshot, document.getElementById('profile-status').textContent, document.querySelector('#profile-account .card-title').textContent]);
      assert.deepEqual(seen, [null, 'Read a game save to view your profile.', 'No game profile yet']);
      await shot(page, 'device-changed');
    } finally {
      await opened.close();
    }
  });
});

test('the chosen tab survives a reload; a stored tab the view does not offer draws the Overview', async () => {
  const replies = { get_game_profile: { value: statusReply({ status: 'ready', profile: toolProfile(), age_seconds: 30, stale: false }) }, get_game_tool_export: { value: toolExportReply(FULL_EXPORT) } };
  const opened = await openProfile(replies);
  const page = opened.page;
  const selectedTab = () => page.evaluate(() => [document.querySelector('.gp-tab[aria-selected="true"]') ? document.querySelector('.gp-tab[aria-selected="true"]').textContent : null, document.querySelector('.gp-view').dataset.tab]);
  const reopen = async () => {
    await page.reload();
    await page.waitForFunction(() => typeof app !== 'undefined' && app.profile.model && document.querySelector('.gp-view'));
  };
  try {
    await page.click('.gp-tab[data-v="battle"]');
    assert.deepEqual(await selectedTab(), ['Battle', 'battle']);
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute('data-v')), 'battle', 'focus returns to the new tab button');
    await reopen();
    assert.deepEqual(await selectedTab(), ['Battle', 'battle']);
    await page.evaluate(() => sessionStorage.setItem('corvane.profile.tab', 'foo'));
    await reopen();
    assert.deepEqual(await selectedTab(), ['Overview', 'overview']);
    await page.click('.gp-ring-card >> nth=0');
    assert.deepEqual(await page.evaluate(() => [app.profile.viewState.tab, app.profile.viewState.collView]), ['collections', 'cards']);
    await page.click('.gp-tab[data-v="overview"]');
    await page.click('.gp-collapse-head');
    assert.equal(await page.locator('.gp-collapse-body dt').first().textContent(), 'Source device');
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute('data-k')), 'saveOpen');
    assert.deepEqual(opened.record.pageErrors, []);
  } finally {
    await opened.close();
  }
});

// A 192 × 192 RGBA PNG: its signature, IHDR, one zlib IDAT of filter-0 rows and IEND.
function pngOf(width, height) {
  const table = Array.from({ length: 256 }, (v, n) => {
    let c = n;
    for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (bytes) => {
    let c = 0xffffffff;
    for (const byte of bytes) c = table[(c ^ byte) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const head = Buffer.alloc(4);
    head.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
    const tail = Buffer.alloc(4);
    tail.writeUInt32BE(crc(body));
    return Buffer.concat([head, body, tail]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 6, 0, 0, 0], 8);
  const rows = Buffer.alloc((width * 4 + 1) * height);
  for (let y = 0; y < height; y += 1) {
    for (let x = 0; x < width; x += 1) rows.set([79, 216, 255, 255], y * (width * 4 + 1) + 1 + x * 4);
  }
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', header), chunk('IDAT', zlib.deflateSync(rows)), chunk('IEND', Buffer.alloc(0))]);
}

test('game art and the drawings', async (t) => {
  const replies = { get_game_profile: { value: statusReply({ status: 'ready', profile: toolProfile(), age_seconds: 30, stale: false }) }, get_game_tool_export: { value: toolExportReply(FULL_EXPORT) } };
  const drawUw = (page) =>
    page.evaluate(async () => {
      const box = document.createElement('div');
      box.id = 'art-probe';
      box.innerHTML = GameIcons.get('uw', ' Black Hole ', 48);
      document.getElementById('gp-body').appendChild(box);
      const element = box.firstElementChild;
      if (element.tagName === 'IMG') await element.decode();
      const rect = element.getBoundingClientRect();
      return { tag: element.tagName.toLowerCase(), natural: element.naturalWidth || null, width: rect.width, height: rect.height };
    });
  await t.test('a served art table wins', async () => {
    const png = pngOf(192, 192);
    const table = "window.GameArtFiles = { uw: { 'black hole': 'uws/black-hole.png' }, perk: { '7': 'perks/7.png' }, module: { cannon: 'modules/cannon.png' } };";
    const opened = await openProfile(replies, {
      beforeLoad: async (page) => {
        await page.route('**/game-art/index.js', (route) => route.fulfill({ status: 200, contentType: 'text/javascript', body: table }));
        await page.route('**/game-art/uws/black-hole.png', (route) => route.fulfill({ status: 200, contentType: 'image/png', body: png }));
      },
    });
    try {
      assert.deepEqual(await drawUw(opened.page), { tag: 'img', natural: 192, width: 48, height: 48 });
      assert.equal(await opened.page.evaluate(() => GameIcons.has('module', 'Cannon')), true);
      assert.deepEqual(await opened.page.evaluate(() => window.__violations || []), []);
      await shot(opened.page, 'game-art');
    } finally {
      await opened.close();
    }
  });
  await t.test('without the table the drawings stand in, and each parses and draws its box', async () => {
    const context = vm.createContext({ module: { exports: {} } });
    vm.runInContext(fs.readFileSync(path.join(SOURCE_DIR, 'static/game-icons.js'), 'utf8'), context);
    const keys = JSON.parse(JSON.stringify(context.module.exports.drawingKeys()));
    const opened = await openProfile(replies);
    try {
      assert.deepEqual(await drawUw(opened.page), { tag: 'svg', natural: null, width: 48, height: 48 });
      const failures = await opened.page.evaluate((all) => {
        const problems = [];
        const host = document.createElement('div');
        document.getElementById('gp-body').appendChild(host);
        for (const [domain, names] of Object.entries(all)) {
          for (const name of names) {
            const markup = GameIcons.get(domain, name, 40);
            const parsed = new DOMParser().parseFromString(markup, 'image/svg+xml');
            if (parsed.getElementsByTagName('parsererror').length || parsed.documentElement.tagName !== 'svg') problems.push(domain + ' ' + name + ': does not parse');
            host.innerHTML = markup;
            const rect = host.firstElementChild.getBoundingClientRect();
            if (rect.width !== 40 || rect.height !== 40) problems.push(domain + ' ' + name + ': ' + rect.width + '×' + rect.height);
          }
        }
        host.innerHTML = Object.entries(all).map(([domain, names]) => names.map((name) => GameIcons.get(domain, name, 64, 'var(--neon)')).join('')).join('<br>');
        host.style.cssText = 'background:#11152a;padding:12px;color:#e7eaf5';
        host.scrollIntoView();
        return problems;
      }, keys);
      assert.deepEqual(failures, []);
      await opened.page.locator('#gp-body > div:last-child').screenshot({ path: path.join(outputDir(), 'profile-drawings.png') });
      assert.deepEqual(opened.record.pageErrors, []);
    } finally {
      await opened.close();
    }
  });
});

// ---- The back-end road ----------------------------------------------------------------------------------

test('the back-end road', async (t) => {
  await t.test('a tool export: the loading steps, then the Overview drawn from it', async () => {
    const files = deviceFiles(ENCRYPTED_SAVE, FULL_EXPORT);
    await onBackend(files, async (page, record, server) => {
      let releaseView;
      const viewHeld = new Promise((resolve) => (releaseView = resolve));
      await page.route('**/profile-view.js', async (route) => {
        await viewHeld;
        await route.fallback();
      });
      const started = Date.now();
      await page.goto(server.origin + '/index.html');
      await page.waitForFunction(() => typeof settingsLoaded !== 'undefined' && settingsLoaded);
      const status = await settledStatus(page);
      const firstRefreshMs = Date.now() - started;
      assert.equal(status.status, 'ready', JSON.stringify(status.error));
      assert.equal(status.profile.source, 'tool_export');
      await page.evaluate(() => setRoute('profile'));
      await page.waitForSelector('.gp-loading-state');
      await page.waitForFunction(() => /1\.0…$/.test(document.querySelector('.gp-steps li:last-child').textContent));
      assert.deepEqual(await page.locator('.gp-steps li').allTextContents(), ['Read the export from SIM123', 'Decoding modules and labs with Corvane’s reference data 1.0…']);
      await shot(page, 'backend-loading');
      releaseView();
      await page.waitForSelector('.gp-view[data-tab="overview"]');
      const { model, format, json } = modelFor(FULL_EXPORT);
      const drawn = await page.evaluate(() => ({
        bars: document.querySelectorAll('.gp-chart .gp-col').length,
        coins: Array.from(document.querySelectorAll('.gp-row')).find((row) => row.querySelector('.gp-row-name').textContent === 'Coins').querySelector('.gp-row-val').textContent,
        hero: document.querySelector('.gp-hero-name').textContent,
        rings: document.querySelectorAll('.gp-ring-card').length,
        labs: document.querySelectorAll('.gp-lab').length,
      }));
      assert.deepEqual(drawn, {
        bars: Math.min(30, model.battle.runs.length),
        coins: format.fmt(json.Coins),
        hero: json.UserName.trim(),
        rings: model.overview.rings.length,
        labs: model.labs.running.length,
      });
      // The round trip of one status poll over the real bridge.
      const poll = await page.evaluate(async () => {
        const times = [];
        for (let i = 0; i < 15; i += 1) {
          const start = performance.now();
          await window.transport.get('/api/game/profile');
          times.push(performance.now() - start);
        }
        return times.sort((a, b) => a - b)[7];
      });
      t.diagnostic('first refresh over the real start-up: ' + firstRefreshMs + ' ms; status poll round trip (median of 15): ' + poll.toFixed(2) + ' ms');
      assert.deepEqual(record.pageErrors, []);
      await shot(page, 'backend-overview');
    });
  });
  await t.test('no tool export on the device: the page asks for it', async () => {
    const files = deviceFiles(ENCRYPTED_SAVE, null);
    await onBackend(files, async (page, record, server) => {
      await page.goto(server.origin + '/index.html');
      await page.waitForFunction(() => typeof settingsLoaded !== 'undefined' && settingsLoaded);
      const status = await settledStatus(page);
      assert.equal(status.needs_tool_export, true, JSON.stringify(status));
      await page.evaluate(() => setRoute('profile'));
      await page.waitForFunction(() => document.getElementById('profile-status').textContent === 'Waiting for the game’s tool export.');
      assert.equal(await page.locator('#profile-account .card-title').textContent(), 'Turn on the game’s tool export');
      assert.equal(await page.locator('#profile-account .paths-setup-steps li').count(), 3);
      await shot(page, 'backend-needs-export');
    });
  });
  await t.test('a save the decoder reads: the basic view and its cards', async () => {
    const files = deviceFiles(fs.readFileSync(path.join(SOURCE_DIR, 'tests/fixtures/game_profile/saves/full.dat')), null);
    await onBackend(files, async (page, record, server) => {
      await page.goto(server.origin + '/index.html');
      await page.waitForFunction(() => typeof settingsLoaded !== 'undefined' && settingsLoaded);
      const status = await settledStatus(page);
      assert.equal(status.status, 'ready', JSON.stringify(status.error));
      await page.evaluate(() => setRoute('profile'));
      await page.waitForSelector('#profile-details table');
      const banners = await readState(page);
      assertBanners(banners.banners, [B4], 'save');
      await page.selectOption('#profile-filter', 'all');
      const cards = status.profile.cards.length;
      const table = await page.evaluate(() => ({ rows: document.querySelectorAll('#profile-details tbody tr').length, footer: document.querySelector('.profile-table-footer span').textContent }));
      assert.deepEqual(table, { rows: Math.min(100, cards), footer: cards > 100 ? '1–100 of ' + cards : cards + (cards === 1 ? ' entry' : ' entries') });
      await shot(page, 'backend-save');
    });
  });
  await t.test('names from a hostile export stay text; a new export shows after Refresh save', async () => {
    const hostile = JSON.stringify(makeExport('hostile'));
    const files = deviceFiles(ENCRYPTED_SAVE, hostile);
    await onBackend(files, async (page, record, server) => {
      await page.goto(server.origin + '/index.html');
      await page.waitForFunction(() => typeof settingsLoaded !== 'undefined' && settingsLoaded);
      await settledStatus(page);
      await page.evaluate(() => setRoute('profile'));
      await page.waitForSelector('.gp-view');
      const name = JSON.parse(hostile).UserName.trim();
      assert.equal(await page.locator('.gp-hero-name').textContent(), name);
      const built = await page.evaluate(() => ({ images: document.querySelectorAll('#gp-body img').length, bold: Array.from(document.querySelectorAll('#gp-body b')).filter((b) => b.textContent.includes('bold')).length }));
      assert.deepEqual(built, { images: 0, bold: 0 });
      await shot(page, 'backend-hostile');

      const renamed = makeExport('full');
      renamed.UserName = 'Second Export';
      files.setExport(JSON.stringify(renamed));
      assert.equal(await page.locator('.gp-hero-name').textContent(), name, 'the old view stays until the refresh');
      await page.click('#profile-refresh');
      await page.waitForFunction(() => document.querySelector('.gp-hero-name') && document.querySelector('.gp-hero-name').textContent === 'Second Export');
      assert.deepEqual(record.pageErrors, []);
      assert.deepEqual(await page.evaluate(() => window.__violations || []), []);
    });
  });
});
