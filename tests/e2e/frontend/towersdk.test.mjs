// Corvane's reference data, the modules of /vendor/towersdk.js: the decoder, the save readers over the fixture
// exports, and lookups that a save-given key must not turn into an inherited member.
import { createRequire } from 'node:module';
const require = createRequire(import.meta.url);
const test = require('node:test');
const assert = require('node:assert/strict');
const { importPageModule } = require('./support/page_modules.js');
const { exportText } = require('./support/export_fixture.js');

const sdk = (await importPageModule('towersdk')).TowerSDK;
const bytes = (text) => new TextEncoder().encode(text);
const decode = (text) => sdk.decodeInflatedSave(typeof text === 'string' ? bytes(text) : text);
const nested = (depth) => '{"BattleHistory":' + '['.repeat(depth - 1) + ']'.repeat(depth - 1) + '}';

test('the kit is one frozen object of functions and tables, with its own texts', () => {
  assert.ok(Object.isFrozen(sdk));
  assert.equal(sdk.SDK_NAME, 'Corvane’s reference data');
  assert.equal(sdk.SDK_VERSION, '1.0');
  for (const key of ['SDK_COMMIT', 'SDK_PROJECT_URL', 'SDK_LICENSE_URL']) assert.equal(sdk[key], '', key);
  assert.ok(Object.isFrozen(sdk.CARD_TEMPLATES[0]));
  assert.throws(() => {
    'use strict';
    sdk.MODULE_RARITY_LEVEL_CAPS.Common = 1;
  }, TypeError);
});

test('decodeInflatedSave', async (t) => {
  const NOT_CONTAINER = /not a JSON object or list/;
  const rows = [
    {
      name: 'keys lower-cased at every depth, values unchanged',
      input: '{"BattleHistory":[],"CardLevel":[1],"Nested":{"InnerKey":2}}',
      expected: { battleHistory: [], cardLevel: [1], nested: { innerKey: 2 } },
    },
    { name: 'a list holding one save object', input: '[{"CardLevel":[1],"Other":{"A":1}}]', expected: [{ cardLevel: [1], other: { a: 1 } }] },
    { name: 'leading byte-order marks', input: '\uFEFF\uFEFF{"CardLevel":[]}', expected: { cardLevel: [] } },
    { name: 'a key spelled with an escape', input: '{"\\u0043ardLevel":[2]}', expected: { cardLevel: [2] } },
    { name: 'the same key twice (the later value holds)', input: '{"CardLevel":[1],"CardLevel":[2]}', expected: { cardLevel: [2] } },
    { name: 'quotes and brackets inside texts', input: '{"CardLevel":["a\\"{[","}"],"B":"\\\\"}', expected: { cardLevel: ['a"{[', '}'], b: '\\' } },
    { name: 'containers nested 100 deep', input: nested(100), check: (root) => assert.ok(Array.isArray(root.battleHistory)) },
    { name: 'containers nested 101 deep', input: nested(101), error: /nested deeper than 100 levels/ },
    { name: 'containers nested 100,000 deep', input: '['.repeat(100000) + ']'.repeat(100000), error: /nested deeper than 100 levels/ },
    { name: 'bytes C3 28 inside a text', input: Uint8Array.from([0x7b, 0x22, 0xc3, 0x28, 0x22, 0x3a, 0x31, 0x7d]), error: /not UTF-8 text/ },
    { name: 'a number', input: '42', error: NOT_CONTAINER },
    { name: 'a text', input: '"text"', error: NOT_CONTAINER },
    { name: 'null', input: 'null', error: NOT_CONTAINER },
    { name: 'empty bytes', input: '', error: NOT_CONTAINER },
    { name: 'a lone brace', input: '{', error: NOT_CONTAINER },
    { name: 'a key __proto__', input: '{"CardLevel":[],"__proto__":{"polluted":1}}', error: /unsafe key "__proto__"/ },
    { name: 'a key constructor deep down', input: '{"CardLevel":[{"A":[{"constructor":1}]}]}', error: /unsafe key "constructor"/ },
    { name: 'a key Prototype (lower-cased to prototype)', input: '{"CardLevel":[],"X":{"Prototype":1}}', error: /unsafe key "Prototype"/ },
    { name: 'an escaped __proto__', input: '{"CardLevel":[],"\\u005f_proto__":1}', error: /unsafe key "__proto__"/ },
    { name: 'CardLevel and cardLevel in one object', input: '{"CardLevel":[1],"cardLevel":[2]}', error: /conflicting keys "CardLevel" and "cardLevel"/ },
    { name: 'conflicting keys deep down', input: '{"CardLevel":[],"X":[{"a":1,"b":2,"A":3}]}', error: /conflicting keys "a" and "A"/ },
    { name: 'an escaped capital against its lower-case twin', input: '{"\\u0043ardLevel":[1],"cardLevel":[2]}', error: /conflicting keys "CardLevel" and "cardLevel"/ },
    { name: 'an empty object', input: '{}', error: /holds no save data/ },
    { name: 'an object without the main lists', input: '{"UserName":"x","CardLevel":3}', error: /holds no save data/ },
    { name: 'a list of objects without the main lists', input: '[{"UserName":"x"}]', error: /holds no save data/ },
  ];
  for (const row of rows) {
    await t.test(row.name, () => {
      if (row.error) {
        let thrown;
        try {
          decode(row.input);
        } catch (error) {
          thrown = error;
        }
        assert.ok(thrown, 'throws');
        assert.equal(thrown.name, 'Error');
        assert.match(thrown.message, row.error);
        assert.match(thrown.message, /^The tool export [^\n]+\.$/, 'a readable sentence');
        return;
      }
      const root = decode(row.input);
      if (row.check) row.check(root);
      else assert.deepEqual(JSON.parse(JSON.stringify(root)), row.expected);
    });
  }
  await t.test('the input bytes are not changed and nothing is polluted', () => {
    const input = bytes('{"CardLevel":[1],"X":{"Y":2}}');
    const before = Array.from(input);
    decode(input);
    assert.deepEqual(Array.from(input), before);
    assert.throws(() => decode('{"CardLevel":[],"__proto__":{"polluted":1}}'));
    assert.equal({}.polluted, undefined);
    assert.equal(Object.prototype.polluted, undefined);
  });
});

const full = decode(exportText('full'));
const empty = { cardLevel: [] };

// Field name to type: "number", "string", "boolean", "array", "object", "function", "null" or a list of them.
function assertShape(value, shape, where) {
  for (const [key, types] of Object.entries(shape)) {
    const allowed = [].concat(types);
    const actual = value[key];
    const kind = actual === null ? 'null' : Array.isArray(actual) ? 'array' : typeof actual;
    assert.ok(allowed.includes(kind), `${where}.${key} is ${kind}, expected ${allowed.join(' or ')}`);
  }
}

test('readers over the full export give their fields', async (t) => {
  const moduleShape = {
    guid: 'string',
    infoIndex: ['number', 'null'],
    category: 'string',
    role: 'string',
    level: 'number',
    rarityLabel: ['string', 'null'],
    effects: 'array',
    coinsSpent: 'number',
    shardsSpent: 'number',
    favorite: 'boolean',
    isNew: 'boolean',
    mappedName: ['string', 'null'],
    mappedInitials: ['string', 'null'],
  };
  const rows = [
    [
      'readLabsFromSaveRoot',
      () => {
        const labs = sdk.readLabsFromSaveRoot(full);
        assertShape(labs, { researches: 'array', activeQueue: 'array', researchesComplete: 'number', totalCoinsSpentOnResearch: 'number' }, 'labs');
        assertShape(labs.researches[0], { index: 'number', displayName: 'string', slug: 'string', category: 'string', level: 'number', percentComplete: 'number' }, 'research');
        const running = labs.activeQueue.find((slot) => slot.research);
        assertShape(running, { slotIndex: 'number', active: 'boolean', speedUp: 'number', speedUpRemainingSeconds: 'number', research: 'object' }, 'slot');
        assertShape(running.research, { index: 'number', displayName: 'string', level: 'number', percentComplete: 'number', remainingSeconds: 'number' }, 'queued');
        assert.equal(labs.activeQueue.find((slot) => !slot.active).research, null);
      },
    ],
    [
      'readCardsFromSaveRoot',
      () => {
        const { cards } = sdk.readCardsFromSaveRoot(full);
        assert.equal(cards.length, full.cardLevel.length);
        assertShape(cards[0], { index: 'number', name: 'string', level: 'number', count: 'number', unlocked: 'boolean', active: 'boolean', masteryUnlocked: 'boolean' }, 'card');
        assert.equal(cards[7].name, null, 'a retired save slot has no name');
      },
    ],
    [
      'readModulesFromSaveRoot',
      () => {
        const modules = sdk.readModulesFromSaveRoot(full);
        assert.equal(modules.equipped.length, 4);
        assertShape(modules.equipped[0], moduleShape, 'equipped');
        assertShape(modules.inventory[0], Object.assign({ recordIndex: 'number' }, moduleShape), 'inventory');
        assert.deepEqual({ ...modules.shards }, { cannon: 1200, armor: 900, generator: null, core: null });
      },
    ],
    [
      'buildUltimateWeaponSaveRows',
      () => {
        const rows = sdk.buildUltimateWeaponSaveRows(sdk.readUltimateWeaponsFromSaveRoot(full));
        assert.equal(rows.length, 9);
        assertShape(rows[0], { slotIndex: 'number', name: 'string', label: 'string', unlocked: 'boolean', advancedUnlocked: 'boolean', stats: 'array' }, 'weapon');
        assertShape(rows[0].stats[0], { name: 'string', level: 'number', displayValue: 'string', isPlus: 'boolean', advancedLocked: 'boolean' }, 'stat');
        assert.equal(rows[0].stats.at(-1).isPlus, true, 'the plus stat is last');
        assert.ok(sdk.uwStoneChartData[rows[0].name.toLowerCase().replace(/[^a-z0-9]+/g, '_')], 'the chart is keyed by the weapon slug');
      },
    ],
    [
      'readWorkshopFromSaveRoot',
      () => assertShape(sdk.readWorkshopFromSaveRoot(full).meta, { totalCoinsSpentWorkshop: 'number', totalCoinsSpentEnhancements: 'number', totalUpgradesBought: 'number' }, 'meta'),
    ],
    [
      'readGuardiansFromSaveRoot',
      () => {
        const guardian = sdk.readGuardiansFromSaveRoot(full);
        assertShape(
          guardian,
          { guardianUnlocked: 'boolean', chips: 'array', equippedChips: 'array', slotsUnlocked: 'number', skins: 'array', skinIndex: 'number', totalDamage: 'number', totalCoins: 'number', totalCatches: 'number' },
          'guardian'
        );
        assertShape(guardian.chips[0], { slotIndex: 'number', chipType: 'string', targetKey: 'string', label: 'string', unlocked: 'boolean', statLevels: 'array', equippedSlot: 'number' }, 'chip');
        assert.ok(sdk.guardianUpgrades[guardian.chips[0].targetKey], 'a chip names its upgrade table');
        assertShape(guardian.skins[0], { index: 'number', label: 'string', unlocked: 'boolean', selected: 'boolean' }, 'skin');
      },
    ],
    [
      'readBotsFromSaveRoot',
      () => {
        const bots = sdk.readBotsFromSaveRoot(full);
        assertShape(
          bots,
          { currentPreset: 'number', presetNames: 'array', bots: 'array', presets: 'array', labLevels: 'object', synchronicity: 'object', totalMedalsSpent: ['number', 'null'], totalCoins: 'number', totalDamage: 'number', totalStuns: 'number' },
          'bots'
        );
        assert.equal(bots.presets.length, 3);
        assertShape(bots.bots[0], { index: 'number', name: 'string', unlocked: 'boolean', active: 'boolean', statLevels: 'array', plusUnlocked: 'boolean', plusLevel: 'number' }, 'bot');
        // The export's preset levels are in save order [secondary, range, cooldown, primary].
        assert.deepEqual(Array.from(bots.presets[0].bots[0].statLevels), [10, 4, 5, 3]);
        assertShape(bots.synchronicity, { unlocked: 'boolean', level: 'number', slots: 'number', bots: 'array' }, 'synchronicity');
      },
    ],
    [
      'readVaultFromSaveRoot',
      () => {
        const vault = sdk.readVaultFromSaveRoot(full);
        assertShape(vault, { keys: 'number', totalKeysEarned: 'number', v29: 'object' }, 'vault');
        const upgrade = sdk.VAULT_V29_POWER.upgrades[0];
        assert.equal(vault.v29.levels[sdk.vaultV29RowKey('power', upgrade.category, upgrade.name)], 3);
        assert.equal(vault.v29.levels[sdk.vaultV29RowKey('power', 'Ultimate Weapons', '__unlock__')], 1);
        assert.equal(sdk.vaultV29RowKey('enemy', 'Enemies I', 'Basic:Health'), 'v29:enemy:Enemies I:Basic:Health');
        assert.equal(vault.v29.upgradeCount, 4);
      },
    ],
    [
      'tables',
      () => {
        assertShape(sdk.listPerkCatalogRows()[0], { index: 'number', name: 'string', pool: 'string' }, 'perk');
        assert.deepEqual(new Set(sdk.listPerkCatalogRows().map((row) => row.pool)), new Set(['standard', 'ultimate_weapon', 'trade_off']));
        const lab = sdk.findToolLabBySlug('recovery_package_mastery');
        assert.match(lab.levels[0].duration, /^\d+:\d+:\d+$/);
        assert.equal(typeof lab.levels[0].cost, 'number');
        assertShape(sdk.TIER_COIN_BONUS_ROWS[0], { tier: 'number', coinBonus: 'number' }, 'tier bonus');
        assertShape(sdk.TIER_UNLOCK_REQUIREMENT_ROWS[0], { tier: 'number', requiredPreviousTier: 'number', requiredWave: 'number' }, 'tier requirement');
        assert.equal(sdk.TOURNAMENT_LEAGUE_LIST.length, Object.keys(sdk.TOURNAMENT_LEAGUE_TIER_BASES).length);
        assertShape(
          sdk.CARD_TEMPLATES[0],
          { name: 'string', rarity: 'string', description: 'string', levelType: 'string', levelValues: 'array', masteryName: 'string', masteryValues: 'array' },
          'card template'
        );
        assert.equal(sdk.CARD_SAVE_LEVEL_COPY_REQUIREMENTS.length, sdk.CARD_LEVELS.length + 1);
        assert.equal(sdk.MODULE_INFO_CATALOG[0].name, '', 'row 0 is a nameless placeholder');
        assertShape(sdk.findModuleInfoCatalogRow(2), { infoIndex: 'number', name: 'string', category: 'string', initials: 'string', unique: 'boolean' }, 'module row');
        const unique = sdk.UNIQUE_MODULE_TEMPLATES[0];
        assert.equal(typeof unique.description(5), 'string');
        assertShape(sdk.findModuleEffect(1), { label: 'string', rarityName: 'string', benefitValue: 'number' }, 'effect');
        assert.equal(typeof sdk.MODULE_SUBSTAT_CANONICAL_DATA.Cannon.substats[0].valuesByRarity.Epic, 'string');
        assert.equal(sdk.findRarityLabel(12), 'Ancestral 3');
        assertShape(sdk.RELIC_ENUM[0], { value: 'number', label: 'string', relic: 'string' }, 'relic');
        assertShape(sdk.RELIC_TEMPLATES[0], { name: 'string', bonusType: 'string', value: 'string', rarity: 'string', type: 'string', event: 'string', requirement: 'string' }, 'relic template');
        assertShape(sdk.listThemeCatalogRowsByCategory('tower')[0], { catalogIndex: 'number', label: 'string', name: 'string' }, 'theme');
        assert.equal(sdk.computeThemePassiveCoinBonus({ tower: 2, menu: 4 }), 1.02);
        assertShape(sdk.getWorkshopStatDefinitions()[0], { category: 'string', label: 'string', maxLevel: 'number', levels: 'array' }, 'workshop stat');
        assertShape(sdk.getWorkshopEnhancementDefinitions()[0], { category: 'string', key: 'string', label: 'string', maxLevel: 'number' }, 'enhancement');
        const bot = sdk.BOT_UPGRADES_DATA[0];
        assertShape(bot, { name: 'string', label: 'string', statOrder: 'array', stats: 'object', costs: 'array', plus: 'object', labInfo: 'object' }, 'bot data');
        assert.ok(sdk.findToolLabBySlug(bot.labInfo.name.toLowerCase().replace(/\s+/g, '_')), 'a bot names a lab of the catalog');
        assertShape(sdk.VAULT_V29_ENEMY.upgrades[0], { category: 'string', enemy: 'string', stat: 'string', vaultId: 'number', levelCosts: 'array' }, 'vault upgrade');
        assert.equal(sdk.MILESTONE_WAVES.length, 23);
        assertShape(sdk.MILESTONE_TIER_TRACKS[0], { tier: 'number', track: 'string', waveRewards: 'array' }, 'milestones');
        assert.equal(sdk.getKilledByFromSave(2, 'Unknown'), 'Tank');
        assert.equal(sdk.getKilledByFromSave(undefined, 'Unknown'), 'Unknown');
        assert.equal(sdk.getKilledByFromSave(99, 'Unknown'), null);
        for (const [raw, seconds] of [[90, 90], ['90', 90], ['1:02:03', 3723], ['1.00:00:10', 86410], [{ Value: 5 }, null], [{ seconds: 7 }, 7], ['soon', null], [null, null]]) {
          assert.equal(sdk.readDurationSecondsFromSave(raw), seconds, JSON.stringify(raw));
        }
      },
    ],
  ];
  for (const [name, check] of rows) await t.test(name, check);
});

test('readers of a root without their keys give an empty reading and never throw', async (t) => {
  for (const root of [empty, {}, null, 42, []]) {
    await t.test(JSON.stringify(root), () => {
      if (root === null || typeof root !== 'object' || Array.isArray(root)) assert.equal(sdk.readLabsFromSaveRoot(root), null);
      else assert.deepEqual(JSON.parse(JSON.stringify(sdk.readLabsFromSaveRoot(root))), { researches: [], activeQueue: [], researchesComplete: 0, totalCoinsSpentOnResearch: 0 });
      assert.equal(sdk.readCardsFromSaveRoot(root).cards.length, 0);
      const modules = sdk.readModulesFromSaveRoot(root);
      assert.equal(modules.equipped.length + modules.inventory.length, 0);
      assert.equal(sdk.buildUltimateWeaponSaveRows(sdk.readUltimateWeaponsFromSaveRoot(root)).every((row) => !row.unlocked), true);
      assert.equal(sdk.readWorkshopFromSaveRoot(root).meta.totalCoinsSpentWorkshop, null);
      assert.equal(sdk.readGuardiansFromSaveRoot(root).chips.length, 0);
      assert.equal(sdk.readBotsFromSaveRoot(root).bots.length, 0);
      assert.equal(sdk.readVaultFromSaveRoot(root).v29.upgradeCount, 0);
    });
  }
});

test('readers do not write to the root they are given', () => {
  const root = decode(exportText('full'));
  const before = JSON.stringify(root);
  for (const read of ['readLabsFromSaveRoot', 'readCardsFromSaveRoot', 'readModulesFromSaveRoot', 'readUltimateWeaponsFromSaveRoot', 'readWorkshopFromSaveRoot', 'readGuardiansFromSaveRoot', 'readBotsFromSaveRoot', 'readVaultFromSaveRoot']) {
    sdk[read](root);
  }
  assert.equal(JSON.stringify(root), before);
});

test('lookups by a save-given key find nothing inherited', async (t) => {
  const keys = ['constructor', '__proto__', 'toString', 'hasOwnProperty', -1, 1.5, 2 ** 53, 1e300, NaN, '1', null, undefined, {}];
  const lookups = [
    ['findPerkNameByIndex', (key) => sdk.findPerkNameByIndex(key), null],
    ['findModuleInfoCatalogRow', (key) => sdk.findModuleInfoCatalogRow(key), null],
    ['findModuleEffect', (key) => sdk.findModuleEffect(key), null],
    ['findRarityLabel', (key) => sdk.findRarityLabel(key), null],
    ['findToolLabBySlug', (key) => sdk.findToolLabBySlug(key), null],
    ['MODULE_RARITY_LEVEL_CAPS', (key) => sdk.MODULE_RARITY_LEVEL_CAPS[key], undefined],
    ['TOURNAMENT_LEAGUE_TIER_BASES', (key) => sdk.TOURNAMENT_LEAGUE_TIER_BASES[key], undefined],
    ['uwStoneChartData', (key) => sdk.uwStoneChartData[key], undefined],
    ['guardianUpgrades', (key) => sdk.guardianUpgrades[key], undefined],
    ['MODULE_SUBSTAT_CANONICAL_DATA', (key) => sdk.MODULE_SUBSTAT_CANONICAL_DATA[key], undefined],
    ['getKilledByFromSave', (key) => sdk.getKilledByFromSave(key, 'Unknown'), null],
  ];
  for (const [name, lookup, notFound] of lookups) {
    await t.test(name, () => {
      for (const key of keys) {
        // A missing cause of death is the fallback, and a numeric text is an enemy type, not a lookup miss.
        if ((key === null || key === undefined || key === '1') && name === 'getKilledByFromSave') continue;
        assert.equal(lookup(key), notFound, `${name}(${String(key)})`);
      }
    });
  }
  assert.equal(sdk.computeThemePassiveCoinBonus({ constructor: 5, toString: 3 }), 1);
  assert.equal(sdk.readVaultFromSaveRoot({ vault: { upgrades: [{ vaultId: '__proto__', level: 3 }], unlockedGroups: ['toString'] } }).v29.unknownGroups[0], 'toString');
});
