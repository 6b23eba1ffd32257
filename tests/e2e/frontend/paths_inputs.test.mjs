// Upgrade path inputs, the modules of /upgrade-paths-inputs.js: the number readers, the module slot limits and
// shard costs, tier bests, locked labs, dissonance, the override writer and the eEcon, eHP/eRegen and eDamage
// input builders. Save
// roots come from the fixture exports or are small camelCase roots, deep-frozen before each call.
import { createRequire } from 'node:module';
const require = createRequire(import.meta.url);
const test = require('node:test');
const assert = require('node:assert/strict');
const { importPageModule } = require('./support/page_modules.js');
const { makeExport } = require('./support/export_fixture.js');
const { deepFreeze } = require('./support/deep_freeze.js');

const Inputs = (await importPageModule('upgrade-paths-inputs')).UpgradePathsInputs;
const sdk = (await importPageModule('towersdk')).TowerSDK;
const plain = (value) => JSON.parse(JSON.stringify(value));
const decoded = (change) => {
  const json = makeExport('full');
  if (change) change(json);
  return deepFreeze(sdk.decodeInflatedSave(new TextEncoder().encode(JSON.stringify(json))));
};

test('number readers', async (t) => {
  const rows = [
    ['parseSubstat', '+0.6x', 0.6],
    ['parseSubstat', '+12%', 0.12],
    ['parseSubstat', '-12s', -12],
    ['parseSubstat', '+15°', 15],
    ['parseSubstat', 'abc', null],
    ['parseSubstat', null, null],
    ['weaponValue', 'x898', 898],
    ['weaponValue', '15.5%', 0.155],
    ['weaponValue', '140s', 140],
    ['weaponValue', '+3', 3],
  ];
  for (const [name, input, expected] of rows) {
    await t.test(name + ' ' + JSON.stringify(input), () => assert.equal(Inputs[name](input), expected));
  }
});

test('moduleShardCost', async (t) => {
  const table = sdk.MODULE_SHARD_COSTS;
  const rows = [
    { name: '5 % off a base of 10', args: [1, 2, 5], expected: 10, check: () => assert.equal(table[0], 10) },
    { name: 'from 3 to 3', args: [3, 3, 0], expected: 0 },
    { name: 'to below from', args: [5, 2, 0], expected: 0 },
    { name: 'past the table', args: [1, table.length + 2, 0], expected: Infinity },
    { name: '0 % off: the base sum', args: [1, 4, 0], expected: table[0] + table[1] + table[2] },
    { name: '100 % off', args: [1, 4, 100], expected: 0 },
    { name: 'a discount past 100 counts as 100', args: [1, 4, 250], expected: 0 },
    { name: 'a level below 1 starts from 1', args: [-3, 2, 0], expected: table[0] },
  ];
  for (const row of rows) {
    await t.test(row.name, () => {
      if (row.check) row.check();
      assert.equal(Inputs.moduleShardCost(sdk, ...row.args), row.expected);
    });
  }
});

test('moduleLimits', async (t) => {
  const generator = (fields) => ({ Guid: 'g-' + Math.random(), InfoIndex: 11, Level: 10, CurrentRarity: 3, Effects: [], ...fields });
  const rows = [
    {
      name: 'a module of unknown rarity stays where it is',
      change: (json) => (json.ModuleEquipped[2] = generator({ CurrentRarity: 99, Level: 10 })),
      key: 'primary:Generator',
      check: (limit) => {
        assert.equal(limit.rarityKnown, false);
        assert.equal(limit.rarityCap, 10);
        assert.equal(limit.shardMax, 10);
      },
    },
    {
      name: 'two modules of one type share the pool',
      change: (json) => {
        json.ModuleEquipped[2] = generator({});
        json.AssistModuleSlots[2].EquippedModule = generator({ Level: 4 });
      },
      key: 'assist:Generator',
      check: (limit, limits) => {
        assert.equal(limit.sharedPool, true);
        assert.equal(limits.find((other) => other.key === 'primary:Generator').sharedPool, true);
        assert.equal(limit.id, 'time.assistModuleGenerator');
      },
    },
    {
      name: 'a wanted max above the cap: the cap',
      change: (json) => (json.ModuleEquipped[2] = generator({})),
      wanted: { 'primary:Generator': 100000 },
      key: 'primary:Generator',
      check: (limit) => {
        assert.equal(limit.custom, limit.rarityCap);
        assert.equal(limit.max, limit.rarityCap);
      },
    },
    {
      name: 'a wanted max below the level: the level',
      change: (json) => (json.ModuleEquipped[2] = generator({})),
      wanted: { 'primary:Generator': '2' },
      key: 'primary:Generator',
      check: (limit) => {
        assert.equal(limit.custom, 10);
        assert.equal(limit.shardsToMax, 0);
      },
    },
    {
      name: 'a pool from moduleGeneratorShards_v2 only',
      change: (json) => {
        json.ModuleEquipped[2] = generator({});
        delete json.ModuleGeneratorShards;
        json.ModuleGeneratorShards_v2 = 700;
      },
      key: 'primary:Generator',
      check: (limit) => {
        assert.equal(limit.shards, 700);
        assert.ok(Inputs.moduleShardCost(sdk, 10, limit.shardMax, 0) <= 700);
        if (limit.shardMax < limit.rarityCap) assert.ok(Inputs.moduleShardCost(sdk, 10, limit.shardMax + 1, 0) > 700);
        assert.equal(limit.limitedBy, limit.shardMax >= limit.rarityCap ? 'rarity' : 'shards');
      },
    },
    {
      name: 'an Armor module is planned on the eHP tab',
      change: (json) => (json.ModuleEquipped[1] = { Guid: 'a-1', InfoIndex: 6, Level: 3, CurrentRarity: 1 }),
      key: 'primary:Armor',
      check: (limit) => assert.deepEqual([limit.metric, limit.id], ['ehp', 'primaryModuleArmor']),
    },
  ];
  for (const row of rows) {
    await t.test(row.name, () => {
      const limits = Inputs.moduleLimits(sdk, decoded(row.change), deepFreeze(row.wanted || {}));
      const limit = limits.find((entry) => entry.key === row.key);
      assert.ok(limit, row.key + ' is listed');
      row.check(limit, limits);
    });
  }
});

test('tier bests, locked labs and dissonance', async (t) => {
  const bests = [0, 300, 250, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 99.7];
  const rows = [
    { name: 'tierBests: index = tier, floored', run: () => Inputs.tierBests(deepFreeze({ highestWaveThisTier: [0, 12.9, 'x', 40] })), expected: [0, 12, 0, 40] },
    {
      name: 'best waves to Tier 16 wave 99: the five masteries locked',
      run: () => Inputs.lockedLabs(deepFreeze({ highestWaveThisTier: bests }), () => 0).filter((lab) => lab.tier === 16).map((lab) => lab.name),
      expected: ['Coins Mastery', 'Extra Orb Mastery', 'Wave Skip Mastery', 'Intro Sprint Mastery', 'Wave Accelerator Mastery'],
    },
    {
      name: 'a mastery lab already at level 1 is not locked',
      run: () => Inputs.lockedLabs(deepFreeze({ highestWaveThisTier: bests }), (name) => (name === 'Coins Mastery' ? 1 : 0)).some((lab) => lab.name === 'Coins Mastery'),
      expected: false,
    },
    { name: 'the planner ids behind a mastery lab', run: () => plain(Inputs.LAB_PLANNER_IDS['Coins Mastery']), expected: ['time.coinsMastery', 'stone:time.coinsMastery'] },
    {
      name: 'dissonance on the current tier',
      run: () => plain(Inputs.dissonance(deepFreeze({ currentTier: 2, dissonanceCoinBoost: [9, 0, 40.6] }), 'utility')),
      expected: { active: true, tierPersonalBest: 40, allTierPersonalBests: [0, 0, 40, ...new Array(19).fill(0)], note: 'utility track, Tier 2 best 40' },
    },
    { name: 'dissonance with currentTier 0', run: () => Inputs.dissonance(deepFreeze({ currentTier: 0, dissonanceCoinBoost: [0, 5] }), 'utility').tierPersonalBest, expected: 0 },
    { name: 'dissonance with currentTier 22', run: () => Inputs.dissonance(deepFreeze({ currentTier: 22, dissonanceCoinBoost: [0, 5] }), 'utility').tierPersonalBest, expected: 0 },
    { name: 'no entry above 0', run: () => Inputs.dissonance(deepFreeze({ currentTier: 3, dissonanceDamageBoost: [7, 0, -2] }), 'attack').note, expected: 'no dissonance waves yet' },
    { name: 'an unknown type', run: () => Inputs.dissonance(deepFreeze({ currentTier: 3 }), 'toString').active, expected: false },
  ];
  for (const row of rows) await t.test(row.name, () => assert.deepEqual(plain(row.run()), row.expected));
});

test('overrides are written only along the built objects’ own properties', async (t) => {
  const built = () => ({
    config: { coinsPerKill: { value: 1, vaultPct: 0 } },
    levels: { time: { coins: 3 } },
    options: { coinsPerHour: 5 },
    provenance: { 'config.coinsPerKill.vaultPct': { source: 'default', note: 'vault Coins / Kill L2: enter its bonus' } },
  });
  const rows = [
    {
      name: 'an override on a set path: user, with the provenance it replaced',
      overrides: { 'config.coinsPerKill.vaultPct': 0.25 },
      check: (result) => {
        assert.equal(result.config.coinsPerKill.vaultPct, 0.25);
        assert.deepEqual(plain(result.provenance['config.coinsPerKill.vaultPct']), { source: 'user', saved: { source: 'default', note: 'vault Coins / Kill L2: enter its bonus' } });
      },
    },
    {
      name: 'an override on a value the build set without provenance',
      overrides: { 'levels.time.coins': 9 },
      check: (result) => {
        assert.equal(result.levels.time.coins, 9);
        assert.deepEqual(plain(result.provenance['levels.time.coins']), { source: 'user' });
      },
    },
    {
      name: 'an override on an unknown path is ignored',
      overrides: { 'config.gone.value': 4, 'levels.time.missing': 2 },
      check: (result) => assert.deepEqual(result, built()),
    },
    {
      name: 'config.__proto__.polluted and options.toString are ignored',
      overrides: JSON.parse('{"config.__proto__.polluted": 1, "options.toString": 2, "config.constructor.prototype.bad": 3, "__proto__.x": 4}'),
      check: (result) => {
        assert.equal({}.polluted, undefined);
        assert.equal(Object.prototype.hasOwnProperty.call(result.options, 'toString'), false);
        assert.equal(result.config.polluted, undefined);
        assert.deepEqual(result, built());
      },
    },
  ];
  for (const row of rows) {
    await t.test(row.name, () => row.check(Inputs.applyOverrides(built(), row.overrides)));
  }
});

test('the vault nodes behind eEcon inputs are nodes of the kit’s game-29 vault', () => {
  const keys = new Set();
  for (const [kind, tree] of [['power', sdk.VAULT_V29_POWER], ['harmony', sdk.VAULT_V29_HARMONY]]) {
    for (const upgrade of tree.upgrades) keys.add(sdk.vaultV29RowKey(kind, upgrade.category, upgrade.name));
  }
  for (const path of Object.keys(Inputs.VAULT_NODES)) {
    const [tree, group, node] = Inputs.VAULT_NODES[path];
    assert.ok(keys.has(sdk.vaultV29RowKey(tree, group, node)), path);
  }
});

test('build: the eEcon inputs from a save', async (t) => {
  const labIndex = (name) => {
    const lab = sdk.findToolLabBySlug(name.toLowerCase().replace(/ /g, '_'));
    return lab ? lab.index : null;
  };
  const full = decoded();
  const rows = [
    {
      name: 'best waves to Tier 16 wave 99: the five masteries excluded on the time and stone paths',
      change: (json) => {
        json.HighestWaveThisTier[16] = 99;
        for (const name of ['Coins Mastery', 'Extra Orb Mastery', 'Wave Skip Mastery', 'Intro Sprint Mastery', 'Wave Accelerator Mastery']) {
          const index = labIndex(name);
          if (index !== null) json.ResearchLevel[index] = 0;
        }
      },
      check: (built) => {
        for (const key of ['coinsMastery', 'extraOrbMastery', 'waveSkipMastery', 'introSprintMastery', 'waveAcceleratorMastery']) {
          for (const id of ['time.' + key, 'stone:time.' + key]) assert.equal(built.options.excludeReasons[id], 'unlocks at wave 100 on Tier 16', id);
        }
      },
    },
    {
      name: 'a mastery lab at level 1 is not excluded',
      change: (json) => {
        json.HighestWaveThisTier[16] = 99;
        json.ResearchLevel[labIndex('Coins Mastery')] = 1;
      },
      check: (built) => assert.ok(!built.options.excludeIds.includes('time.coinsMastery')),
    },
    {
      name: 'a bought vault node: 0, default, its note, listed in vault',
      check: (built) => {
        assert.equal(built.config.coinsPerKill.vaultPct, 0);
        assert.deepEqual(plain(built.provenance['config.coinsPerKill.vaultPct']), { source: 'default', note: 'vault Coins / Kill L3: enter its bonus' });
        assert.deepEqual(plain(built.vault.find((node) => node.path === 'config.coinsPerKill.vaultPct')), { path: 'config.coinsPerKill.vaultPct', name: 'Coins / Kill', level: 3 });
        assert.equal(built.provenance['config.freeUpgradeAttack.vaultPct'].note, 'vault Free Attack Upgrade not bought');
      },
    },
    {
      name: 'no vault in the save',
      change: (json) => delete json.Vault,
      check: (built) => {
        assert.deepEqual(plain(built.provenance['config.coinsPerKill.vaultPct']), { source: 'default', note: 'no vault in this save' });
        assert.deepEqual(plain(built.vault), []);
      },
    },
    {
      name: 'Golden Bot unlocked, off in the bot preset',
      change: (json) => (json.BotActive[2] = false),
      check: (built) => assert.equal(built.config.weapons.goldBot.unlocked, false),
    },
    {
      name: 'Golden Bot stat levels become values',
      check: (built) => {
        const data = sdk.BOT_UPGRADES_DATA.find((bot) => bot.name === 'Golden Bot');
        assert.equal(built.config.weapons.goldBot.bonus, data.stats.Bonus.base + data.stats.Bonus.perLevel * 12);
        assert.equal(built.provenance['config.weapons.goldBot.bonus'].note, 'bot Bonus L12');
      },
    },
    { name: 'Golden Tower’s Golden Combo locked', check: (built) => assert.equal(built.config.weapons.goldenTower.goldenCombo, -1) },
    {
      name: 'Golden Tower’s Golden Combo open: its level',
      change: (json) => {
        json.UltimateWeaponPlusUnlocked[5] = true;
        json.UltimateWeaponPlusLevel[5] = 6;
      },
      check: (built) => assert.equal(built.config.weapons.goldenTower.goldenCombo, 6),
    },
    {
      name: 'no farming run of the current tier: the default estimates stay',
      change: (json) => (json.CurrentTier = 3),
      check: (built) => {
        assert.equal(built.config.estimates.killsPerSecond, sdk.SHEET_DEFAULT_ECONOMY_ESTIMATES.killsPerSecond);
        assert.equal(built.provenance['config.estimates.killsPerSecond'].source, 'default');
      },
    },
    {
      name: '12 farming runs: the last 10 used',
      change: (json) => {
        json.BattleHistory = json.BattleHistory.slice(0, 12).map((run, i) => ({ ...run, IsTournament: false, Tier: 11, Wave: 1000 + i, TotalBoss: 10, TotalEnemies: 5000, GameTime: 1000 }));
      },
      check: (built) => {
        const waves = Array.from({ length: 10 }, (_, i) => 1002 + i).reduce((a, b) => a + b, 0);
        assert.equal(built.config.estimates.bossWaveInterval, Math.round((waves / 100) * 100) / 100);
        assert.equal(built.config.estimates.killsPerSecond, 5);
        assert.equal(built.provenance['config.estimates.killsPerSecond'].note, 'kills per game second, 10 recent Tier 11 runs');
        assert.equal(built.provenance['config.estimates.bossWaveInterval'].note, 'waves per boss, 10 recent Tier 11 runs');
      },
    },
    {
      name: 'no note or reason names a spreadsheet',
      check: (built) => {
        const texts = Object.values(built.provenance).map((entry) => entry.note || '').concat(Object.values(built.options.excludeReasons || {}));
        assert.ok(texts.length > 20);
        for (const text of texts) assert.doesNotMatch(text, /sheet/i);
      },
    },
    {
      name: 'the discount path inputs',
      check: (built) => {
        assert.equal(built.discount.levels, built.levels.discount);
        for (const key of ['labCoins', 'enhancementAttackCoins', 'enhancementDefenseCoins', 'enhancementUtilityCoins', 'moduleCoins']) assert.ok(built.discount.totals[key] >= 0, key);
        for (const key of built.discount.excludeKeys) assert.ok(built.options.excludeIds.includes('discount.' + key));
      },
    },
    {
      name: 'the planner takes the inputs and leaves the locked labs out with their reasons',
      change: (json) => (json.HighestWaveThisTier[16] = 99),
      check: (built) => {
        const plan = sdk.planEffectiveEconomyPath({ config: built.config, levels: built.levels, variant: 'time', ...built.options });
        assert.ok(!plan.steps.some((step) => step.id === 'time.waveSkipMastery'));
        assert.ok(plan.excluded.some((entry) => entry.reason === 'unlocks at wave 100 on Tier 16'));
      },
    },
  ];
  for (const row of rows) {
    await t.test(row.name, () => {
      const root = row.change ? decoded(row.change) : full;
      const before = JSON.stringify(root);
      row.check(Inputs.build(sdk, root));
      assert.equal(JSON.stringify(root), before, 'the root is unchanged');
    });
  }
});

// One perk rule for the three builders: the auto-pick order less the banned perks when auto-pick is on,
// else, when the save has perk choices or the last run's picks, whether the last run picked the perk, else
// unset. The full export auto-picks [5, 5, 7, 9, 1, 2] (7 banned) and its last run picked 3, 0, 25 and 34.
test('perks: the auto-pick order, else the last run’s picks, else unset', async (t) => {
  const autoPickOff = (json) => (json.AutoPickPerk = false);
  const noChoices = (json) => {
    delete json.AutoPickPerk;
    delete json.AutoPickOrder;
    delete json.BannedPerksIndex;
  };
  // Each read: the builder, the input path and the perk's index in the comment.
  const read = {
    coins: (root) => [Inputs.build(sdk, root), 'config.perks.coins'], // 3
    freeUpgrades: (root) => [Inputs.build(sdk, root), 'config.perks.freeUpgrades'], // 8
    health: (root) => [Inputs.buildDefense(sdk, root), 'config.perks.health'], // 0
    regen: (root) => [Inputs.buildDefense(sdk, root), 'regen.perks.healthRegen'], // 2
    chain: (root) => [Inputs.buildDamage(sdk, root), 'config.perks.Chain Lightning Damage'], // 25
    damage: (root) => [Inputs.buildDamage(sdk, root), 'config.perks.Damage'], // 1
  };
  const lastRun = { coins: [true, 'last run'], freeUpgrades: [false, 'last run'], health: [true, 'last run'], regen: [false, 'last run'], chain: [true, 'last run'], damage: [false, 'last run'] };
  const rows = [
    { name: 'auto-pick on: its order', expected: { coins: [false, 'auto-pick'], health: [false, 'auto-pick'], damage: [true, 'auto-pick'], chain: [false, 'auto-pick'] } },
    { name: 'auto-pick off: the last run’s picks', change: autoPickOff, expected: lastRun },
    { name: 'auto-pick on with an empty order: the last run’s picks', change: (json) => (json.AutoPickOrder = []), expected: lastRun },
    { name: 'no perk choices in the save: the last run’s picks', change: noChoices, expected: lastRun },
    {
      name: 'auto-pick off and no picks: nothing was picked',
      change: (json) => {
        autoPickOff(json);
        delete json.PerksPicked;
      },
      expected: { coins: [false, 'last run'], health: [false, 'last run'], chain: [false, 'last run'] },
    },
    {
      name: 'neither choices nor picks: unset',
      change: (json) => {
        noChoices(json);
        json.PerksPicked = [{ Wave: 3, Perk: 'x' }, 'junk'];
      },
      expected: { coins: [undefined], freeUpgrades: [undefined], health: [undefined], regen: [undefined], chain: [undefined], damage: [undefined] },
    },
  ];
  for (const row of rows) {
    await t.test(row.name, () => {
      const root = row.change ? decoded(row.change) : decoded();
      for (const name of Object.keys(row.expected)) {
        const [built, path] = read[name](root);
        const [value, note] = row.expected[name];
        const segments = path.split('.');
        const found = segments.slice(1).reduce((node, segment) => (node === undefined ? undefined : node[segment]), built[segments[0]]);
        assert.equal(found, value, name);
        assert.equal(built.provenance[path] && built.provenance[path].note, note, name + ' note');
      }
    });
  }
  await t.test('an eEcon weapon perk still needs its weapon', () => {
    const built = Inputs.build(sdk, decoded((json) => {
      autoPickOff(json);
      json.PerksPicked.push({ Wave: 40, Perk: 24 }, { Wave: 50, Perk: 27 });
    }));
    assert.deepEqual([built.config.perks.goldenTowerBonus, built.provenance['config.perks.goldenTowerBonus'].note], [true, 'last run']);
    assert.deepEqual([built.config.perks.blackHoleDuration, built.provenance['config.perks.blackHoleDuration'].note], [false, 'weapon not unlocked']);
  });
});

test('build: overrides', async (t) => {
  const root = decoded();
  const rows = [
    {
      name: 'an override on a set path',
      overrides: { 'config.coinsPerKill.vaultPct': 0.3 },
      check: (built) => {
        assert.equal(built.config.coinsPerKill.vaultPct, 0.3);
        assert.equal(built.provenance['config.coinsPerKill.vaultPct'].source, 'user');
        assert.equal(built.provenance['config.coinsPerKill.vaultPct'].saved.note, 'vault Coins / Kill L3: enter its bonus');
      },
    },
    { name: 'an override on an unknown path', overrides: { 'config.noSuchInput.value': 3 }, check: (built) => assert.equal(built.config.noSuchInput, undefined) },
    {
      name: 'config.__proto__.polluted and options.toString',
      overrides: JSON.parse('{"config.__proto__.polluted": 1, "options.toString": 2}'),
      check: (built) => {
        assert.equal({}.polluted, undefined);
        assert.equal(Object.prototype.hasOwnProperty.call(built.options, 'toString'), false);
      },
    },
  ];
  for (const row of rows) await t.test(row.name, () => row.check(Inputs.build(sdk, root, deepFreeze(row.overrides))));
});

// Save indices of the reference data's labs, cards and weapons, for the fixture changes below.
const labAt = (name) => {
  const lab = sdk.findToolLabBySlug(name.toLowerCase().replace(/[^a-z0-9]+/g, '_').replace(/^_+|_+$/g, ''));
  assert.ok(lab, 'the reference data has the lab ' + name);
  return lab.index;
};
const setLab = (json, name, level) => {
  const index = labAt(name);
  while (json.ResearchLevel.length <= index) json.ResearchLevel.push(0);
  json.ResearchLevel[index] = level;
};
const cardAt = (slug) => sdk.readCardsFromSaveRoot(decoded()).cards.findIndex((card) => card.slug === slug);
const WEAPON = { 'Chain Lightning': 0, 'Smart Missiles': 1, 'Death Wave': 2, 'Chrono Field': 3, Spotlight: 8 };
const notesAndReasons = (built) => Object.values(built.provenance).map((entry) => entry.note || '').concat(Object.values(built.excludeReasons || {}));

test('buildDefense: the eHP and eRegen inputs from a save', async (t) => {
  const full = decoded();
  const rows = [
    {
      name: 'Chrono Field owned and "Chrono Field Reduction %" at level 1: Chrono Field counts as unlocked',
      change: (json) => {
        json.UltimateWeaponUnlocked[WEAPON['Chrono Field']] = true;
        setLab(json, 'Chrono Field Reduction %', 1);
      },
      check: (built) => {
        assert.equal(built.config.chronoField.unlocked, true);
        assert.equal(built.levels.chronoFieldReduction, 1);
      },
    },
    {
      name: 'Chrono Field owned without its reduction lab: not unlocked, and the lab is offered',
      change: (json) => (json.UltimateWeaponUnlocked[WEAPON['Chrono Field']] = true),
      check: (built) => {
        assert.equal(built.config.chronoField.unlocked, false);
        assert.ok(!built.options.excludeKeys.includes('chronoFieldReduction'));
      },
    },
    {
      name: 'a weapon lab without its weapon: "needs {weapon}"',
      change: (json) => (json.UltimateWeaponUnlocked[WEAPON['Chain Lightning']] = false),
      check: (built) => assert.equal(built.excludeReasons.chainThunder, 'needs Chain Lightning'),
    },
    {
      name: 'no Workshop Enhancements lab: the four enhancement keys need it, over any other reason',
      change: (json) => setLab(json, 'Workshop Enhancements', 0),
      check: (built) => {
        for (const key of ['enhancementHealth', 'enhancementDefenseAbsolute', 'enhancementWallHealth', 'enhancementRecoveryPackage']) {
          assert.equal(built.excludeReasons[key], 'needs the Workshop Enhancements lab', key);
          assert.ok(built.options.excludeKeys.includes(key), key);
        }
      },
    },
    {
      name: 'with the Workshop Enhancements lab the enhancement keys are offered at their levels',
      change: (json) => (json.EnhancementDefenseLevel = [0, 0, 7, 0, 0, 0, 0]),
      check: (built) => {
        assert.equal(built.levels.enhancementHealth, 7);
        assert.equal(built.excludeReasons.enhancementHealth, undefined);
      },
    },
    {
      name: 'no assist Armor module: its capacities and labs are left out; the Armor slot notes say so',
      check: (built) => {
        for (const key of ['assistSubstatArmor', 'assistBonusArmor']) assert.equal(built.excludeReasons[key], 'no assist Armor module', key);
        assert.equal(built.config.armor.hasAssist, false);
        assert.equal(built.provenance['levels.assistModuleArmor'].note, 'no assist Armor');
      },
    },
    {
      name: 'the stone-bought assist capacities come from the unlocked slot of the category',
      check: (built) => {
        assert.equal(built.levels.assistSubstatArmor, 3);
        assert.equal(built.levels.assistBonusArmor, 2);
        assert.equal(built.levels.assistSubstatGenerator, 0);
        assert.equal(built.provenance['levels.assistSubstatGenerator'].note, 'assist Generator slot locked');
      },
    },
    {
      name: 'a bought Defense vault node: 0, default, listed in vault',
      change: (json) => json.Vault.Upgrades.push({ VaultId: sdk.VAULT_V29_POWER.upgrades.find((node) => node.category === 'Defense' && node.name === 'Health').vaultId, Level: 2 }),
      check: (built) => {
        assert.deepEqual(plain(built.provenance['config.health.vaultPct']), { source: 'default', note: 'vault Health L2: enter its bonus' });
        assert.deepEqual(plain(built.vault), [{ path: 'config.health.vaultPct', name: 'Health', level: 2 }]);
        assert.equal(built.provenance['config.maxRecovery.vaultPct'].note, 'no vault node');
      },
    },
    {
      name: 'the eHP cards: had, value, mastery',
      check: (built) => {
        const template = sdk.CARD_TEMPLATES.find((entry) => entry.id === 'hp');
        const level = sdk.readCardsFromSaveRoot(full).cards.find((card) => card.slug === 'hp').level;
        assert.deepEqual(plain(built.config.cards.health), { has: true, value: Number(String(template.levelValues[Math.min(level, template.levelValues.length) - 1]).replace(/[^0-9.+-]/g, '')), hasMastery: true, masteryEquipped: true });
        assert.equal(built.config.cards.defenseAbsolute.has, false);
      },
    },
    {
      name: 'the Second Wind card unlocked, in the preset, mastery unlocked',
      change: (json) => {
        const index = cardAt('sw');
        json.CardUnlocked[index] = true;
        json.CardActive[index] = true;
        json.CardMasteryUnlocked[index] = true;
      },
      check: (built) => {
        assert.equal(built.regen.hasSecondWindMastery, true);
        assert.equal(built.excludeReasons.secondWindMastery === 'Second Wind card mastery locked', false);
      },
    },
    {
      name: 'reasonsByName: each excluded lab’s name → its reason',
      change: (json) => (json.UltimateWeaponUnlocked[WEAPON['Death Wave']] = false),
      check: (built) => {
        const labs = { ...Inputs.HEALTH_LABS, ...Inputs.REGEN_LABS };
        const expected = {};
        for (const key of Object.keys(built.excludeReasons)) if (labs[key] && !(labs[key] in expected)) expected[labs[key]] = built.excludeReasons[key];
        assert.deepEqual(plain(built.reasonsByName), expected);
        assert.equal(built.reasonsByName['Death Wave Health'], 'needs Death Wave');
        assert.equal(built.reasonsByName['Wall Health'], 'no wall yet');
      },
    },
    {
      name: 'no note or reason names a spreadsheet',
      check: (built) => {
        const texts = notesAndReasons(built);
        assert.ok(texts.length > 20);
        for (const text of texts) assert.doesNotMatch(text, /sheet/i);
      },
    },
    {
      name: 'the eHP and eRegen planners take the inputs and leave the excluded keys out',
      check: (built) => {
        const health = sdk.planEffectiveHealthPath({ config: built.config, levels: built.levels, variant: 'lab-time', ...built.options });
        assert.ok(health.steps.length > 0);
        for (const key of built.options.excludeKeys) assert.ok(!health.steps.some((step) => step.id === key), key);
        const regen = sdk.planEffectiveRegenPath({ config: built.regen, eHealth: built.config, levels: built.levels, variant: 'lab-time', ...built.options });
        assert.ok(!regen.steps.some((step) => step.id === 'wallRegen'));
      },
    },
  ];
  for (const row of rows) {
    await t.test(row.name, () => {
      const root = row.change ? decoded(row.change) : full;
      const before = JSON.stringify(root);
      row.check(Inputs.buildDefense(sdk, root));
      assert.equal(JSON.stringify(root), before, 'the root is unchanged');
    });
  }
});

test('buildDamage: the eDamage inputs from a save', async (t) => {
  const full = decoded();
  const chartLast = (weapon, stat) => {
    const levels = sdk.uwStoneChartData[weapon].stats[stat].levels;
    return Inputs.weaponValue(String(levels[levels.length - 1].value));
  };
  const amplifyOn = (json, levels) => {
    json.BotUnlocked[3] = true;
    json.BotActive[3] = true;
    json.BotLevels[3] = levels;
    json.AmplifyBotPresets = json.AmplifyBotPresets.map((preset) => ({ ...preset, Unlocked: true, Active: true, Levels: levels }));
  };
  const rows = [
    {
      name: 'no Workshop Enhancements lab: every damage stat’s multiplier is 1',
      change: (json) => {
        setLab(json, 'Workshop Enhancements', 0);
        json.EnhancementLevel = [0, 0, 5, 5, 5, 5, 5, 5];
      },
      check: (built) => {
        for (const stat of Object.keys(Inputs.DAMAGE_STATS)) assert.equal(built.config.stats[stat].enhancementMultiplier, 1, stat);
        assert.equal(built.config.stats.Damage.enhancementLevel, 5);
        assert.equal(built.options.workshopEnhancementsUnlocked, false);
      },
    },
    {
      name: 'with the lab an enhancement multiplies its stat',
      change: (json) => (json.EnhancementLevel = [0, 0, 5, 0, 0, 0, 0, 0]),
      check: (built) => {
        assert.equal(built.config.stats.Damage.enhancementMultiplier, 1.05);
        assert.equal(built.levels.coin.enhancementDamage, 5);
      },
    },
    { name: 'Game Speed lab 7: speed 5', change: (json) => setLab(json, 'Game Speed', 7), check: (built) => assert.equal(built.config.gameSpeed, 5) },
    {
      name: 'no Game Speed lab: the zero value with default',
      change: (json) => {
        json.ResearchLevel = [];
        json.ResearchPercentComplete = [];
      },
      check: (built) => {
        assert.equal(built.config.gameSpeed, sdk.zeroEffectiveDamageConfig.gameSpeed);
        assert.equal(built.provenance['config.gameSpeed'].source, 'default');
      },
    },
    {
      name: 'a weapon stat past the chart: the chart’s last value',
      change: (json) => (json.UltimateWeaponLevel[WEAPON['Death Wave']] = [999, 1, 1]),
      check: (built) => {
        assert.equal(built.config.ultimateWeapons.deathWave.damage, chartLast('death_wave', 0));
        assert.equal(built.levels.stone.deathWaveDamage, 999);
      },
    },
    {
      name: 'Smart Missiles without its + stat: + level −1, plus null',
      change: (json) => (json.UltimateWeaponPlusUnlocked[WEAPON['Smart Missiles']] = false),
      check: (built) => {
        assert.equal(built.levels.stone.smartMissileCoverFire, -1);
        assert.equal(built.config.ultimateWeapons.smartMissiles.plus, null);
      },
    },
    {
      name: 'Smart Missiles with its + stat: its level and value, counted',
      check: (built) => {
        assert.ok(built.levels.stone.smartMissileCoverFire >= 1);
        assert.equal(typeof built.config.ultimateWeapons.smartMissiles.plus, 'number');
        assert.ok(built.options.uwPlusOwnedCount >= 1);
      },
    },
    {
      name: 'no assist Cannon: its lab, coin and stone keys and the assist module level',
      change: (json) => {
        json.AssistModuleSlots[0].EquippedModule = null;
        while (json.HighestWaveThisTier.length < 20) json.HighestWaveThisTier.push(0);
        json.HighestWaveThisTier[19] = 80;
      },
      check: (built) => {
        for (const id of ['lab.assistBonusCannon', 'coin.assistBonusCannon', 'stone.assistBonusCannonStone', 'lab.assistSubstatCannon', 'coin.assistSubstatCannon', 'stone.assistSubstatCannonStone', 'coin.assistModuleCannon']) {
          assert.equal(built.excludeReasons[id], 'no assist Cannon module', id);
          assert.ok(built.options.excludeIds.includes(id), id);
        }
      },
    },
    {
      name: 'a lab still locked by the campaign keeps that reason over the missing module',
      change: (json) => (json.AssistModuleSlots[0].EquippedModule = null),
      check: (built) => {
        assert.equal(built.excludeReasons['lab.assistBonusCannon'], 'unlocks at wave 50 on Tier 19');
        assert.equal(built.excludeReasons['coin.assistBonusCannon'], 'no assist Cannon module');
      },
    },
    {
      name: 'an assist Cannon: its keys are not left out for want of the module',
      check: (built) => {
        assert.equal(built.excludeReasons['coin.assistModuleCannon'], undefined);
        assert.equal(built.config.modules.cannon.hasAssist, true);
      },
    },
    {
      name: 'Amplify Bot cooldown stat 3, lab 5: cooldown 1 second',
      change: (json) => {
        amplifyOn(json, [39, 39, 39, 39]);
        setLab(json, 'Amplify Bot - Cooldown', 5);
      },
      check: (built) => {
        const data = sdk.BOT_UPGRADES_DATA.find((bot) => bot.name === 'Amplify Bot');
        assert.equal(data.stats.Cooldown.base + data.stats.Cooldown.perLevel * 39, 3);
        assert.equal(built.config.amplifyBot.unlocked, true);
        assert.equal(built.config.amplifyBot.cooldownSeconds, 1);
      },
    },
    {
      name: 'Amplify Bot duration: the stat plus half a second per lab level',
      change: (json) => {
        amplifyOn(json, [2, 2, 2, 2]);
        setLab(json, 'Amplify Bot - Duration', 4);
      },
      check: (built) => {
        const data = sdk.BOT_UPGRADES_DATA.find((bot) => bot.name === 'Amplify Bot');
        assert.equal(built.config.amplifyBot.durationSeconds, data.stats.Duration.base + data.stats.Duration.perLevel * 2 + 2);
        assert.equal(built.config.amplifyBot.allBotsOwned, true);
      },
    },
    { name: 'no Amplify Bot: the zero entry', check: (built) => assert.deepEqual(plain(built.config.amplifyBot), plain(sdk.zeroEffectiveDamageConfig.amplifyBot)) },
    {
      name: 'a weapon lab without its weapon; a mastery lab with the mastery locked',
      check: (built) => {
        assert.equal(built.excludeReasons['lab.spotlightMissiles'], 'needs Spotlight');
        assert.equal(built.excludeReasons['stone.spotlightDamage'], 'needs Spotlight');
        assert.equal(built.excludeReasons['lab.demonModeMastery'], 'card mastery locked');
        assert.equal(built.excludeReasons['coin.demonModeMastery'], 'card mastery locked');
      },
    },
    {
      name: 'the keys path levels and the vault list',
      change: (json) => json.Vault.Upgrades.push({ VaultId: sdk.VAULT_V29_POWER.upgrades.find((node) => node.name === 'Ultimate Damage').vaultId, Level: 4 }),
      check: (built) => {
        assert.equal(built.levels.keys.ultimateWeaponDamage, 4);
        assert.deepEqual(plain(built.vault.find((node) => node.name === 'Ultimate Damage')), { name: 'Ultimate Damage', level: 4 });
      },
    },
    {
      name: 'no note or reason names a spreadsheet',
      check: (built) => {
        const texts = notesAndReasons(built);
        assert.ok(texts.length > 20);
        for (const text of texts) assert.doesNotMatch(text, /sheet/i);
      },
    },
    {
      name: 'the eDamage planner takes the inputs and leaves the excluded ids out with their reasons',
      check: (built) => {
        const plan = sdk.planEffectiveDamagePath({ config: built.config, levels: built.levels, variant: 'stone', ...built.options });
        assert.ok(plan.steps.length > 0);
        assert.ok(!plan.steps.some((step) => built.options.excludeIds.includes(step.id)));
        assert.ok(plan.excluded.some((entry) => entry.reason === 'needs Spotlight'));
      },
    },
  ];
  for (const row of rows) {
    await t.test(row.name, () => {
      const root = row.change ? decoded(row.change) : full;
      const before = JSON.stringify(root);
      row.check(Inputs.buildDamage(sdk, root));
      assert.equal(JSON.stringify(root), before, 'the root is unchanged');
    });
  }
});

test('buildDefense and buildDamage: overrides and the eEcon inputs they reuse', async (t) => {
  const root = decoded();
  const econ = Inputs.build(sdk, root);
  const rows = [
    {
      name: 'an override on a regen input: user, with the provenance it replaced',
      run: () => Inputs.buildDefense(sdk, root, deepFreeze({ 'regen.healthRegen.relicPct': 0.5 }), econ),
      check: (built) => {
        assert.equal(built.regen.healthRegen.relicPct, 0.5);
        assert.equal(built.provenance['regen.healthRegen.relicPct'].source, 'user');
      },
    },
    {
      name: 'config.__proto__.polluted and options.toString',
      run: () => Inputs.buildDamage(sdk, root, deepFreeze(JSON.parse('{"config.__proto__.polluted": 1, "options.toString": 2, "regen.__proto__.x": 3}')), econ),
      check: (built) => {
        assert.equal({}.polluted, undefined);
        assert.equal({}.x, undefined);
        assert.equal(Object.prototype.hasOwnProperty.call(built.options, 'toString'), false);
      },
    },
    {
      name: 'the lab modifiers and discounts are the eEcon inputs’ (built when not given)',
      run: () => [Inputs.buildDamage(sdk, root, {}, econ), Inputs.buildDefense(sdk, root)],
      check: ([damage, defense]) => {
        assert.deepEqual(plain(damage.options.labModifiers), plain(econ.options.labModifiers));
        assert.deepEqual(plain(defense.options.enhancementLevels), plain(econ.options.enhancementLevels));
        assert.equal(defense.options.moduleDiscountPercent, econ.options.moduleDiscountPercent);
      },
    },
  ];
  for (const row of rows) await t.test(row.name, () => row.check(row.run()));
});
