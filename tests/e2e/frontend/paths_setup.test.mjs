// Upgrade path setups, static/upgrade-paths-setup.js: the catalogue of presets a save offers,
// the setup keys and the loadout a setup wears. Every root is deep-frozen, so a function that wrote to it
// would throw; apply's copies are compared with the original.
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
const require = createRequire(import.meta.url);
const __dirname = require('node:path').dirname(fileURLToPath(import.meta.url));
const test = require('node:test');
const assert = require('node:assert/strict');
const { importPageModule } = require('./support/page_modules.js');
const path = require('node:path');
const { deepFreeze } = require('./support/deep_freeze.js');
const { makeExport } = require('./support/export_fixture.js');

const sourceDir = process.env.CORVANE_SOURCE_DIR || path.join(__dirname, '../../..');
const Setup = require(path.join(sourceDir, 'static/upgrade-paths-setup.js'));
const sdk = (await importPageModule('towersdk')).TowerSDK;
const decoded = (variant, overrides) => deepFreeze(sdk.decodeInflatedSave(new TextEncoder().encode(JSON.stringify(makeExport(variant, overrides)))));
const plain = (value) => JSON.parse(JSON.stringify(value));

// Small camelCase roots: a workshop of six two-level lists and five presets.
const workshop = (presetLevel) => ({
  upgradeWorkshopLevel: [1, 2],
  upgradeWorkshopDefenseLevel: [1, 2],
  upgradeWorkshopUtilityLevel: [1, 2],
  enhancementLevel: [0, 1],
  enhancementDefenseLevel: [0, 1],
  enhancementUtilityLevel: [0, 1],
  presetUpgradeWorkshopLevel: presetLevel(),
  presetUpgradeWorkshopDefenseLevel: presetLevel(),
  presetUpgradeWorkshopUtilityLevel: presetLevel(),
  presetEnhancementLevel: presetLevel(),
  presetEnhancementDefenseLevel: presetLevel(),
  presetEnhancementUtilityLevel: presetLevel(),
  workshopPresetName: ['', '', '', '', ''],
  currentWorkshopPreset: 0,
});
const cards = (names, slots) => ({
  presetName: names,
  slotPresetCardInt: Array.from({ length: slots }, (_, i) => i % 5),
  slotPresetCardAssignedBool: Array.from({ length: slots }, () => true),
  cardActive: [true, false, false, false, false],
  cardLevel: [1, 1, 1, 1, 1],
  currentPreset: 0,
});
const bot = (fields) => Object.assign({ active: true, unlocked: true, levels: [5, 5], selectedLevels: [5, 5] }, fields);
const globalPreset = (name, indices) => ({ presetName: name, workshopIndex: 0, cardsIndex: 0, modulesIndex: 0, botsIndex: 0, ...indices });

test('presets: the catalogue a save offers', async (t) => {
  const rows = [
    {
      name: 'five empty workshop presets offer only the in-game one',
      root: workshop(() => new Array(10).fill(0)),
      check: (info) => assert.deepEqual(plain(info.kinds.workshop), [{ index: 0, name: 'Preset 1' }]),
    },
    {
      name: 'a workshop preset with a level is offered by its name',
      root: { ...workshop(() => [0, 0, 0, 0, 0, 3, 0, 0, 0, 0]), workshopPresetName: ['', '', ' Push ', '', ''] },
      check: (info) => assert.deepEqual(plain(info.kinds.workshop), [{ index: 0, name: 'Preset 1' }, { index: 2, name: 'Push' }]),
    },
    {
      name: 'cards with 30 slots over 4 names: stride 0, no card preset readable',
      root: cards(['a', 'b', 'c', 'd'], 30),
      check: (info) => assert.deepEqual(plain(info.kinds.cards), [{ index: 0, name: 'Preset 1', unread: true, count: 0 }]),
    },
    {
      name: 'cards over 2 names: each preset with the cards it assigns',
      root: { ...cards(['Farm', ''], 6), slotPresetCardAssignedBool: [true, true, false, true, false, false] },
      check: (info) => assert.deepEqual(plain(info.kinds.cards), [{ index: 0, name: 'Farm', count: 2 }, { index: 1, name: 'Preset 2', count: 1 }]),
    },
    {
      name: 'two globals on the same presets, one named: one entry, the named one',
      root: { currentGlobalPreset: 0, globalPresets: [globalPreset('', { workshopIndex: 0 }), globalPreset('Daily', { workshopIndex: 0 })] },
      check: (info) => assert.deepEqual(info.globals.map((g) => [g.index, g.name]), [[1, 'Daily']]),
    },
    {
      name: 'two globals on the same presets, both default, one current: the current one',
      root: { currentGlobalPreset: 1, globalPresets: [globalPreset(''), globalPreset('')] },
      check: (info) => assert.deepEqual(info.globals.map((g) => [g.index, g.name, g.inGame]), [[1, 'Preset 2', true]]),
    },
    {
      name: 'a global whose card preset cannot be read stays a separate entry',
      root: { ...cards(['Farm', 'Push'], 10), globalPresets: [globalPreset(''), globalPreset('', { cardsIndex: 4 })] },
      check: (info) => {
        assert.equal(info.globals.length, 2);
        assert.deepEqual(plain(info.globals[1].unreadable), ['cards']);
        assert.equal(info.globals[1].inGame, false);
        assert.match(Setup.key(info.globals[1].setup) + info.globals[1].unreadable.map((kind) => '!' + kind + info.globals[1].indices[kind]).join(''), /!cards4$/);
      },
    },
    {
      name: 'a bot preset a global names is offered even with every bot switched off',
      root: { flameBotPresets: [bot(), bot({ active: false }), bot({ active: false })], globalPresets: [globalPreset('Push', { botsIndex: 2 })] },
      check: (info) => assert.deepEqual(info.kinds.bots.map((entry) => entry.index), [0, 2]),
    },
    {
      name: 'a module preset that is not an object is not offered, even when a global names it',
      root: {
        moduleEquipped: [{ guid: 'a' }],
        modulePresets: [{ primaryModuleGuids: ['a'] }, 'junk', { presetName: ' Spare ', primaryModuleGuids: ['a'] }],
        globalPresets: [globalPreset('', { modulesIndex: 1 })],
      },
      check: (info) => {
        assert.deepEqual(plain(info.kinds.modules), [{ index: 0, name: 'Preset 1' }, { index: 2, name: 'Spare' }]);
        assert.deepEqual(plain(info.globals[0].unreadable), ['modules']);
      },
    },
    {
      name: 'the full export: the in-game preset numbers and named presets',
      root: decoded('full'),
      check: (info) => {
        assert.deepEqual(plain(info.current), { workshop: 0, cards: 1, modules: 0, bots: 0 });
        // Workshop presets 3 and 5 are empty but named by globals.
        assert.deepEqual(info.kinds.workshop.map((entry) => entry.name), ['Economy', 'Push', 'Preset 3', 'Preset 5']);
        assert.ok(info.kinds.cards.some((entry) => entry.name === 'Farm' && entry.count === 6));
        assert.equal(info.kinds.modules[0].name, 'Main');
      },
    },
  ];
  for (const row of rows) {
    await t.test(row.name, () => row.check(Setup.presets(deepFreeze(row.root))));
  }
});

test('setup keys', async (t) => {
  const rows = [
    { name: 'key of workshop 2 and modules 1', run: () => Setup.key({ workshop: 2, modules: 1 }), expected: 'w2.m1' },
    { name: 'marksKey of workshop 2 and modules 1', run: () => Setup.marksKey({ workshop: 2, modules: 1 }), expected: 'w2.c-.m1.b-' },
    { name: 'key of nothing', run: () => Setup.key({}), expected: 'game' },
    { name: 'marksKey of the stored In game choice', run: () => Setup.marksKey({ workshop: null, cards: null }), expected: 'game' },
    { name: 'a numeric text counts, truncated', run: () => Setup.key({ cards: '3.7' }), expected: 'c3' },
    { name: 'isInGame of nulls', run: () => Setup.isInGame({ workshop: null, bots: undefined }), expected: true },
    { name: 'isStoredInGame of a text number', run: () => Setup.isStoredInGame({ cards: '3' }), expected: true },
    { name: 'isStoredInGame of a number', run: () => Setup.isStoredInGame({ cards: 3 }), expected: false },
    {
      name: 'normalize drops the in-game number and presets not offered',
      run: () => plain(Setup.normalize({ workshop: 0, cards: 1, modules: 9 }, { current: { workshop: 0, cards: 0, modules: 0, bots: 0 }, kinds: { workshop: [], cards: [{ index: 1 }], modules: [], bots: [] } })),
      expected: { workshop: null, cards: 1, modules: null, bots: null },
    },
  ];
  for (const row of rows) await t.test(row.name, () => assert.deepEqual(row.run(), row.expected));
});

test('apply: the loadout a setup wears', async (t) => {
  const moduleRoot = () => ({
    moduleEquipped: [{ guid: 'a', level: 1 }],
    inventory: [{ guid: 'b', level: 2 }],
    assistModuleSlots: [{ type: 1, level: 3, equippedModule: null }, { type: 0, level: 4, equippedModule: null }],
    modulePresets: [
      { presetName: 'Main', primaryModuleGuids: ['a'], assistModuleGuids: [] },
      { presetName: 'Other', primaryModuleGuids: ['b', 'gone'], assistModuleGuids: ['a', 'b'] },
    ],
    currentModulePreset: 0,
  });
  const rows = [
    {
      name: 'a module preset naming a module no longer held: the warning and an empty slot',
      root: moduleRoot(),
      setup: { modules: 1 },
      check: (result) => {
        assert.deepEqual(result.warnings, ['1 module in that preset is no longer in the save and count as empty slots.']);
        assert.deepEqual(plain(result.root.moduleEquipped), [{ guid: 'b', level: 2 }, null]);
        assert.deepEqual(plain(result.root.assistModuleSlots), [
          { type: 1, level: 3, equippedModule: { guid: 'b', level: 2 } },
          { type: 0, level: 4, equippedModule: { guid: 'a', level: 1 } },
        ]);
        assert.equal(result.root.currentModulePreset, 1);
      },
    },
    {
      name: 'an in-game setup on bot preset 2: a new root with that preset in the first slot',
      root: { currentBotPreset: 2, flameBotPresets: [bot({ levels: [1, 1], selectedLevels: [1, 1] }), bot(), bot({ levels: [7, 8], selectedLevels: [7, 8] })] },
      setup: {},
      check: (result, root) => {
        assert.notEqual(result.root, root);
        assert.deepEqual(plain(result.root.flameBotPresets[0].levels), [7, 8]);
        assert.equal(result.root.currentBotPreset, 0);
        assert.deepEqual(result.warnings, []);
      },
    },
    {
      name: 'an in-game setup on bot preset 0 at the selected levels: the original root',
      root: { currentBotPreset: 0, flameBotPresets: [bot()] },
      setup: {},
      check: (result, root) => assert.equal(result.root, root),
    },
    {
      name: 'bot selected levels below the levels: each level lowered to the selection',
      root: { flameBotPresets: [bot({ levels: [5, 6, 7], selectedLevels: [3, 9, 'x'] })] },
      setup: {},
      check: (result) => assert.deepEqual(plain(result.root.flameBotPresets[0].levels), [3, 6, 7]),
    },
    {
      name: 'a bot with no record in the chosen preset, unlocked: switched off and reported',
      root: { flameBotPresets: [bot()], thunderBotPresets: [bot({ unlocked: false }), bot()] },
      setup: { bots: 1 },
      check: (result) => {
        assert.equal(result.root.flameBotPresets[0].active, false);
        assert.equal(result.root.thunderBotPresets[0].active, true);
        assert.deepEqual(result.warnings, ['Bot preset 2 has no record of the Flame Bot; it counts as switched off.']);
      },
    },
    {
      name: 'a stored card preset number the save lost: in-game cards and the warning',
      root: cards(['Farm', 'Push'], 10),
      setup: { cards: 3 },
      check: (result, root) => {
        assert.equal(result.setup.cards, null);
        assert.deepEqual(result.warnings, ['The save has no card preset 4 any more; using the in-game cards.']);
        assert.equal(result.root, root);
      },
    },
    {
      name: 'a workshop preset: its six blocks replace the live lists',
      root: workshop(() => [0, 0, 4, 5, 0, 0, 0, 0, 0, 0]),
      setup: { workshop: 1 },
      check: (result) => {
        assert.deepEqual(plain(result.root.upgradeWorkshopLevel), [4, 5]);
        assert.deepEqual(plain(result.root.enhancementUtilityLevel), [4, 5]);
        assert.equal(result.root.currentWorkshopPreset, 1);
        assert.deepEqual(plain(result.setup), { workshop: 1, cards: null, modules: null, bots: null });
      },
    },
    {
      name: 'a card preset: its flags become the active cards',
      root: { ...cards(['Farm', 'Push'], 6), slotPresetCardAssignedBool: [true, false, false, false, true, true] },
      setup: { cards: 1 },
      check: (result) => {
        assert.deepEqual(plain(result.root.cardActive), [true, false, false, false, true]);
        assert.equal(result.root.currentPreset, 1);
      },
    },
  ];
  for (const row of rows) {
    await t.test(row.name, () => {
      const root = deepFreeze(row.root);
      const before = plain(root);
      row.check(Setup.apply(root, row.setup), root);
      assert.deepEqual(plain(root), before, 'the root given is unchanged');
    });
  }
});

test('matchGlobal: the global a setup stands for', async (t) => {
  const root = deepFreeze({
    ...workshop(() => [0, 0, 1, 1, 2, 2, 0, 0, 0, 0]),
    globalPresets: [globalPreset('Farm'), globalPreset('Push', { workshopIndex: 1 }), globalPreset('Tour', { workshopIndex: 2 })],
  });
  const info = Setup.presets(root);
  const rows = [
    { name: 'a picked global that still exists', setup: { workshop: 1, global: 1 }, expected: 'Push' },
    { name: 'a picked global that was removed: the one with equal indices', setup: { workshop: 2, global: 7 }, expected: 'Tour' },
    { name: 'an in-game setup', setup: {}, expected: null },
    { name: 'a setup of the same presets, not picked', setup: { workshop: 2 }, expected: 'Tour' },
  ];
  for (const row of rows) {
    await t.test(row.name, () => {
      const found = Setup.matchGlobal(row.setup, info);
      assert.equal(found ? found.name : null, row.expected);
    });
  }
});
