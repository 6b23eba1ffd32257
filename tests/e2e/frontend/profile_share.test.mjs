// The share images: /profile-share.js's pages from models of the test exports and small hand-made ones (pure
// string work, no DOM), its blocks' rules, documentCss, and the Game Profile page's export steps in the app's
// modules (imported as they are, a fresh instance of them per page) with the share script, the loader and the
// transport replaced. Dates under TZ=UTC.
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
const require = createRequire(import.meta.url);
const __dirname = require('node:path').dirname(fileURLToPath(import.meta.url));
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { loadPageScript } = require('./support/load_app.js');
const { loadProfileScripts, buildModel } = require('./support/profile_model.js');
const { freshPageLoader, withGlobals } = require('./support/page_modules.js');
const { makeExport, HOSTILE_NAMES } = require('./support/export_fixture.js');

const root = process.env.CORVANE_SOURCE_DIR || path.join(__dirname, '../../..');
const profileScripts = await loadProfileScripts();
const { sdk, GameProfileData, GameProfileView } = profileScripts;
const GameIcons = loadPageScript('/game-icons.js', { module: { exports: {} } }).GameIcons;
const f = GameProfileData.format;
const NOW = Date.parse('2025-05-21T00:00:00Z');
const env = (extra) => Object.assign({ now: new Date(NOW), format: f, device: 'SIM123', onError: () => {} }, extra);

function loadShare(globals) {
  const context = loadPageScript('/profile-share.js', Object.assign({ module: { exports: {} }, GameProfileView, GameIcons }, globals));
  return Object.assign({ share: context.GameProfileShare }, context.module.exports);
}
const { share, blocks } = loadShare();

const buildFrom = (json) => buildModel(profileScripts, json, NOW);
const fullModel = buildFrom(makeExport('full'));
const withSections = (sections) => Object.assign({ format: f, errors: [], unknowns: [] }, sections);
// Arrays of the script's own context compare by shape only after a round trip.
const plain = (value) => JSON.parse(JSON.stringify(value));
const files = (pages) => plain(pages.map((page) => page.file));
const textOf = (html) => html.replace(/<style>[\s\S]*?<\/style>/g, '').replace(/<[^>]*>/g, ' ').replace(/\s+/g, ' ');
const bodyOf = (html) => /<div class="sx-body"[^>]*>([\s\S]*)<\/div><footer/.exec(html)[1];
const pageOf = (model, key) => share.pages(model, env()).find((page) => page.key === key);
const count = (html, pattern) => (html.match(pattern) || []).length;

test('which pages, in which order and under which numbers', async (t) => {
  await t.test('a model with only the overview and lifetime gives the profile and lifetime pages', () => {
    const model = withSections({ overview: fullModel.overview, lifetime: fullModel.lifetime });
    assert.deepEqual(files(share.pages(model, env())), ['01-profile.png', '02-lifetime.png']);
  });
  await t.test('the full export gives all 15 pages in table order', () => {
    const pages = share.pages(fullModel, env());
    const keys = ['profile', 'tiers', 'tournaments', 'cards', 'loadout', 'modules', 'uws', 'relics', 'workshop', 'labs', 'guardian', 'bots', 'perks', 'year', 'lifetime'];
    assert.deepEqual(plain(share.PAGES.map((page) => page.key)), keys);
    assert.deepEqual(files(pages), keys.map((key, i) => String(i + 1).padStart(2, '0') + '-' + key + '.png'));
    assert.deepEqual(plain(pages.map((page) => page.title)), plain(share.PAGES.map((page) => page.title)));
    assert.equal(share.WIDTH, 1080);
    for (const page of pages) {
      assert.match(page.html, /^<div class="sx" style="width:1080px"><style>\.sx\{/, page.key);
      assert.match(page.html, new RegExp('<div class="sx-body" data-page="' + page.key + '">'), page.key);
      assert.match(textOf(page.html), /Created with Corvane $/, page.key);
    }
  });
  await t.test('a body that throws is left out, reported once, and the next page takes its number', () => {
    const tiers = Object.assign({}, fullModel.tiers, { rows: fullModel.tiers.rows.map((row) => Object.assign({}, row)) });
    Object.defineProperty(tiers.rows[0], 'conditions', { get: () => { throw new Error('bad row'); } });
    const errors = [];
    const pages = share.pages(Object.assign({}, fullModel, { tiers }), env({ onError: (error) => errors.push(error.message) }));
    assert.deepEqual(errors, ['bad row']);
    assert.deepEqual(files(pages).slice(0, 3), ['01-profile.png', '02-tournaments.png', '03-cards.png']);
    assert.equal(pages.length, 14);

    const tournaments = Object.assign({}, fullModel.tournaments);
    Object.defineProperty(tournaments, 'records', { get: () => { throw new Error('bad records'); } });
    const later = share.pages(Object.assign({}, fullModel, { tournaments }), env());
    assert.deepEqual(files(later).slice(1, 3), ['02-tiers.png', '03-cards.png']);
  });
  await t.test('empty sections give no page', () => {
    const model = Object.assign({}, fullModel, {
      tournaments: Object.assign({}, fullModel.tournaments, { count: 0 }),
      cards: Object.assign({}, fullModel.cards, { unlocked: 0 }),
      modules: Object.assign({}, fullModel.modules, { presets: fullModel.modules.presets.map((preset) => Object.assign({}, preset, { filled: 0 })) }),
    });
    const keys = share.pages(model, env()).map((page) => page.key);
    for (const key of ['tournaments', 'cards', 'loadout']) assert.ok(!keys.includes(key), key);
    assert.equal(keys.length, 12);
  });
  await t.test('without a formatter set the pages fail', () => {
    const bare = loadShare({ GameProfileView: profileScripts.GameProfileView }).share;
    const withoutModel = { TowerSDK: profileScripts.sdk, GameProfileData: undefined };
    assert.throws(() => withGlobals(withoutModel, () => bare.pages(fullModel, { onError: () => {} })), { message: 'GameProfileData.format is not loaded' });
  });
});

test('what the pages say', async (t) => {
  await t.test('the identity line: start and export dates, the mark hidden, either part left out when unknown', () => {
    const id = (meta) => /<p class="sx-id">([\s\S]*?)<\/p>/.exec(share.pages(withSections({ overview: {}, meta }), env())[0].html)[1];
    const both = id(fullModel.meta);
    assert.equal(both, 'Playing since <strong>Mar 2023</strong><span class="sx-sep" aria-hidden="true">|</span>Current as of <strong>May 20, 2025</strong>');
    assert.equal(id(Object.assign({}, fullModel.meta, { gameStarted: null })), 'Current as of <strong>May 20, 2025</strong>');
    assert.equal(id(Object.assign({}, fullModel.meta, { exportedAt: null })), 'Playing since <strong>Mar 2023</strong>');
    assert.equal(id(null), '');
    assert.doesNotMatch(both, /Dark Knight/);
  });
  await t.test('the tournament chart shows the last 30 of 45 and counts first places', () => {
    const records = Array.from({ length: 45 }, (_, i) => ({ number: i + 1, date: new Date(Date.UTC(2025, 0, 1 + i)), league: i < 20 ? 'Gold' : 'Champion', wave: 100 + i, rank: 1 + (i % 9) }));
    const model = (firstPlaces) => withSections({ tournaments: { count: 45, records, firstPlaces, highestLeague: 'Champion' } });
    const html = pageOf(model(1), 'tournaments').html;
    assert.equal(count(html, /class="sx-col"/g), 30);
    assert.match(html, /<h2>Waves and rank, last 30 tournaments<\/h2>/);
    assert.match(textOf(html), /Jan 16 Feb 14/);
    assert.match(textOf(html), /Gold Champion 1 first-place finish /);
    assert.match(textOf(pageOf(model(2), 'tournaments').html), / 2 first-place finishes /);
    assert.doesNotMatch(textOf(pageOf(model(0), 'tournaments').html), /first-place/);
  });
  await t.test('coin bonus: one decimal from 10, else two', () => {
    const rows = [
      { tier: 1, unlocked: true, wave: 900, coinBonus: 1.5, conditions: { damage: 0, health: 3, coin: 0, ultimate: 0 } },
      { tier: 2, unlocked: true, current: true, wave: 400, coinBonus: 12.345, conditions: {} },
      { tier: 3, unlocked: true, wave: 0, coinBonus: 20 },
      { tier: 4, unlocked: false, coinBonus: 30 },
    ];
    const html = pageOf(withSections({ tiers: { rows } }), 'tiers').html;
    assert.equal(count(html, /<tr(?: class="sx-cur")?><td>/g), 2, 'open tiers with a wave');
    assert.match(html, /<td>×1\.50<\/td><\/tr><tr class="sx-cur">.*<td>×12\.3<\/td><\/tr>/);
    assert.match(textOf(html), / 1 900 — 3 — — ×1\.50 2 400 — — — — ×12\.3 /);
  });
  await t.test('total lab time in years from 365 days, else in days', () => {
    for (const [days, shown] of [[400, '1.1 years'], [200, '200 days'], [365, '1.0 years']]) {
      const html = pageOf(withSections({ labs: { started: 3, totalLabTime: days * 86400 } }), 'labs').html;
      assert.ok(textOf(html).includes(' Total lab time ' + shown + ' '), days + ' days: ' + textOf(html));
    }
  });
  await t.test('the hostile export: names stay text; the account, player ID and device appear nowhere', () => {
    const json = makeExport('hostile', { UserName: '<i>Secret Account</i>', PlayfabID: 'A1B2C3D4E5F60718' });
    const pages = share.pages(buildFrom(json), env({ device: 'SIM123' }));
    assert.ok(pages.length >= 14);
    const names = new Set(HOSTILE_NAMES.map((name) => GameProfileView.esc(name)));
    let shown = 0;
    for (const page of pages) {
      assert.doesNotMatch(page.html, /<img|<b>bold|onerror=alert\(1\)>/, page.key);
      for (const secret of ['Secret Account', 'A1B2C3D4E5F60718', 'SIM123']) assert.ok(!page.html.includes(secret), page.key + ' shows ' + secret);
      for (const name of names) if (page.html.includes(name)) shown += 1;
    }
    assert.ok(shown > 0, 'the preset names are shown, escaped');
  });
  await t.test('the profile page: tiles, rings and the footer site', () => {
    const html = pageOf(fullModel, 'profile').html;
    assert.equal(count(html, /class="sx-ring"/g), fullModel.overview.rings.length);
    const words = textOf(html);
    const parts = [
      'Highest tier Tier 12 best wave 2,000',
      'Current tier Tier 11 best wave 2,250',
      'League Gold best rank #4',
      'Coins earned 9.50T balance 1.25T',
      'Coins / hour 5.20B last 30 runs',
      'Time played 2,500 h 2 years, 2 months',
      'Labs maxed 13 / 72 60 researches',
      'Enemies destroyed 42.00M lifetime',
      'Collection Cards 19 / 30 63%',
    ];
    for (const part of parts) assert.ok(words.includes(' ' + part + ' '), part + ' in ' + words);
  });
});

test('the pages that show the reference data’s maximum levels, costs or durations say they are estimates', () => {
  const note = 'Maximum levels, costs and durations are Corvane’s estimates, not the game’s figures.';
  const withNote = ['profile', 'cards', 'loadout', 'uws', 'workshop', 'labs', 'guardian', 'bots'];
  const pages = share.pages(fullModel, env());
  assert.equal(pages.length, 15);
  for (const page of pages) {
    const words = textOf(page.html);
    if (withNote.includes(page.key)) assert.ok(words.includes(' ' + note + ' Created with Corvane '), page.key);
    else assert.ok(!words.includes(note), page.key);
  }
});

test('blocks', async (t) => {
  await t.test('percentages, levels and stars', () => {
    const cases = [
      ['pct', [1, 4], 25],
      ['pct', [5, 0], 0],
      ['pct', [9, 3], 100],
      ['pct', ['x', 3], 0],
      ['lv', [3, 10], 'Lv. 3 / 10'],
      ['lv', [10, 10], 'Max'],
      ['lv', [1500, 0], 'Lv. 1,500'],
      ['stars', [2, 5], '<span class="sx-stars"><b>★★</b><i>★★★</i></span>'],
      ['stars', [9, 3], '<span class="sx-stars"><b>★★★</b><i></i></span>'],
      ['bar', [33.333, '#3fd4ff'], '<div class="sx-bar"><i style="width:33.3%;--c:#3fd4ff"></i></div>'],
      ['bar', [50, 'red;x:y'], '<div class="sx-bar"><i style="width:50.0%;--c:#3fd4ff"></i></div>'],
      ['rarityKey', ['Legendary+'], 'legendary'],
      ['rarityKey', ['Ancestral 3'], 'ancestral'],
      ['rarityKey', ['constructor'], 'common'],
      ['initials', ['Black Hole Digestor'], 'BH'],
      ['initials', ['om'], 'OM'],
      ['leagueColor', ['Legend'], '#ff5a6e'],
      ['leagueColor', ['gold'], '#ffc94d'],
      ['leagueColor', ['League 9'], '#8c96bd'],
      ['leagueColor', ['constructor'], '#8c96bd'],
    ];
    for (const [name, args, expected] of cases) assert.equal(blocks[name](...args), expected, name + ' ' + JSON.stringify(args));
  });
  await t.test('rarity lines and medallions ask the art table for the right frames', () => {
    const asked = [];
    const spyIcons = {
      art: (domain, name, size, cls) => {
        asked.push([domain, name, size]);
        return name === 'cannon-legendary' ? '<img src="/game-art/frames/cannon-legendary.png" class="' + cls + '">' : '';
      },
      get: () => '',
    };
    const spied = loadShare({ GameIcons: spyIcons }).blocks;
    const ancestral = spied.rarityLine({ rarity: 'Ancestral 3', rarityBase: 'Ancestral', stars: 3 });
    assert.equal(ancestral, '<span class="sx-rarity" style="--c:#3fe68a">Ancestral <span class="sx-stars"><b>★★★</b></span></span>');
    const legendary = spied.rarityLine({ rarity: 'Legendary+' });
    assert.equal(legendary, '<span class="sx-rarity" style="--c:#ffa24c">Legendary+</span>');
    const medal = spied.moduleArt({ name: 'Cannon Module', category: 'Cannon', rarity: 'Legendary+' }, 'Cannon', 100);
    assert.deepEqual(plain(asked), [['frame', 'cannon-legendary-plus', 100], ['frame', 'cannon-legendary', 100]]);
    assert.match(medal, /^<span class="sx-mod" style="--c:#ffa24c;width:100px;height:100px"><img src="\/game-art\/frames\/cannon-legendary\.png" class="sx-mod-frame">/);
    assert.match(medal, /<span class="sx-mod-text" style="font-size:26px">CM<\/span>/);
    asked.length = 0;
    spied.moduleArt(null, 'Core');
    assert.deepEqual(plain(asked), [['frame', 'core-empty', 96]]);
  });
  await t.test('module drawings sit at their type’s fit', () => {
    const core = blocks.moduleArt({ name: 'Om Chip', category: 'Core', unique: true, rarity: 'Epic' }, 'Core', 100);
    assert.match(core, /^<span class="sx-mod sx-mod-plain" style="--c:#c27bff;width:100px;height:100px"><span class="sx-mod-art" style="top:4px"><svg[^>]* width="42" height="42"/);
    const plain = blocks.moduleArt({ name: 'Cannon Module', category: 'Cannon', unique: false, rarity: 'Rare' }, 'Cannon', 150);
    assert.match(plain, /sx-mod-text/, 'a plain module without art shows its initials');
  });
  await t.test('chips for stats with values, one muted line for the rest', () => {
    const html = blocks.chipStats([
      { name: 'Damage', value: '×3', level: 3, maxLevel: 10 },
      { name: 'Speed', value: '', level: 10, maxLevel: 10, atMax: true },
      { name: 'Range', value: '', level: 2, maxLevel: 5 },
      { name: '<b>x</b>', value: '', level: 1 },
    ]);
    assert.equal(
      html,
      '<div class="sx-chips"><div class="sx-chip"><span>Damage</span><b>×3</b><small>Lv. 3 / 10</small></div>' +
        '<div class="sx-chip sx-maxed"><span>Speed</span><b>Max</b><small>Max</small></div></div>' +
        '<div class="sx-muted">Levels Lv. 2 / 5 · Lv. 1</div>'
    );
  });
});

test('documentCss joins the readable sheets and skips the others', () => {
  const doc = {
    styleSheets: [
      { cssRules: [{ cssText: 'a { color: red; }' }, { cssText: 'b { color: blue; }' }] },
      {
        get cssRules() {
          throw new Error('SecurityError');
        },
      },
      { cssRules: [{ cssText: 'i { color: green; }' }] },
    ],
  };
  assert.equal(share.documentCss(doc), 'a { color: red; }\nb { color: blue; }\ni { color: green; }');
  assert.equal(share.documentCss({ styleSheets: [] }), '');
});

test('the share script builds attribute values only from escaped text, numbers and its colour tables', () => {
  const text = fs.readFileSync(path.join(root, 'static/profile-share.js'), 'utf8');
  // Besides esc and col (a colour of the tables, else cyan): numbers, the tables' own colours, booleans that
  // choose fixed words, and class names the script passes itself.
  const allowed = ['esc', 'col', 'tone', 'C.red', 'C.green', 'C.gold', 'C.purple', 'WIDTH', 'count', 'rows', 'Math.min', 'Math.max', 'Math.round', 'frame', 's.atMax', 'locked', 'owned', 'weapon.unlocked', 'up', 'cls'];
  const pattern = /="[^"'<>]*' \+\s*\(?([A-Za-z_$][\w$.]*)/g;
  let match;
  while ((match = pattern.exec(text))) {
    assert.ok(allowed.includes(match[1]), 'an attribute takes ' + match[1] + ' near ' + JSON.stringify(text.slice(match.index - 30, match.index + 50)));
  }
});

// The page's export steps: the app's modules with the share script, the loader and the transport replaced.
test('the export steps of the Game Profile page', async (t) => {
  const flush = () => new Promise((resolve) => setImmediate(resolve));
  // A page as it starts with `globals` set until the next page (or the end of the test).
  const loadPage = freshPageLoader((reset) => t.after(reset));
  async function exportApp(options) {
    const o = options || {};
    const body = { children: [] };
    const host = { parentNode: null, firstElementChild: { id: 'page' }, attrs: {}, setAttribute(name, value) { this.attrs[name] = value; } };
    Object.defineProperty(host, 'innerHTML', { set(value) { host.html = value; } });
    body.appendChild = (child) => { body.children.push(child); child.parentNode = body; };
    body.removeChild = (child) => { body.children.splice(body.children.indexOf(child), 1); child.parentNode = null; };
    const document = { body, createElement: () => host, getElementById: () => null, querySelector: () => null, querySelectorAll: () => [] };
    const captured = [];
    const share = {
      pages: () => [{ file: '01-profile.png', html: '<div class="sx">1</div>' }, { file: '02-tiers.png', html: '<div class="sx">2</div>' }],
      capture: (node, opts) => {
        captured.push([host.html, opts.scale, opts.css]);
        return Promise.resolve('data:image/png;base64,' + captured.length);
      },
      documentCss: () => 'css text',
    };
    const window = { transport: { post: null } };
    if (o.share !== false) window.GameProfileShare = share;
    const app = await loadPage({ window, document });
    app.globals({ console: { error: () => {}, warn: () => {}, log: () => {} } });
    const notes = [];
    app.spy('renderGameProfileHeader', () => notes.push(app.exports.shareNote));
    const loads = app.spy('loadScriptOnce', o.load || (() => Promise.resolve()));
    const posts = [];
    window.transport.post = (route, argument) => {
      posts.push([route, argument]);
      return typeof o.reply === 'function' ? o.reply() : Promise.resolve({ json: () => Promise.resolve(o.reply) });
    };
    if (o.model !== false) app.set({ model: { overview: {} } });
    return { app, notes, loads, posts, captured, body, host };
  }
  const settled = (setup) => {
    assert.equal(setup.body.children.length, 0, 'the host is removed');
    assert.equal(setup.app.exports.shareBusy, false);
  };

  await t.test('the replies and the notes', async () => {
    const rows = [
      [{ cancelled: true }, ''],
      [{ ok: true, count: 1, path: 'C:\\Users\\a\\corvane-stats-2026-03-01' }, 'Saved 1 image to corvane-stats-2026-03-01'],
      [{ ok: true, count: 2, path: '/home/a/corvane-stats-2026-03-01-2/' }, 'Saved 2 images to corvane-stats-2026-03-01-2'],
      [{ ok: true, count: 2 }, 'Saved 2 images to your folder'],
      [{ ok: false }, 'Couldn’t export images: Image export failed'],
      [{ ok: false, error: 'Disk full' }, 'Couldn’t export images: Disk full'],
      [() => Promise.reject(new Error('Invalid profile image name: x.png')), 'Couldn’t export images: Invalid profile image name: x.png'],
      [() => Promise.reject('plain text'), 'Couldn’t export images: plain text'],
    ];
    for (const [reply, note] of rows) {
      const setup = await exportApp({ reply });
      await setup.app.exports.exportGameProfileImages();
      assert.deepEqual(plain(setup.notes), ['Rendering images…', 'Choose a folder…', note], JSON.stringify(reply));
      assert.deepEqual(JSON.parse(JSON.stringify(setup.posts)), [
        ['/api/profile/share-images', { images: [{ name: '01-profile.png', data: 'data:image/png;base64,1' }, { name: '02-tiers.png', data: 'data:image/png;base64,2' }] }],
      ]);
      assert.deepEqual(plain(setup.captured), [['<div class="sx">1</div>', 2, 'css text'], ['<div class="sx">2</div>', 2, 'css text']]);
      assert.equal(setup.app.exports.shareNote, note);
      assert.deepEqual(plain(setup.host.attrs), { 'aria-hidden': 'true' });
      assert.equal(setup.host.className, 'gp-share-host');
      settled(setup);
    }
  });
  await t.test('a second press while busy sends nothing; without a model nothing happens', async () => {
    let release;
    const setup = await exportApp({ reply: { cancelled: true }, load: () => new Promise((resolve) => (release = resolve)) });
    const first = setup.app.exports.exportGameProfileImages();
    await flush();
    assert.equal(setup.app.exports.shareBusy, true);
    await setup.app.exports.exportGameProfileImages();
    assert.equal(setup.loads.length, 1);
    release();
    await first;
    assert.equal(setup.posts.length, 1);
    settled(setup);

    const idle = await exportApp({ model: false, reply: { ok: true } });
    await idle.app.exports.exportGameProfileImages();
    assert.deepEqual([idle.loads.length, idle.posts.length, idle.notes.length], [0, 0, 0]);
  });
  await t.test('the share script missing or failing to load', async () => {
    const missing = await exportApp({ share: false, reply: { ok: true } });
    await missing.app.exports.exportGameProfileImages();
    assert.deepEqual(plain(missing.notes), ['Rendering images…', 'Couldn’t export images: The image export did not load.']);
    assert.equal(missing.posts.length, 0);
    settled(missing);
    const failed = await exportApp({ reply: { ok: true }, load: () => Promise.reject(new Error('Couldn’t load /profile-share.js')) });
    await failed.app.exports.exportGameProfileImages();
    assert.equal(failed.app.exports.shareNote, 'Couldn’t export images: Couldn’t load /profile-share.js');
    settled(failed);
  });
});
