// The profile view's Collections tab (cards, modules, ultimate weapons, relics and themes), its modules:
// drawn from models of the test exports, or from small hand-made sections where a row needs one value.
// The output is read as a string. Dates under TZ=UTC.
import { createRequire } from 'node:module';
const require = createRequire(import.meta.url);
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadProfileScripts, buildModel } = require('./support/profile_model.js');
const { withGlobals } = require('./support/page_modules.js');
const { makeExport } = require('./support/export_fixture.js');
const { CARD_NAMES, WEAPON_NAMES } = require('./support/collection_names.js');

const profileScripts = await loadProfileScripts();
const { sdk, GameProfileData, GameProfileView } = profileScripts;
const f = GameProfileData.format;
const NOW = Date.parse('2025-05-21T00:00:00Z');
const VIEWS = ['cards', 'modules', 'uws', 'relics'];

const buildFrom = (json) => buildModel(profileScripts, json, NOW);
const models = Object.fromEntries(['full', 'minimal', 'unknowns', 'hostile'].map((variant) => [variant, buildFrom(makeExport(variant))]));
function render(model, state) {
  const errors = [];
  const html = GameProfileView.render(model, Object.assign({ tab: 'collections' }, state), { now: new Date(NOW), format: f, onError: (error) => errors.push(error) });
  assert.deepEqual(errors, [], 'no renderer threw');
  return html;
}
const count = (html, pattern) => (html.match(pattern) || []).length;
const between = (html, open, close) => {
  const start = html.indexOf(open);
  assert.ok(start >= 0, 'found ' + open);
  return html.slice(start + open.length, html.indexOf(close, start + open.length));
};
async function table(t, rows) {
  for (const [name, check] of rows) await t.test(name, check);
}

// Hand-made sections: only the fields a row reads.
const card = (extra) => Object.assign({ index: 0, name: 'Damage', rarity: 'Rare', unlocked: true, stars: 3, maxStars: 7, copies: 4, nextCopies: 6, known: true, inPresets: [] }, extra);
const cardsSection = (list, extra) => Object.assign({ cards: list, presets: [], total: list.length, unlocked: list.length, slotsUnlocked: 0 }, extra);
const mod = (guid, name, extra) => Object.assign({ guid, name, category: 'Cannon', rarity: 'Epic', rarityBase: 'Epic', stars: 0, level: 10, maxLevel: 60, subs: [], shardsSpent: 0, coinsSpent: 0 }, extra);
const modulePreset = (index, name, guids) => ({ index, name, current: false, filled: guids.length, slots: guids.map((guid) => ({ type: 'Cannon', guid, module: null, missing: false })), assistSlots: [] });

const cardArt = (name) => between(render({ cards: cardsSection([card({ name })]) }, {}), '<span class="gp-ccard-art">', '</span>');
const weaponArt = (name) => between(render({ ultimateWeapons: { weapons: [{ slotIndex: 0, name, unlocked: true, stats: [] }] } }, { collView: 'uws' }), '<div class="gp-uw-head">', '<div>');

test('the view’s own drawings: one for each of the 32 cards and 10 weapons, each its own', () => {
  const cards = CARD_NAMES.map(cardArt);
  const outline = cardArt('No Such Card');
  assert.equal(new Set(cards).size, 32);
  assert.ok(!cards.includes(outline));
  assert.deepEqual(CARD_NAMES.map((name) => cardArt(name.toUpperCase() + ' ')), cards, 'names compared without case and blanks');
  const weapons = WEAPON_NAMES.map(weaponArt);
  assert.equal(new Set(weapons).size, 10);
  assert.ok(!weapons.includes(weaponArt('No Such Weapon')));
  for (const art of cards.concat(weapons)) assert.match(art, /^<svg class="gp-draw" width="\d+" height="\d+" viewBox="0 0 24 24" fill="none" stroke="[^"]+" stroke-width="1\.6" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">(<(path|circle|rect|ellipse) [^>]*\/>)+<\/svg>$/);
});

test('card texts', (t) =>
  table(t, [
    [
      'cardText puts the value in for each standalone x, as text',
      () => {
        const cases = [
          [{ description: 'Increases damage by x%', value: 15, valueType: 'percent' }, 'Increases damage by 15%'],
          [{ description: 'Raises the max by x.', value: '+4%', valueType: 'percent' }, 'Raises the max by 4.'],
          [{ description: 'Health (x) and x, then x', value: 2.5, valueType: 'multi' }, 'Health (×2.5) and ×2.5, then ×2.5'],
          [{ description: 'Boss +x seconds', value: '×3', valueType: 'multiplier' }, 'Boss +×3 seconds'],
          [{ description: 'Lasts xs, max x', value: '10s', valueType: 'duration' }, 'Lasts xs, max 10'],
          [{ description: 'No value: x%', value: null, valueType: 'percent' }, 'No value: x%'],
          [{ description: 'exact xx x', value: 7, valueType: 'other' }, 'exact xx 7'],
          [{ value: 3 }, ''],
          [{ description: 'Shows x', value: 'Yes', valueType: 'other' }, 'Shows Yes'],
        ];
        for (const [input, expected] of cases) assert.equal(GameProfileView.cardText(input), expected, JSON.stringify(input));
      },
    ],
    [
      'the value text beside the stars follows the value type',
      () => {
        const cases = [
          [{ value: '+6%', valueType: 'percent' }, '+6%'],
          [{ value: 15, valueType: 'percent' }, '15%'],
          [{ value: '×1.75', valueType: 'multiplier' }, '×1.75'],
          [{ value: 2, valueType: 'multi' }, '×2'],
          [{ value: 10, valueType: 'duration' }, '10s'],
          [{ value: 7, valueType: 'other' }, '7'],
          [{ value: null, valueType: 'percent' }, ''],
        ];
        for (const [extra, text] of cases) {
          assert.equal(between(render({ cards: cardsSection([card(extra)]) }, {}), '<span>3 / 7</span> ', '</div>'), text, JSON.stringify(extra));
        }
        assert.match(render({ cards: cardsSection([card({ stars: 7, atMax: true })]) }, {}), /<span>7 \/ 7<\/span> <span class="gp-max-tag">✓ MAX<\/span>/);
        assert.match(render({ cards: cardsSection([card({ unlocked: false })]) }, {}), /<span class="gp-tile-label">Level<\/span> <span class="gp-tone-err">LOCKED<\/span>/);
      },
    ],
    [
      'the description is escaped after the value is put in',
      () => {
        const html = render({ cards: cardsSection([card({ description: '<b>x</b> & "x" (x)', value: 15, valueType: 'percent' })]) }, {});
        assert.match(html, /<p class="gp-cdetail-text">&lt;b&gt;x&lt;\/b&gt; &amp; &quot;x&quot; \(15\)<\/p>/);
      },
    ],
  ]));

test('Collections: cards', (t) =>
  table(t, [
    [
      'without the icon set "Critical Coin+" uses the view’s "Critical Coin" drawing, not "Critical Chance"',
      () => {
        const art = cardArt;
        assert.equal(art('Critical Coin+'), art('Critical Coin'));
        assert.notEqual(art('Critical Coin+'), art('Critical Chance'));
        assert.equal(art('Recovery Package Chance'), art('Recovery Package'));
        assert.equal(art('Health Regen 2'), art('Health Regen'));
        assert.notEqual(art('Health Regen'), art('Health'));
        assert.match(art('Zzz'), /<rect x="5" y="3" width="14" height="18"/, 'the card outline');
        assert.match(art('Damage'), /viewBox="0 0 24 24" fill="none" stroke="var\(--r-rare\)" stroke-width="1\.6" stroke-linecap="round" stroke-linejoin="round"/);
      },
    ],
    [
      'with the icon set, its card entry wins in the given colour',
      () => {
        const asked = [];
        const icons = { has: (domain, name) => domain === 'card' && name === 'Damage', get: (...args) => (asked.push(args), '<svg class="gi"/>') };
        const view = { render: (...args) => withGlobals({ GameIcons: icons }, () => GameProfileView.render(...args)) };
        const html = view.render({ cards: cardsSection([card({ masteryUnlocked: true })]) }, { tab: 'collections' }, { format: f });
        assert.match(between(html, '<span class="gp-ccard-art">', '</span>'), /^<svg class="gi"\/>$/);
        assert.deepEqual(JSON.parse(JSON.stringify(asked[0])), ['card', 'Damage', 44, 'var(--up)']);
      },
    ],
    [
      'a mastery card without a mastery maximum shows nine mastery stars',
      () => {
        const html = render({ cards: cardsSection([card({ masteryUnlocked: true, masteryLevel: 3, masteryMax: 0 })]) }, {});
        const stars = between(html, 'aria-label="Mastery level 3 of 9">', '</span></span>');
        assert.equal(stars, '★★★<span class="off">★★★★★★');
        assert.match(html, /gp-ccard mastery sel/);
        assert.match(html, /gp-ccard-foot">Mastery 3 \/ 0</);
      },
    ],
    [
      'card foot lines and stars',
      () => {
        const cases = [
          [{ unlocked: false }, 'Locked'],
          [{ masteryUnlocked: true, masteryLevel: 9, masteryMax: 9 }, 'Mastery maxed'],
          [{ stars: 7, atMax: true, spare: 5 }, '+5 spare'],
          [{ stars: 7, atMax: true, spare: 0 }, 'Max stars'],
          [{ copies: 4, nextCopies: 6 }, '4 / 6 to next ★'],
        ];
        for (const [extra, foot] of cases) assert.match(render({ cards: cardsSection([card(extra)]) }, {}), new RegExp('gp-ccard-foot">' + foot.replace(/[+/]/g, '\\$&') + '<'), foot);
        assert.match(render({ cards: cardsSection([card({ stars: 2, maxStars: 7 })]) }, {}), /aria-label="2 of 7 stars">★★<span class="off">★★★★★</);
        assert.doesNotMatch(render({ cards: cardsSection([card({ stars: 0, maxStars: 0 })]) }, {}), /of 0 stars/);
      },
    ],
    [
      'filters, search, groups and the selected card of the full export',
      () => {
        const cards = models.full.cards;
        const all = render(models.full, {});
        assert.equal(count(all, /<button type="button" class="gp-ccard[ "]/g), cards.cards.length);
        const locked = cards.cards.filter((c) => !c.unlocked).length;
        assert.equal(count(render(models.full, { cardFilter: 'locked' }), /class="gp-ccard[^"]* locked/g), locked);
        assert.match(all, new RegExp('data-k="cardFilter" data-v="locked">Locked <span class="gp-chip-count">' + locked + '<'));
        const farm = cards.presets[0];
        assert.equal(count(render(models.full, { cardFilter: 'p0' }), /<button type="button" class="gp-ccard[ "]/g), cards.cards.filter((c) => c.inPresets.includes(0)).length);
        assert.match(all, new RegExp('data-v="p0">' + farm.name + ' <span'));
        const chosen = cards.cards.find((c) => c.unlocked && !c.atMax && c.index > 0);
        const detail = render(models.full, { cardSel: String(chosen.index) });
        assert.match(detail, new RegExp('<dt>Copies to next ★</dt><dd>' + chosen.copies + ' / ' + chosen.nextCopies + '</dd>'));
        assert.match(render(models.full, { cardQ: 'zzz' }), /No cards match “zzz”\./);
        assert.match(render(models.full, { cardFilter: 'mastered', cardQ: 'health regen' }), /No cards match “health regen”\./);
        const grouped = render(models.full, { cardGroup: true });
        assert.deepEqual(grouped.match(/<h4 class="gp-h4">[^<]*<\/h4><span class="gp-hint">\d+ cards?/g).map((h) => />([^<]*)</.exec(h)[1]), ['Common', 'Rare', 'Epic']);
        assert.match(detail, /Effect text and values come from Corvane’s reference data for the card’s current star level\./);
      },
    ],
    [
      'preset slots: locked, empty, unknown and battle-start entries; presets without a filled slot disabled',
      () => {
        const presets = [
          { index: 0, name: 'Farm', current: false, slots: [null, null], battleStart: [] },
          { index: 1, name: 'Push', current: true, slots: [0, null, 42, 0], battleStart: [0] },
        ];
        const html = render({ cards: cardsSection([card({ inPresets: [0, 1] })], { presets, slotsUnlocked: 3 }) }, {});
        assert.match(html, /title="Farm" disabled|disabled>Farm/);
        assert.match(html, /3 \/ 3 slots used · select a card to inspect it · ⚑ 1 start in battle/);
        assert.match(html, /gp-cslot gp-cslot-off">Empty</);
        assert.match(html, /gp-cslot">Card #42</);
        assert.match(html, /gp-cslot gp-cslot-off">Locked slot</);
        assert.match(html, /title="Damage · equipped when a battle starts">⚑/);
        assert.match(html, /<span class="gp-cbadge farm" title="Farm">F<\/span><span class="gp-cbadge gold" title="Push">P<\/span>/, 'tones by name, else by position');
        assert.match(render({ cards: cardsSection([card()]) }, {}), /No card presets in this export\./);
      },
    ],
  ]));

test('Collections: modules', (t) =>
  table(t, [
    [
      'inventory tags: "Tourney 2!" TOUR, "!!!" at index 2 P3, an equipped copy in no preset EQUIP',
      () => {
        const owned = [mod('a', 'Held'), mod('b', 'Equipped', { equipped: true }), mod('c', 'Loose')];
        const modules = { owned, presets: [modulePreset(0, 'Tourney 2!', ['a']), modulePreset(1, 'Main', []), modulePreset(2, '!!!', ['a'])], types: ['Cannon'] };
        const html = render({ modules }, { collView: 'modules', modSort: 'name' });
        const rows = between(html, '<tbody>', '</tbody>').split('</tr>').filter(Boolean);
        assert.deepEqual(
          rows.map((row) => (row.match(/<span class="gp-tag">[^<]*</g) || []).map((tag) => tag.slice(21, -1))),
          [['EQUIP'], ['TOUR', 'P3'], []]
        );
      },
    ],
    [
      'the inventory’s four sorts on a table of ties keep the inventory order among equals',
      () => {
        const owned = [
          mod('1', 'Beta', { level: 50, rarityBase: 'Epic', rarity: 'Epic', shardsSpent: 10 }),
          mod('2', 'alpha', { level: 50, rarityBase: 'Legendary', rarity: 'Legendary', shardsSpent: 10 }),
          mod('3', 'Gamma', { level: 80, rarityBase: 'Epic', rarity: 'Epic', shardsSpent: 5 }),
          mod('4', 'Delta', { level: 50, rarityBase: 'Ancestral', rarity: 'Ancestral 2', stars: 2, shardsSpent: 10 }),
          mod('5', 'Eps', { level: 60, rarityBase: 'Ancestral', rarity: 'Ancestral 2', stars: 2, shardsSpent: 20 }),
        ];
        const order = (sort) => {
          const html = render({ modules: { owned, presets: [] } }, { collView: 'modules', modSort: sort });
          return between(html, '<tbody>', '</tbody>').split('</tr>').filter(Boolean).map((row) => /<\/span> ([^<]+)<\/td>/.exec(row)[1]);
        };
        assert.deepEqual(order('level'), ['Gamma', 'Eps', 'Delta', 'alpha', 'Beta']);
        assert.deepEqual(order('rarity'), ['Eps', 'Delta', 'alpha', 'Gamma', 'Beta']);
        assert.deepEqual(order('name'), ['alpha', 'Beta', 'Delta', 'Eps', 'Gamma']);
        assert.deepEqual(order('shards'), ['Eps', 'Beta', 'alpha', 'Delta', 'Gamma']);
        assert.deepEqual(order('nonsense'), order('level'));
      },
    ],
    [
      'filters, search and pages of the full export',
      () => {
        const modules = models.full.modules;
        const html = render(models.full, { collView: 'modules' });
        assert.equal(count(between(html, '<tbody>', '</tbody>'), /<tr>/g), Math.min(12, modules.owned.length));
        assert.match(html, new RegExp(modules.owned.length + ' of ' + modules.owned.length + ' modules'));
        assert.equal(count(between(html, '<div class="gp-mcards">', '<h4 class="gp-h4">Assist modules'), /class="gp-mcard[ "]/g), 4);
        const cores = modules.owned.filter((m) => m.category === 'Core').length;
        assert.match(render(models.full, { collView: 'modules', modType: 'core' }), new RegExp('>' + cores + ' of ' + modules.owned.length + ' modules<'));
        const mythic = modules.owned.filter((m) => m.rarityBase === 'Mythic').length;
        assert.match(render(models.full, { collView: 'modules', modRarity: 'Mythic' }), new RegExp('>' + mythic + ' of '));
        const label = modules.owned[0].subs[0].label;
        const bySub = modules.owned.filter((m) => m.subs.some((s) => s.label.toLowerCase().includes(label.toLowerCase()))).length;
        assert.match(render(models.full, { collView: 'modules', modQ: label.toUpperCase() }), new RegExp('>' + bySub + ' of '));
        assert.match(render(models.full, { collView: 'modules', modQ: 'zzz' }), /No modules match “zzz”\./);
        assert.match(render(models.full, { collView: 'modules', modType: 'core', modRarity: 'Common' }), /No modules match these filters\./);
        const second = Math.min(24, modules.owned.length);
        assert.match(render(models.full, { collView: 'modules', modPage: 1 }), new RegExp('13–' + second + ' of ' + modules.owned.length + ' · page 2 of '));
      },
    ],
    [
      'loadout: the shown preset, the missing-module warning, rarity texts with stars and the collection detail',
      () => {
        const modules = models.full.modules;
        const first = render(models.full, { collView: 'modules' });
        assert.match(first, new RegExp(modules.presets[0].name + ' is equipped in the game right now\\. Switch presets to compare\\.'));
        const other = modules.presets.find((p) => p.missing > 0);
        const html = render(models.full, { collView: 'modules', modPreset: String(other.index) });
        assert.match(html, new RegExp(other.name + ' · not equipped right now\\.'));
        assert.match(html, /This preset points at a module that isn’t in the inventory\./);
        assert.match(first, /Ancestral★★★</);
        const best = modules.collection.find((entry) => entry.owned);
        assert.match(render(models.full, { collView: 'modules', modSel: best.name }), new RegExp('<dt>Copies owned</dt><dd>' + best.copies + '</dd>'));
        const absent = modules.collection.find((entry) => !entry.owned);
        assert.match(render(models.full, { collView: 'modules', modSel: absent.name }), /Not collected yet/);
        assert.match(first, /gp-shape-generator gp-mod/);
      },
    ],
  ]));

test('Collections: ultimate weapons', (t) =>
  table(t, [
    [
      'the next-level strip: 10 stones against a cost of 25 is 15 short; 30 stones are in the wallet',
      () => {
        const stat = { name: 'Damage', level: 4, maxLevel: 10, now: '×2', next: '×2.5', nextCost: 25, toMax: 400, isPlus: false };
        const section = (stones) => ({ ultimateWeapons: { weapons: [{ slotIndex: 3, name: 'Death Wave', unlocked: true, stats: [stat] }], stones } });
        const short = render(section(10), { collView: 'uws', uwSel: '3:0' });
        assert.match(short, /<h4 class="gp-h4">Death Wave · Damage<\/h4>/);
        assert.match(short, /<b>×2 → ×2\.5<\/b>/);
        assert.match(short, /<b>25 stones<\/b><small class="gp-tone-warn">15 short<\/small>/);
        assert.match(short, /<span>To max<\/span><b>400 stones</);
        assert.match(render(section(30), { collView: 'uws', uwSel: '3:0' }), /<b>25 stones<\/b><small class="gp-tone-up">in your wallet<\/small>/);
        assert.match(short, /data-k="uwSel" data-v="">/, 'the selected stat clears the key');
        const max = { ultimateWeapons: { weapons: [{ slotIndex: 3, name: 'Death Wave', unlocked: true, stats: [Object.assign({}, stat, { level: 10, atMax: true, now: '' })] }] } };
        const atMax = render(max, { collView: 'uws', uwSel: '3:0' });
        assert.match(atMax, /gp-tone-gold">✓ At max level/);
        assert.match(atMax, /<b>MAX<\/b><span class="gp-uw-stat-foot">✓ MAX/);
        assert.match(atMax, /gp-pill gp-tone-gold">ALL MAX/);
      },
    ],
    [
      'selection keys are text: a key naming nothing, or a locked stat, opens no strip',
      () => {
        const locked = { name: 'Range', level: 0, maxLevel: 5, locked: true };
        const weapons = [{ slotIndex: 0, name: 'Chain Lightning', unlocked: true, stats: [{ name: 'Damage', level: 1, maxLevel: 5, nextCost: 3 }, locked] }];
        for (const key of ['0:9', '9:0', '0:1', 'constructor', '0:0"><b>', 0]) {
          assert.doesNotMatch(render({ ultimateWeapons: { weapons } }, { collView: 'uws', uwSel: key }), /gp-uw-next/, String(key));
        }
        assert.match(render({ ultimateWeapons: { weapons } }, { collView: 'uws' }), /<button type="button" class="gp-uw-stat" aria-pressed="false" disabled><span class="gp-uw-stat-name">Range<\/span><b>—<\/b><span class="gp-uw-stat-foot">Locked/);
      },
    ],
    [
      'rows, filters and icons of the full export',
      () => {
        const uw = models.full.ultimateWeapons;
        const html = render(models.full, { collView: 'uws' });
        assert.equal(count(html, /<div class="gp-uw[ "]/g), uw.weapons.length);
        assert.equal(count(render(models.full, { collView: 'uws', uwFilter: 'locked' }), /<div class="gp-uw gp-uw-off"/g), uw.weapons.filter((w) => !w.unlocked).length);
        assert.match(html, new RegExp('data-v="all">All ' + uw.weapons.length + '<'));
        assert.match(html, /Chain Lightning<\/div><div class="gp-mod-meta">\d[\d,]* stones spent · ≈ [\d,]+ to max/);
        assert.match(html, /UW\+ locked/);
        assert.match(render({ ultimateWeapons: { weapons: [] } }, { collView: 'uws' }), /No weapons match this filter\./);
        const drawnTriangle = render({ ultimateWeapons: { weapons: [{ slotIndex: 0, name: 'Orbital Sling', unlocked: false, stats: [] }] } }, { collView: 'uws' });
        assert.match(drawnTriangle, /stroke="var\(--muted-deco\)"[^>]*><path d="M12 4l8\.5 15h-17z"\/>/);
        const dome = render({ ultimateWeapons: { weapons: [{ slotIndex: 0, name: 'The Dome II', unlocked: true, stats: [] }] } }, { collView: 'uws' });
        assert.match(dome, /<path d="M3 18a9 9 0 0 1 18 0z"\/>/);
      },
    ],
  ]));

test('Collections: relics and themes', (t) =>
  table(t, [
    [
      'a relic bonus selected and the family changed away: the relics stay filtered and the clear button stays',
      () => {
        const relics = models.full.relics;
        const bonus = relics.bonuses.find((b) => GameProfileView.relicFamily(b.name) === 'economy');
        const own = relics.relics.filter((r) => r.bonus === bonus.name);
        const html = render(models.full, { collView: 'relics', relicBonus: bonus.name, relicFamily: 'defense' });
        assert.match(html, new RegExp('<h3 class="gp-panel-title">' + bonus.name + ' relics</h3>'));
        assert.match(html, new RegExp('aria-label="Clear bonus filter" data-action="gp-set" data-k="relicBonus" data-v="">' + bonus.name + ' ×</button>'));
        assert.equal(count(between(html, '<div class="gp-relics">', '<div class="gp-legend">'), /class="gp-tip gp-relic/g), own.length);
        assert.doesNotMatch(between(html, '<div class="gp-rbonuses">', '</section>'), new RegExp('gp-rbonus-name">' + bonus.name + '<'));
        const all = render(models.full, { collView: 'relics' });
        assert.equal(count(all, /class="gp-tip gp-relic/g), relics.relics.length);
        assert.match(all, /<h3 class="gp-panel-title">Relic collection<\/h3>/);
        assert.equal(count(render(models.full, { collView: 'relics', relicView: 'missing' }), /class="gp-tip gp-relic gp-relic-off/g), relics.relics.filter((r) => !r.owned).length);
        assert.match(render(models.full, { collView: 'relics', relicBonus: 'Nothing' }), /Relic collection/);
      },
    ],
    [
      'a theme category of total 0 and no coin bonus: gauge "—", status "0 left"',
      () => {
        const themes = { categories: [{ name: 'Songs', total: 0, owned: 0, each: 0, unknownOwned: 2, hasNames: false }], multiplier: 1, maxMultiplier: 1, owned: 0, total: 0 };
        const html = render({ themes }, { collView: 'relics' });
        assert.match(html, /gp-ring-val">—</);
        assert.match(html, /<b>—<\/b><small>0 left<\/small>/);
        assert.match(html, /2 owned not in the reference/);
        assert.match(html, /The export counts your songs but doesn’t name them\./);
        assert.doesNotMatch(html, /Relic bonuses/);
        const full = render(models.full, { collView: 'relics' });
        assert.equal(count(full, /<div class="gp-theme">/g), models.full.themes.categories.length);
        const tower = models.full.themes.categories[0];
        const left = tower.total - tower.owned;
        assert.match(full, new RegExp(left + ' left · \\+' + (tower.each * left).toFixed(1) + '%'));
      },
    ],
    [
      'tiles, family chips and the bonus bar scale',
      () => {
        const html = render(models.full, { collView: 'relics' });
        const relics = models.full.relics;
        assert.match(html, new RegExp('Biggest relic bonus</div><div class="gp-tile-value gp-tile-text" style="color:var\\(--max\\)">\\' + relics.biggest.label + '<'));
        assert.match(html, new RegExp('data-k="relicFamily" data-v="all">All <span class="gp-chip-count">' + relics.bonuses.length + '<'));
        assert.match(html, /feeds eEcon/);
        assert.match(render(models.full, { collView: 'relics', relicFamily: 'economy' }), /gp-rbonus-name">Coins<\/span><b class="gp-tone-gold">/);
      },
    ],
  ]));

test('every view over the hostile, unknowns, minimal and empty models', (t) =>
  table(t, [
    [
      'hostile names stay text',
      () => {
        for (const view of VIEWS) {
          const html = render(models.hostile, { collView: view, cardGroup: true });
          assert.doesNotMatch(html, /<img|<b>bold/, view);
          for (const value of html.match(/="[^"]*"/g)) assert.doesNotMatch(value.slice(2, -1), /[<>]/, view + ' ' + value);
          assert.doesNotMatch(html.replace(/<[^>]*>/g, ''), /"/, view);
        }
      },
    ],
    [
      'a model whose sections are all null shows each view’s missing-section panel',
      () => {
        const none = Object.fromEntries(GameProfileData.SECTIONS.map((key) => [key, null]));
        const names = { cards: 'Cards', modules: 'Modules', uws: 'Ultimate Weapons', relics: 'Relics and themes' };
        for (const view of VIEWS) assert.match(render(none, { collView: view }), new RegExp(names[view] + ' couldn’t be read from this export\\.'), view);
        assert.doesNotMatch(render(none, {}), /gp-chip-count/, 'no counts without sections');
        for (const [key, name] of [['cards', 'Cards'], ['modules', 'Modules'], ['uws', 'Ultimate Weapons'], ['relics', 'Relics and themes']]) {
          assert.match(GameProfileView.SECTIONS[key](none, {}, { format: f }), new RegExp(name + ' couldn’t be read'));
        }
      },
    ],
    [
      'the minimal and unknowns exports draw; unknown items show by ID',
      () => {
        for (const view of VIEWS) render(models.minimal, { collView: view });
        const cards = render(models.unknowns, { collView: 'cards', cardFilter: 'all' });
        const unknownCard = models.unknowns.cards.cards.find((c) => !c.known);
        assert.match(cards, new RegExp('class="gp-ccard unknown[^"]*"[^>]*data-v="' + unknownCard.index + '"'));
        assert.match(cards, new RegExp('gp-ccard-name">Card #' + unknownCard.index + '<'));
        const modules = render(models.unknowns, { collView: 'modules', modQ: 'Module #999' });
        assert.match(modules, /<\/span> Module #999<\/td>/);
        const relics = render(models.unknowns, { collView: 'relics' });
        assert.match(relics, /Relic #99<\/b><br>Not in Corvane’s reference data yet<br>Owned/);
        assert.match(relics, new RegExp((models.unknowns.relics.total - models.unknowns.relics.catalogTotal) + ' relic slots in the save aren’t in Corvane’s reference data 1\\.0 yet and show by ID\\.'));
      },
    ],
    [
      'no rendered text names the third-party kit; the sub-tabs carry their counts',
      () => {
        for (const view of VIEWS) assert.doesNotMatch(render(models.full, { collView: view }), /TheTowerSDK/, view);
        const html = render(models.full, { collView: 'nonsense' });
        const c = models.full;
        assert.match(html, /class="gp-subtab on" aria-pressed="true" data-action="gp-set" data-k="collView" data-v="cards">Cards/);
        for (const [label, done, total] of [['Cards', c.cards.unlocked, c.cards.total], ['Modules', c.modules.collected, c.modules.uniqueTotal], ['Ultimate Weapons', c.ultimateWeapons.unlocked, c.ultimateWeapons.total], ['Relics &amp; Themes', c.relics.owned, c.relics.total]]) {
          assert.match(html, new RegExp('>' + label + ' <span class="gp-chip-count">' + done + '/' + total + '<'));
        }
      },
    ],
  ]));
