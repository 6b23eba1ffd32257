// The icon set, static/game-icons.js: art lookups through a test art table, the program's own drawings without
// it, and the markup either gives for names and values that try to leave their attribute.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const root = process.env.CORVANE_SOURCE_DIR || path.join(__dirname, '../../..');
const ICONS_SOURCE = fs.readFileSync(path.join(root, 'static/game-icons.js'), 'utf8');

const ART = {
  uw: { 'black hole': 'uws/black-hole.png' },
  perk: { 7: 'perks/7.png' },
  card: { health: 'cards/health.png' },
  module: { cannon: 'modules/cannon.png' },
};
const load = (globals) => {
  const context = vm.createContext(Object.assign({ module: { exports: {} } }, globals));
  vm.runInContext(ICONS_SOURCE, context, { filename: 'game-icons.js' });
  return Object.assign({ keys: context.module.exports.drawingKeys() }, context.GameIcons);
};
const withArt = load({ GameArtFiles: ART });
const without = load({});

test('the drawings: ten weapons, 32 cards and 28 modules, each on the 48 grid with gi- definitions', () => {
  const keys = JSON.parse(JSON.stringify(without.keys));
  assert.deepEqual([keys.uw.length, keys.card.length, keys.module.length], [10, 32, 28]);
  for (const [domain, names] of Object.entries(keys)) {
    for (const name of names) {
      const svg = without.get(domain, name, 40);
      assert.match(svg, new RegExp('^<svg xmlns="http://www.w3.org/2000/svg" class="gi gi-' + domain + '" width="40" height="40" viewBox="0 0 48 48" aria-hidden="true"'), name);
      for (const id of svg.match(/ id="[^"]*"/g) || []) assert.match(id, / id="gi-/, name);
      assert.ok(without.has(domain, name), name);
    }
  }
  assert.match(without.get('module', 'om chip', 48), /filter="url\(#gi-glow\)"/);
  assert.match(without.get('uw', 'black hole', 48), /<radialGradient id="gi-uw-hole" cx="0.5" cy="0.45" r="0.6">/);
  assert.match(without.get('card', 'extra orb', 48), /<mask id="gi-plus-cut">/);
});

test('lookups with and without the art table', () => {
  const cases = [
    // [icons, call, args, expected]
    [withArt, 'get', ['uw', ' Black Hole ', 48], '<img class="ga ga-uw" src="/game-art/uws/black-hole.png" width="48" height="48" alt="" draggable="false">'],
    [withArt, 'artUrl', ['uw', ' Black Hole '], '/game-art/uws/black-hole.png'],
    [without, 'artUrl', ['uw', 'Black Hole'], ''],
    [withArt, 'art', ['perk', 7, 26, 'gp-pico'], '<img class="ga ga-perk gp-pico" src="/game-art/perks/7.png" width="26" height="26" alt="" draggable="false">'],
    [withArt, 'art', ['perk', 15, 26, 'gp-pico'], ''],
    [without, 'art', ['perk', 7, 26], ''],
    [withArt, 'has', ['module', 'Cannon'], true],
    [without, 'has', ['module', 'Cannon'], false],
    [without, 'has', ['card', 'constructor'], false],
    [without, 'has', ['card', '__proto__'], false],
    [withArt, 'has', ['card', 'constructor'], false],
    [withArt, 'artUrl', ['perk', '__proto__'], ''],
    [without, 'get', ['toString', 'valueOf', 10], ''],
    [without, 'get', ['card', '', 10], ''],
    [without, 'get', ['card', 'Unknown card', 10], ''],
  ];
  for (const [icons, call, args, expected] of cases) assert.equal(icons[call](...args), expected, call + ' ' + JSON.stringify(args) + (icons === withArt ? ' with art' : ''));
  for (const icons of [withArt, without]) assert.match(icons.get('uw', 'The Dome', 30), /^<svg[^>]* class="gi gi-uw"/);
  assert.equal(without.get('card', 'health regen 2', 20), without.get('card', 'health', 20));
  assert.notEqual(without.get('card', 'health regen', 20), without.get('card', 'health', 20));
});

test('colours, classes, sizes and the art base', () => {
  assert.match(withArt.get('card', 'Health', 24, 'var(--up)'), /^<img class="ga ga-card" src="\/game-art\/cards\/health.png"/);
  assert.match(without.get('card', 'Health', 24, 'var(--up)'), /stroke-width="2\.6"[^>]* style="color:var\(--up\)">/);
  assert.doesNotMatch(without.get('uw', 'Black Hole', 24, 'var(--up)'), /style=/);
  const coloured = without.get('card', 'Health', 24, 'red";x:url(y)<');
  const styleValue = / style="([^"]*)"/.exec(coloured)[1];
  assert.doesNotMatch(styleValue, /[";<]/);
  const classed = withArt.art('perk', 7, 26, 'a"b<c');
  assert.equal(/ class="([^"]*)"/.exec(classed)[1], 'ga ga-perk abc');
  assert.match(without.get('card', 'health', 'x'), /width="32" height="32"/);
  assert.match(withArt.art('perk', 7, null), /width="32" height="32"/);
  const based = load({ GameArtFiles: ART, GameArtBase: '/art/' });
  assert.equal(based.artUrl('uw', 'black hole'), '/art/uws/black-hole.png');
  const quoted = load({ GameArtFiles: { uw: { 'black hole': 'uws/a"b.png' } } });
  assert.match(quoted.art('uw', 'black hole', 10), /src="\/game-art\/uws\/a%22b\.png"/);
});

// Every attribute value the profile scripts build from a variable goes through an escaping helper, a number, or
// a value of the scripts' own fixed tables.
test('the profile scripts build attribute values only through their escaping helpers', () => {
  // Besides the escaping helpers: numbers, booleans choosing fixed words, the colour tables and the drawings'
  // own constants.
  const VIEW = ['esc', 'safeColor', 'rarityColor', 'toneClass', 'toneText', 'tone', 'kind', 'cls', 'color', 'width', 'size', 'centre', 'radius', 'stroke', 'full', 'max', 'long', 'count', 'on', 'open', 'w', 'h', 'points', 'n1', 'num', 'font', 'o.dim', 'height', 'percent', 'level', 'ratioUp'];
  const sources = [
    ['static-src/app/profile.js', ['escapeAttr', 'quote', 'headers.length', 'toneClass', 'role', 'on', 'muted']],
    ['static/game-icons.js', ['classPart', 'srcText', 'clean.replace', 'side', 'r1', 'polygonPoints', 'starPoints', 'd', 'id', 'top', 'bottom', 'inner', 'outer', 'OUTLINE', 'outline', 'UNDERLAY', 'color', 'faint', 'P.cyan', 'P.yellow', 'P.purple', 'P.white', 'P.teal', 'P.pink', 'P.blue', 'P.green', 'P.red', 'P.orange']],
  ];
  for (const file of fs.readdirSync(path.join(root, 'static-src/profile-view'))) sources.push(['static-src/profile-view/' + file, VIEW]);
  for (const [file, allowed] of sources) {
    const text = fs.readFileSync(path.join(root, file), 'utf8');
    const pattern = /="[^"'<>]*' \+\s*\(?([A-Za-z_$][\w$.]*)/g;
    let match;
    while ((match = pattern.exec(text))) {
      assert.ok(allowed.includes(match[1]), file + ': an attribute takes ' + match[1] + ' unescaped near ' + JSON.stringify(text.slice(match.index - 30, match.index + 40)));
    }
  }
});
