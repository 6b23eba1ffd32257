// The profile model's collections and builds (cards, modules, ultimate weapons, relics, themes, workshop,
// labs, guardian, bots, perks, vault, milestones, presets) on Corvane's reference data: one table per builder,
// the edge cases first.
import { createRequire } from 'node:module';
const require = createRequire(import.meta.url);
const test = require('node:test');
const assert = require('node:assert/strict');
const { importPageModule } = require('./support/page_modules.js');
const { makeExport } = require('./support/export_fixture.js');

const sdk = (await importPageModule('towersdk')).TowerSDK;
const GameProfileData = (await importPageModule('profile-data')).GameProfileData;
const plain = (value) => JSON.parse(JSON.stringify(value));
const NOW = Date.parse('2025-05-21T00:00:00Z');

function buildFrom(json, kit) {
  const text = JSON.stringify(Object.assign({ ExportVersion: 1, CardLevel: [] }, json));
  const root = sdk.decodeInflatedSave(new TextEncoder().encode(text));
  const parsed = JSON.parse(text);
  return GameProfileData.build(kit || sdk, root, parsed, { exportedAt: parsed.ExportedAt || '2025-05-20T12:00:00Z', now: NOW });
}
const kitWith = (members) => Object.assign({}, sdk, members);
const labIndex = (slug) => sdk.readLabsFromSaveRoot({ researchLevel: new Array(100).fill(0) }).researches.find((lab) => lab.slug === slug).index;
const levelsWith = (entries) => {
  const levels = new Array(72).fill(0);
  for (const [slug, level] of entries) levels[labIndex(slug)] = level;
  return levels;
};
const moduleRecord = (guid, infoIndex, rarity, level, extra) => Object.assign({ Guid: guid, InfoIndex: infoIndex, CurrentRarity: rarity, Level: level, Effects: [1, 11, 21, 31, 41, 51, 2, 12] }, extra);
// Rarity values of the reference data.
const COMMON = 0;
const LEGENDARY = 5;
const MYTHIC = 7;
const ANCESTRAL_3 = 12;

async function table(t, rows) {
  for (const [name, check] of rows) await t.test(name, check);
}

test('cards', (t) =>
  table(t, [
    [
      'a card at max stars keeps its copies as spare; below max it needs the next requirement step',
      () => {
        const model = buildFrom({ CardLevel: [7, 3], CardCount: [12, 5], CardUnlocked: [true, true] });
        const [top, mid] = model.cards.cards;
        assert.deepEqual([top.stars, top.maxStars, top.atMax, top.spare, top.nextCopies], [7, 7, true, 12, 0]);
        const need = sdk.CARD_SAVE_LEVEL_COPY_REQUIREMENTS;
        assert.deepEqual([mid.atMax, mid.spare, mid.nextCopies], [false, 0, need[4] - need[3]]);
        assert.equal(mid.value, sdk.CARD_TEMPLATES[1].levelValues[2]);
      },
    ],
    [
      '"Recovery Package Chance" takes its mastery from "recovery_package_mastery"',
      () => {
        const cards = new Array(4).fill(1);
        const model = buildFrom({ CardLevel: cards, CardUnlocked: [false, false, false, true], ResearchLevel: levelsWith([['recovery_package_mastery', 4]]) });
        const card = model.cards.cards.find((entry) => entry.name === 'Recovery Package Chance');
        assert.equal(card.masteryLevel, 4);
        assert.equal(card.masteryValue, sdk.CARD_TEMPLATES[3].masteryValues[3]);
      },
    ],
    [
      'presets from a flat and from a nested matrix',
      () => {
        const flat = buildFrom({ PresetName: ['A', ''], SlotsUnlocked: 2, SlotPresetCardInt: [4, 5, 6, 1, 2, 3], SlotPresetCardAssignedBool: [true, false, true, true, true, false], CurrentPreset: 1 });
        assert.deepEqual(plain(flat.cards.presets.map((preset) => [preset.name, preset.slots, preset.current])), [
          ['A', [4, null, 6], false],
          ['Preset 2', [1, 2], true],
        ]);
        const nested = buildFrom({ PresetName: ['', ''], SlotsUnlocked: 1, SlotPresetCardInt: [[4, 5], [1, 2]], SlotPresetCardAssignedBool: [[false, true], [true, false]] });
        assert.deepEqual(plain(nested.cards.presets.map((preset) => preset.slots)), [[null, 5], [1]]);
      },
    ],
    [
      'retired and unknown save slots',
      () => {
        const model = buildFrom({ CardLevel: new Array(33).fill(1), CardUnlocked: Object.assign(new Array(33).fill(false), { 0: true, 32: true }) });
        assert.ok(!model.cards.cards.some((card) => card.index === 7), 'a retired slot with nothing in it is skipped');
        const unknown = model.cards.cards.find((card) => card.index === 32);
        assert.deepEqual([unknown.name, unknown.known, unknown.rarity], ['Card #32', false, 'Common']);
        assert.deepEqual(plain(model.unknowns), [{ kind: 'Card', id: 32, note: 'unlocked in the save' }]);
      },
    ],
    [
      'the full export',
      () => {
        const model = buildFrom(makeExport('full'));
        assert.equal(model.cards.total, sdk.CARD_TEMPLATES.length);
        assert.equal(model.cards.unlocked, 19);
        assert.equal(model.cards.pulledThisYear, 400);
        assert.deepEqual(plain(model.cards.rarities), ['Common', 'Rare', 'Epic']);
        assert.deepEqual(plain(model.cards.cards[0].inPresets), [0, 1, 2, 3, 4]);
      },
    ],
  ]));

test('modules', (t) =>
  table(t, [
    [
      'substat slots open with the level; a Common module has one',
      () => {
        const model = buildFrom({ Inventory: [moduleRecord('a', 2, LEGENDARY, 140), moduleRecord('b', 2, LEGENDARY, 141), moduleRecord('c', 1, COMMON, 300)] });
        assert.deepEqual(plain(model.modules.inventory.map((row) => [row.substatSlots, row.subs.length])), [[4, 4], [5, 5], [1, 1]]);
      },
    ],
    [
      'the best copy of a unique: higher score, then higher level; Mythic never beats Ancestral',
      () => {
        const model = buildFrom({
          Inventory: [moduleRecord('a', 2, ANCESTRAL_3, 100), moduleRecord('b', 2, ANCESTRAL_3, 120), moduleRecord('c', 2, MYTHIC, 300), moduleRecord('d', 2, ANCESTRAL_3, 120)],
        });
        const entry = model.modules.collection.find((item) => item.name === sdk.findModuleInfoCatalogRow(2).name);
        assert.deepEqual([entry.copies, entry.best.guid, entry.best.stars], [4, 'b', 3]);
        assert.equal(model.modules.ancestral, 1);
        assert.equal(model.modules.ancestralFive, 0);
      },
    ],
    [
      'a preset naming a GUID no module has counts that slot missing',
      () => {
        const model = buildFrom({
          ModuleEquipped: [moduleRecord('eq', 2, LEGENDARY, 50)],
          ModulePresets: [{ PresetName: '  Main ', PrimaryModuleGuids: ['eq', 'gone', '', ''], AssistModuleGuids: ['gone too'] }],
        });
        const preset = model.modules.presets[0];
        assert.deepEqual([preset.name, preset.filled, preset.missing], ['Main', 1, 2]);
        assert.deepEqual(plain(preset.slots.map((slot) => [slot.type, slot.missing])), [['Cannon', false], ['Armor', true], ['Generator', false], ['Core', false]]);
      },
    ],
    [
      'assist slots, slot upgrades, owned modules and shards',
      () => {
        const model = buildFrom({
          ModuleEquipped: [moduleRecord('eq', 2, LEGENDARY, 50)],
          Inventory: [moduleRecord('inv', 7, LEGENDARY, 10), moduleRecord('eq', 2, LEGENDARY, 50)],
          AssistModuleSlots: [
            { Type: 1, Unlocked: true, ShardsSpent: 40, EquippedModule: { Guid: 'inv' } },
            { Type: 9, EquippedModule: { Guid: 'own', InfoIndex: 12, CurrentRarity: MYTHIC, Level: 3, Effects: [] } },
            'junk',
          ],
          SlotShardsSpent: [1, 2, 3, 4],
          ModuleCannonShards: 5,
          ModuleArmorShards_v2: 6,
          ModuleCoreShards: 8,
        });
        const [first, second] = model.modules.assists;
        assert.equal(first.module.guid, 'inv');
        assert.equal(second.type, 'Type 9');
        assert.deepEqual([second.module.name, second.module.rarity, second.module.equipped], [sdk.findModuleInfoCatalogRow(12).name, 'Mythic', true]);
        assert.equal(model.modules.slots[1].assistShards, 40);
        assert.equal(model.modules.shardsInvested, 50);
        assert.deepEqual(plain(model.modules.owned.map((row) => row.guid)), ['inv', 'eq', 'own']);
        assert.equal(model.modules.inventory[1].equipped, true);
        assert.deepEqual([model.modules.shards.cannon, model.modules.shards.armor, model.modules.shards.generator, model.modules.shards.core], [5, 6, 0, 8]);
      },
    ],
    [
      'unique effect text and substat values from the reference data',
      () => {
        const model = buildFrom({ Inventory: [moduleRecord('u', 2, MYTHIC, 50, { Effects: [3, 0, 99999] })] });
        const row = model.modules.inventory[0];
        const template = sdk.UNIQUE_MODULE_TEMPLATES.find((entry) => entry.name === row.name);
        assert.equal(row.effect, template.description(template.rarityBonuses[1].value));
        assert.deepEqual(plain(row.subs), [
          { id: 3, label: 'Attack Speed', rarity: 'Epic', value: sdk.MODULE_SUBSTAT_CANONICAL_DATA.Cannon.substats[0].valuesByRarity.Epic },
          { id: 99999, label: 'Substat #99999', rarity: '', value: '' },
        ]);
        assert.deepEqual(plain(model.unknowns), [{ kind: 'Module substat', id: 99999, note: row.name }]);
      },
    ],
  ]));

test('ultimate weapons', (t) =>
  table(t, [
    [
      'a stat saved above the chart shows the top row and is at max',
      () => {
        const model = buildFrom({ UltimateWeaponUnlocked: [true], UltimateWeaponLevel: [[999, 2, 0]] });
        const chart = sdk.uwStoneChartData.chain_lightning.stats[0].levels;
        const stat = model.ultimateWeapons.weapons[0].stats[0];
        assert.deepEqual([stat.level, stat.maxLevel, stat.atMax, stat.now, stat.next, stat.nextCost, stat.toMax], [999, chart.at(-1).level, true, String(chart.at(-1).value), '', null, 0]);
        const second = model.ultimateWeapons.weapons[0].stats[1];
        assert.equal(second.nextCost, sdk.uwStoneChartData.chain_lightning.stats[1].levels[2].cost);
        assert.equal(model.ultimateWeapons.statsMaxed, 1);
      },
    ],
    [
      'a weapon the chart lacks is unknown by its slot',
      () => {
        const model = buildFrom({ UltimateWeaponUnlocked: [true] }, kitWith({ uwStoneChartData: {} }));
        assert.deepEqual(plain(model.unknowns.slice(0, 1)), [{ kind: 'Ultimate weapon', id: 0, note: 'Chain Lightning' }]);
        assert.equal(model.ultimateWeapons.weapons[0].stats[0].known, false);
      },
    ],
  ]));

test('relics', (t) =>
  table(t, [
    [
      'owned relics of one bonus add the amounts of the first unit and count all',
      () => {
        const templates = ['5%', '2.5%', '10s'].map((value, i) => ({ name: 'R' + i, bonusType: 'Damage', value, rarity: '2-Epic', type: 'Event', event: '', requirement: '' }));
        const kit = kitWith({ RELIC_ENUM: templates.map((row, i) => ({ value: i, label: row.name, relic: 'r' + i })), RELIC_TEMPLATES: templates });
        const model = buildFrom({ RelicsUnlocked: [true, 1, true, false], ProfileRelics: [2, -1] }, kit);
        assert.deepEqual(plain(model.relics.bonuses), [{ name: 'Damage', amount: 7.5, unit: '%', count: 3, total: 3, label: '+7.5%' }]);
        assert.equal(model.relics.relics[0].rarity, 'Epic');
        assert.deepEqual(plain(model.relics.showcase.map((relic) => relic.index)), [2]);
        assert.equal(model.relics.total, 4, 'a save slot past the reference data is listed');
      },
    ],
    [
      'the full export',
      () => {
        const model = buildFrom(makeExport('full'));
        assert.equal(model.relics.owned, 24);
        assert.equal(model.relics.coinBonus, 30);
        assert.equal(model.relics.biggest.unit, '%');
      },
    ],
  ]));

test('themes', (t) =>
  table(t, [
    [
      'a theme kit that throws falls back to 1 + the sum of the bonuses',
      () => {
        const kit = kitWith({ computeThemePassiveCoinBonus: () => { throw new Error('boom'); } });
        const model = buildFrom({ TowerUnlocked: [true, true], MenuUnlocked: [true] }, kit);
        const close = (actual, expected) => assert.ok(Math.abs(actual - expected) < 1e-12, `${actual} is not ${expected}`);
        close(model.themes.multiplier, 1 + 0.005 * 2 + 0.0025);
        close(model.themes.maxMultiplier, 1 + 0.005 * 24 + 0.005 * 20 + 0.0025 * 12 + 0.0025 * 10);
      },
    ],
    [
      'ownership over every flag array; songs counted by flags',
      () => {
        const model = buildFrom({ TowerUnlocked: [true, false, 0], DiceTowers: [0, 2], TrackAvailable: [true, true, false] });
        const tower = model.themes.categories.find((category) => category.key === 'tower');
        assert.deepEqual([tower.owned, plain(tower.names)], [2, ['Tower skin 1', 'Tower skin 2']]);
        const songs = model.themes.categories.find((category) => category.key === 'song');
        assert.deepEqual([songs.owned, songs.total, songs.hasNames, songs.name], [2, 0, false, 'Songs']);
        assert.equal(model.themes.multiplier, sdk.computeThemePassiveCoinBonus({ tower: 2, background: 0, menu: 0, profileBanner: 0, guardian: 0, song: 2 }));
      },
    ],
  ]));

test('workshop', (t) =>
  table(t, [
    [
      'all-zero presets: the current one uses the live levels, the others are empty',
      () => {
        const model = buildFrom({
          CurrentWorkshopPreset: 1,
          UpgradeWorkshopLevel: [5, 6],
          PresetUpgradeWorkshopLevel: new Array(40).fill(0),
          WorkshopPresetName: ['', 'Live', '', '', ''],
        });
        const presets = model.workshop.presets;
        assert.deepEqual(plain(presets.map((preset) => [preset.empty, preset.source])), [[true, null], [false, 'live'], [true, null], [true, null], [true, null]]);
        assert.equal(model.workshop.live.name, 'Live');
        assert.deepEqual(plain(presets[1].categories[0].stats.slice(0, 2).map((stat) => stat.level)), [5, 6]);
        assert.equal(model.workshop.presetsSaved, false);
      },
    ],
    [
      'a level above the catalog max stays, counts at max and is unknown',
      () => {
        const definition = sdk.getWorkshopStatDefinitions()[0];
        const model = buildFrom({ UpgradeWorkshopLevel: [definition.maxLevel + 7] });
        const stat = model.workshop.live.categories[0].stats[0];
        assert.deepEqual([stat.level, stat.atMax, stat.overMax, stat.levelsLeft, stat.next, stat.nextCost], [definition.maxLevel + 7, true, true, 0, null, null]);
        assert.equal(stat.value, definition.levels.at(-1).value);
        assert.deepEqual(plain(model.unknowns), [{ kind: 'Workshop level', id: definition.label, note: `level ${definition.maxLevel + 7} is above the catalog max ${definition.maxLevel}` }]);
      },
    ],
    [
      'saved presets use their blocks; a saved current preset with its own levels too',
      () => {
        const model = buildFrom(makeExport('full'));
        const [first, second, third] = model.workshop.presets;
        assert.deepEqual([first.source, second.source, third.empty], ['preset', 'preset', true]);
        assert.equal(model.workshop.presetsSaved, true);
        assert.equal(model.workshop.unlockGroups, 2);
        assert.equal(model.workshop.coinsSpent, 4.1e12);
      },
    ],
  ]));

test('labs', (t) =>
  table(t, [
    [
      'speed 1 is no speed; equal speeds are shared, unequal ones are not',
      () => {
        const queue = (speeds) => ({ LabResearchInt: speeds.map((_, i) => i), LabActiveBool: speeds.map(() => true), LabSpeedUpSpeed: speeds, ResearchLevel: [1, 1, 1] });
        const one = buildFrom(queue([1]));
        assert.deepEqual([one.labs.running[0].speed, one.labs.sameSpeed], [null, null]);
        assert.equal(buildFrom(queue([2, 2])).labs.sameSpeed, 2);
        assert.equal(buildFrom(queue([2, 3])).labs.sameSpeed, null);
      },
    ],
    [
      'rows against the level table, history newest first',
      () => {
        const model = buildFrom({
          ResearchLevel: Object.assign(new Array(401).fill(0), { 0: 2, 400: 3 }),
          CompletedLabs: [
            { LabNumber: 0, Level: 1, DateCompleted: '2025-05-01T10:00:00Z' },
            { labNumber: 0, level: 2, dateCompleted: '2025-05-02T10:00:00Z' },
            { LabNumber: 400, Level: 3, DateCompleted: '2025-05-02T11:00:00Z' },
            { LabNumber: 1, Level: 1, DateCompleted: 'never' },
          ],
        });
        const lab = sdk.findToolLabBySlug(model.labs.labs[0].slug);
        const seconds = (text) => text.split(':').reduce((total, part) => total * 60 + Number(part), 0);
        const row = model.labs.labs[0];
        assert.deepEqual([row.maxLevel, row.nextCost, row.timeDone], [lab.levels.length, lab.levels[2].cost, seconds(lab.levels[0].duration) + seconds(lab.levels[1].duration)]);
        assert.deepEqual(plain(model.labs.history.map((item) => [item.index, item.name, item.level])), [[400, 'Lab #400', 3], [0, row.name, 2], [0, row.name, 1]]);
        assert.deepEqual(plain(model.labs.historyDays), [{ day: '2025-05-02', count: 2 }, { day: '2025-05-01', count: 1 }]);
        assert.deepEqual(plain(model.unknowns), [{ kind: 'Lab', id: 400, note: 'level 3' }]);
        assert.equal(model.labs.total, 118);
        assert.equal(model.labs.noCatalogMax, 1);
      },
    ],
  ]));

test('guardian', (t) =>
  table(t, [
    [
      'chips against their tables, presets with their levels',
      () => {
        const model = buildFrom(makeExport('full'));
        const chip = model.guardian.chips[0];
        const rows = sdk.guardianUpgrades.attack;
        assert.deepEqual([chip.name, chip.stats[0].name, chip.stats[0].level, chip.stats[0].nextCost], ['Attack chip', 'Damage', 3, rows[4].attackCost]);
        assert.equal(chip.stats[0].spent, rows[1].attackCost + rows[2].attackCost + rows[3].attackCost);
        assert.deepEqual(plain(model.guardian.presets[0].slots[1]), { index: 1, name: 'Fetch chip', type: 'Fetch', levels: [5, 0, 4] });
        assert.equal(model.guardian.skin, 'Guardian skin 2');
      },
    ],
    [
      'an unlocked chip without a table is unknown and shows its levels alone',
      () => {
        const model = buildFrom({ GuardianChipType: [9], GuardianChipUnlocked: [true], GuardianChipLevels: [1, 2, 3] });
        assert.deepEqual(plain(model.guardian.chips[0].stats.map((stat) => stat.name)), ['Stat 1', 'Stat 2', 'Stat 3']);
        assert.deepEqual(plain(model.unknowns), [{ kind: 'Guardian chip', id: 0, note: 'Type 9 has no upgrade table' }]);
      },
    ],
  ]));

test('bots', (t) =>
  table(t, [
    [
      'five export presets against three read give five, levels reordered into the stat order',
      () => {
        const model = buildFrom(makeExport('full'));
        assert.equal(model.bots.presets.length, 5);
        // The export's Levels [5, 3, 4, 10] are [secondary, range, cooldown, primary].
        assert.deepEqual(plain(model.bots.presets[0].bots[0].stats.map((stat) => stat.level)), [10, 4, 5, 3]);
        assert.equal(model.bots.presets[0].name, 'Bots A');
        assert.equal(model.bots.presets[1].name, 'Preset 2');
        assert.equal(model.bots.presets[3].empty, false);
      },
    ],
    [
      'stat texts and costs of the live bots',
      () => {
        const model = buildFrom(makeExport('full'));
        const flame = model.bots.bots[0];
        const data = sdk.BOT_UPGRADES_DATA[0];
        assert.equal(flame.stats[0].value, '×' + (data.stats.Damage.base + data.stats.Damage.perLevel * 10));
        assert.equal(flame.stats[3].value, data.stats.Range.base + data.stats.Range.perLevel * 3 + 'm');
        assert.equal(flame.plus.unlocked, true);
        assert.equal(flame.statCount, 5);
        assert.equal(model.bots.synchronicity.level, 3);
      },
    ],
    [
      'an unlocked bot the data lacks is a bare unknown row',
      () => {
        const model = buildFrom({ BotUnlocked: [false, false, false, false, true], BotLevels: [] });
        assert.deepEqual([model.bots.bots[4].name, model.bots.bots[4].known], ['Bot #4', false]);
        assert.deepEqual(plain(model.unknowns), [{ kind: 'Bot', id: 4, note: 'unlocked' }]);
      },
    ],
  ]));

test('perks', (t) =>
  table(t, [
    [
      'the ranking skips repeats and bans; only places within the ranking lab count',
      () => {
        const model = buildFrom({ AutoPickOrder: [5, 5, 7, 9], BannedPerksIndex: [7, -1], ResearchLevel: levelsWith([['auto_pick_ranking', 1], ['perk_option_quantity', 2]]) });
        assert.deepEqual(plain(model.perks.ranking.map((perk) => [perk.index, perk.rank, perk.counted])), [[5, 1, true], [9, 2, false]]);
        assert.deepEqual(plain(model.perks.banned.map((perk) => perk.index)), [7]);
        assert.equal(model.perks.optionsPerOffer, 4);
        assert.equal(model.perks.labs.autoPick.level, 0);
      },
    ],
    [
      'first picks and pools',
      () => {
        const model = buildFrom({ FirstPerkIndex: 2, FirstTradeOffPerkIndex: -1 });
        assert.equal(model.perks.first.name, 'Perk 3');
        assert.equal(model.perks.firstTradeOff, null);
        assert.deepEqual(plain(model.perks.pools.map((pool) => pool.count)), [24, 9, 6]);
      },
    ],
  ]));

test('vault', (t) =>
  table(t, [
    [
      'a LastRespecDate of year 1 is null',
      () => {
        const model = buildFrom({ Vault: { LastRespecDate: '0001-01-01T00:00:00', Upgrades: [] } });
        assert.equal(model.vault.lastRespec, null);
        assert.equal(model.vault.present, true);
        assert.equal(buildFrom({}).vault.present, false);
      },
    ],
    [
      'levels, unlocked groups and keys spent of the full export',
      () => {
        const model = buildFrom(makeExport('full'));
        const power = model.vault.trees[0];
        assert.deepEqual(plain(power.groups.map((group) => group.unlocked)), [true, true, false, false]);
        const upgrade = sdk.VAULT_V29_POWER.upgrades[0];
        assert.equal(power.groups[0].upgrades[0].spent, upgrade.levelCosts[0] + upgrade.levelCosts[1] + upgrade.levelCosts[2]);
        const enemy = model.vault.trees[2].groups[0].upgrades[0];
        assert.deepEqual([enemy.name, enemy.level], ['Basic: Health', 4]);
        assert.equal(model.vault.lastRespec.toISOString(), '2025-01-10T08:00:00.000Z');
        assert.equal(model.vault.keysSpent, model.vault.trees.flatMap((tree) => tree.groups).reduce((total, group) => total + group.spent + (group.unlocked ? group.unlockCost : 0), 0));
      },
    ],
  ]));

test('milestones', (t) =>
  table(t, [
    [
      'tier 4 is on premium track 1; claims at tier × per-tier + position',
      () => {
        const claimed = new Array(200).fill(false);
        claimed[4 * 23 + 1] = true;
        const waves = new Array(22).fill(0);
        waves[4] = sdk.MILESTONE_WAVES[2];
        const model = buildFrom({ CurrentTier: 4, HighestWaveThisTier: waves, MilestonesRewardClaimed: claimed, MilestonesPremiumUnlocked: [false, true] });
        const tier = model.milestones.tiers.find((entry) => entry.tier === 4);
        assert.deepEqual([tier.track, tier.premiumOwned, tier.freeClaimed, tier.reached, tier.ready], [1, true, 1, 3, 2 + 3]);
        assert.deepEqual(plain(model.milestones.tracks.map((track) => [track.from, track.to, track.owned])), [[1, 3, false], [4, 6, true]]);
        assert.equal(model.milestones.tiers.find((entry) => entry.tier === 1).premium[0].locked, true);
      },
    ],
  ]));

test('presets', (t) =>
  table(t, [
    [
      'a global preset pointing at a missing workshop preset has that part null',
      () => {
        const model = buildFrom(makeExport('full'));
        const last = model.presets.global[3];
        assert.equal(last.indexes.workshop, 4);
        assert.equal(model.workshop.presets[4].empty, true);
        const missing = buildFrom(Object.assign(makeExport('full'), { GlobalPresets: [{ WorkshopIndex: 9, CardsIndex: 0 }] })).presets.global[0];
        assert.equal(missing.parts.workshop, null);
        assert.equal(missing.parts.cards.index, 0);
        assert.equal(missing.name, 'Preset 1');
      },
    ],
    [
      'automatic choices name their global preset',
      () => {
        const model = buildFrom(makeExport('full'));
        assert.deepEqual(plain(model.presets.auto), [
          { key: 'TierPreset', label: 'Tier runs', index: 0, preset: 'Daily farm', set: true },
          { key: 'TournamentPreset', label: 'Tournaments', index: 1, preset: 'Preset 2', set: true },
          { key: 'DissonantPreset', label: 'Battle conditions', index: -1, preset: null, set: false },
        ]);
      },
    ],
  ]));

test('the unknowns export names each kind once and keeps the items', () => {
  const model = buildFrom(makeExport('unknowns'));
  assert.deepEqual(plain(model.errors), []);
  const kinds = new Set(model.unknowns.map((item) => item.kind));
  for (const kind of ['Perk', 'Card', 'Module', 'Module substat', 'Relic', 'Lab', 'Bot', 'Vault upgrade', 'Vault group']) assert.ok(kinds.has(kind), kind);
  assert.ok(model.modules.inventory.some((row) => row.name === 'Module #999'));
  assert.ok(model.relics.relics.some((relic) => relic.index === 99 && relic.owned));
});
