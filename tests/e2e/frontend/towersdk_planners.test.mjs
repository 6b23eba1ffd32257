// The stand-in planners of /vendor/towersdk.js’s modules: the contract the Upgrade Paths page relies on, one
// row per planner and variant, over inputs read from the `full` fixture export.
import { createRequire } from 'node:module';
const require = createRequire(import.meta.url);
const test = require('node:test');
const assert = require('node:assert/strict');
const { importPageModule } = require('./support/page_modules.js');
const { exportText } = require('./support/export_fixture.js');
const { deepFreeze } = require('./support/deep_freeze.js');

const sdk = (await importPageModule('towersdk')).TowerSDK;
const root = deepFreeze(sdk.decodeInflatedSave(new TextEncoder().encode(exportText('full'))));
const copy = (value) => JSON.parse(JSON.stringify(value));
const econ = sdk.buildEffectiveEconomyInputsFromSave(root);

// Each row: the planner, a fresh input of that variant, the names of its start and final values, and the
// config path a raised value of which must raise the start.
const PLANNERS = [
  ...['time', 'coin', 'stone'].map((variant) => ({
    name: 'eEcon ' + variant,
    plan: sdk.planEffectiveEconomyPath,
    input: () => ({ config: copy(econ.config), levels: copy(econ.levels), variant }),
    start: 'startingEffectiveEconomy',
    final: 'finalEffectiveEconomy',
    raise: (input) => (input.config.coinsPerKill.value = 50),
  })),
  ...['lab-time', 'lab-coins', 'farm-time', 'stone', 'coin', 'keys'].map((variant) => ({
    name: 'eDamage ' + variant,
    plan: sdk.planEffectiveDamagePath,
    input: () => ({ config: copy(sdk.zeroEffectiveDamageConfig), levels: copy(sdk.ZERO_EFFECTIVE_DAMAGE_LEVELS), variant, coinsPerHour: 1e9 }),
    start: 'startingEffectiveDamage',
    final: 'finalEffectiveDamage',
    raise: (input) => (input.config.damage.value = 50),
  })),
  ...['lab-time', 'lab-coins', 'stone', 'coin'].map((variant) => ({
    name: 'eHP ' + variant,
    plan: sdk.planEffectiveHealthPath,
    input: () => ({ config: copy(sdk.zeroEffectiveHealthConfig), levels: copy(sdk.ZERO_EFFECTIVE_HEALTH_LEVELS), variant }),
    start: 'startingEffectiveHealth',
    final: 'finalEffectiveHealth',
    raise: (input) => (input.config.health.value = 50),
  })),
  ...['lab-time', 'lab-coins'].map((variant) => ({
    name: 'eRegen ' + variant,
    plan: sdk.planEffectiveRegenPath,
    input: () => ({
      config: copy(sdk.zeroEffectiveRegenConfigSource),
      eHealth: copy(sdk.zeroEffectiveHealthConfig),
      levels: copy(sdk.ZERO_EFFECTIVE_REGEN_LEVELS),
      variant,
    }),
    start: 'startingEffectiveRegen',
    final: 'finalEffectiveRegen',
    raise: (input) => (input.config.healthRegen.value = 50),
  })),
];
const frozenInput = (row, change) => {
  const input = row.input();
  if (change) change(input);
  return deepFreeze(input);
};

test('each planner and variant keeps the contract of its steps', async (t) => {
  for (const row of PLANNERS) {
    await t.test(row.name, () => {
      const result = row.plan(frozenInput(row));
      const everything = row.plan(frozenInput(row, (input) => (input.steps = 10000)));
      assert.equal(result.steps.length, Math.min(145, everything.steps.length), '145 steps unless fewer are left to buy');
      assert.ok(everything.steps.length < 10000, 'the plan ends when nothing is left to buy');
      let cumulative = 0;
      result.steps.forEach((step, i) => {
        assert.equal(step.step, i + 1, 'buying order');
        for (const field of ['id', 'name']) assert.equal(typeof step[field], 'string', field);
        for (const field of ['level', 'cost', 'cumulativeCost', 'gain', 'value']) assert.ok(Number.isFinite(step[field]), field + ' at step ' + (i + 1));
        assert.ok(step.cumulativeCost >= cumulative, 'cumulativeCost never falls');
        cumulative = step.cumulativeCost;
      });
      assert.ok(Number.isFinite(result[row.start]));
      assert.equal(result[row.final], result.steps[result.steps.length - 1].value, 'the final value is the last step value');
      assert.ok(result[row.final] > result[row.start], 'buying raises the value');
      assert.deepEqual(row.plan(frozenInput(row)), result, 'the same input twice gives the same output');
      assert.equal(row.plan(frozenInput(row, (input) => (input.steps = 7))).steps.length, 7, 'at most the steps asked');
      const raised = row.plan(frozenInput(row, row.raise));
      assert.ok(raised[row.start] > result[row.start], 'a raised config value raises the start value');
    });
  }
});

test('each planner honours maxLevels, available and excludeIds', async (t) => {
  for (const row of PLANNERS) {
    await t.test(row.name, () => {
      const plain = row.plan(frozenInput(row));
      const first = plain.steps[0].id;
      const third = plain.steps[2].id;

      const capped = row.plan(frozenInput(row, (input) => (input.maxLevels = { [first]: 1 })));
      assert.ok(capped.steps.filter((step) => step.id === first).every((step) => step.level <= 1), 'no level of ' + first + ' above its maxLevels');

      const calls = [];
      const refused = row.plan(
        frozenInput(row, (input) => {
          input.steps = 5;
          input.available = (step, id, planned) => {
            calls.push([step, typeof id, Object.prototype.toString.call(planned) === '[object Map]' && Number.isInteger(planned.get(id))]);
            return !(step === 3 && id === third);
          };
        })
      );
      assert.notEqual(refused.steps[2].id, third, 'the id refused at step 3 is not bought at step 3');
      assert.ok(calls.every(([step, idType, isMap]) => Number.isInteger(step) && idType === 'string' && isMap), 'the predicate gets the step, the id and the planned levels');

      const left = row.plan(
        frozenInput(row, (input) => {
          input.excludeIds = [first];
          input.excludeReasons = { [first]: 'left out by the test' };
        })
      );
      assert.ok(!left.steps.some((step) => step.id === first), first + ' is not bought');
      assert.ok(left.excluded.some((entry) => entry.reason === 'left out by the test'), 'its reason comes back in excluded');

      // The eHP and eRegen callers name their left-out level keys in excludeKeys.
      const keyed = row.plan(frozenInput(row, (input) => (input.excludeKeys = [first])));
      assert.ok(!keyed.steps.some((step) => step.id === first), first + ' in excludeKeys is not bought');
      assert.ok(keyed.excluded.some((entry) => entry.id === first), first + ' comes back in excluded');
    });
  }
});

test('a level key no table holds is still bought', async (t) => {
  const rows = [
    { name: 'eEcon time', plan: () => sdk.planEffectiveEconomyPath(deepFreeze({ config: copy(econ.config), levels: { ...copy(econ.levels), time: { extraLab: 0 } }, variant: 'time', steps: 400 })), id: 'time.extraLab' },
    { name: 'eDamage stone', plan: () => sdk.planEffectiveDamagePath(deepFreeze({ config: copy(sdk.zeroEffectiveDamageConfig), levels: { stone: { extraStat: 0 } }, variant: 'stone' })), id: 'stone.extraStat' },
    { name: 'eHP lab-time', plan: () => sdk.planEffectiveHealthPath(deepFreeze({ config: copy(sdk.zeroEffectiveHealthConfig), levels: { extraHealthLab: 0, extraRegenLab: 0 }, variant: 'lab-time', steps: 400 })), id: 'extraHealthLab', not: 'extraRegenLab' },
    { name: 'eRegen lab-time', plan: () => sdk.planEffectiveRegenPath(deepFreeze({ config: copy(sdk.zeroEffectiveRegenConfigSource), levels: { extraHealthLab: 0, extraRegenLab: 0 }, variant: 'lab-time', steps: 400 })), id: 'extraRegenLab', not: 'extraHealthLab' },
  ];
  for (const row of rows) {
    await t.test(row.name, () => {
      const ids = new Set(row.plan().steps.map((step) => step.id));
      assert.ok(ids.has(row.id), row.id + ' is bought');
      if (row.not) assert.ok(!ids.has(row.not), row.not + ' belongs to the other planner');
    });
  }
});

// The page files marks by these ids and reads its caps under them: the stone path's ids are "stone:" and the
// upgrade's "band.key" (so its masteries stay apart from the same labs' research levels on the time path),
// every other eEcon path's are "band.key".
test('the eEcon ids of each path', async (t) => {
  const upgrades = new Set(sdk.EFFECTIVE_ECONOMY_UPGRADES.map((row) => row.band + '.' + row.key));
  const plan = (variant, change) => {
    const input = { config: copy(econ.config), levels: copy(econ.levels), variant, steps: 400 };
    if (change) change(input);
    return sdk.planEffectiveEconomyPath(deepFreeze(input));
  };
  const rows = [
    { variant: 'time', id: /^time\.[A-Za-z]+$/ },
    { variant: 'coin', id: /^coin\.[A-Za-z]+$/ },
    { variant: 'stone', id: /^stone:(stone|time)\.[A-Za-z]+$/ },
  ];
  for (const row of rows) {
    await t.test(row.variant, () => {
      const steps = plan(row.variant).steps;
      assert.ok(steps.length > 0);
      for (const step of steps) {
        assert.match(step.id, row.id);
        assert.ok(upgrades.has(step.id.replace(/^stone:/, '')), step.id + ' names an upgrade of the table');
      }
    });
  }
  await t.test('a stone mastery is capped under its "stone:" id, apart from its research', () => {
    const open = (input) => {
      input.levels.time.coinsMastery = 2;
      input.maxLevels = { 'stone:time.coinsMastery': 3, 'time.coinsMastery': 2 };
    };
    const levels = plan('stone', open).steps.filter((step) => step.id === 'stone:time.coinsMastery').map((step) => step.level);
    assert.deepEqual(copy(levels), [3]);
    const research = plan('time', open).steps.filter((step) => step.id.endsWith('coinsMastery'));
    assert.equal(research.length, 0, 'the time path keeps its own cap');
  });
});

// Farming buys lab levels with the coins they cost; the page turns coins into farming time itself.
test('the eDamage farming path prices each lab level in coins, as the lab coins path does', () => {
  const input = (variant) => deepFreeze({ config: copy(sdk.zeroEffectiveDamageConfig), levels: copy(sdk.ZERO_EFFECTIVE_DAMAGE_LEVELS), variant, coinsPerHour: 1e9, steps: 10000 });
  const labCoins = new Map(sdk.planEffectiveDamagePath(input('lab-coins')).steps.map((step) => [step.id + '@' + step.level, step.cost]));
  const farming = sdk.planEffectiveDamagePath(input('farm-time')).steps;
  assert.ok(farming.length > 0);
  for (const step of farming.filter((entry) => entry.id.startsWith('lab.'))) assert.equal(step.cost, labCoins.get(step.id + '@' + step.level), step.id + '@' + step.level);
});

test('the reasons an upgrade is not offered', async (t) => {
  const levelsAt = (levels, id, level) => {
    const [band, key] = id.split('.');
    levels[band][key] = level;
  };
  const rows = [
    {
      name: 'an upgrade at its table’s last level',
      plan: () => sdk.planEffectiveEconomyPath(deepFreeze({ config: copy(econ.config), levels: Object.assign(copy(econ.levels), { coin: { ...econ.levels.coin, coinsPerKill: 200 } }), variant: 'coin' })),
      sheetName: 'Coins / Kill Bonus',
      reason: 'already at max level',
    },
    {
      name: 'an upgrade at its maxLevels entry',
      plan: () => {
        const levels = copy(econ.levels);
        levelsAt(levels, 'coin.packageChance', 4);
        return sdk.planEffectiveEconomyPath(deepFreeze({ config: copy(econ.config), levels, variant: 'coin', maxLevels: { 'coin.packageChance': 4 } }));
      },
      sheetName: 'Package Chance',
      reason: 'already at its cap of 4',
    },
    {
      name: 'an eDamage upgrade of another currency',
      plan: () => sdk.planEffectiveDamagePath(deepFreeze({ config: copy(sdk.zeroEffectiveDamageConfig), levels: copy(sdk.ZERO_EFFECTIVE_DAMAGE_LEVELS), variant: 'stone' })),
      sheetName: 'Enhancement Damage',
      reason: 'not bought with stones',
    },
    {
      name: 'a discount lab that only discounts coins already spent',
      plan: () => sdk.planEffectiveEconomyDiscountPath(deepFreeze({ totals: { labCoins: 1e9, moduleCoins: 1e9 }, levels: {}, hideRetroactiveDiscountLabs: true })),
      sheetName: 'Module Coin Cost',
      reason: 'only discounts coins already spent',
    },
  ];
  for (const row of rows) {
    await t.test(row.name, () => {
      const entry = row.plan().excluded.find((excluded) => excluded.sheetName === row.sheetName);
      assert.ok(entry, row.sheetName + ' is excluded');
      assert.equal(entry.reason, row.reason);
    });
  }
});

test('the discount path and the lab durations', async (t) => {
  const totals = { labCoins: 4e9, enhancementAttackCoins: 1e9, enhancementDefenseCoins: 1e9, enhancementUtilityCoins: 1e9, moduleCoins: 2e9 };
  await t.test('the discount path buys discount labs in order and adds what they save', () => {
    const result = sdk.planEffectiveEconomyDiscountPath(deepFreeze({ totals, levels: {} }));
    assert.ok(result.steps.length > 0);
    let cumulative = 0;
    let saved = 0;
    for (const step of result.steps) {
      assert.match(step.id, /^discount\./);
      assert.ok(step.cumulativeCost >= cumulative);
      cumulative = step.cumulativeCost;
      saved += step.coinsSaved;
    }
    assert.equal(result.totalCoinsSaved, saved);
  });
  await t.test('excludeKeys leaves a discount lab out', () => {
    const result = sdk.planEffectiveEconomyDiscountPath(deepFreeze({ totals, levels: {}, excludeKeys: ['labsCoinDiscount'] }));
    assert.ok(!result.steps.some((step) => step.id === 'discount.labsCoinDiscount'));
    assert.ok(result.excluded.some((entry) => entry.sheetName === sdk.DISCOUNT_LAB_NAME_BY_KEY.labsCoinDiscount));
  });
  await t.test('planEffectiveEconomyPath refuses the variant "discount"', () => {
    assert.throws(() => sdk.planEffectiveEconomyPath({ config: copy(econ.config), levels: copy(econ.levels), variant: 'discount' }));
  });
  await t.test('a lab level takes days, fewer with the lab speed lab', () => {
    const slow = sdk.labDurationDaysToReachLevel('Coins Mastery', 3, {});
    const fast = sdk.labDurationDaysToReachLevel('Coins Mastery', 3, { labSpeedLabLevel: 20 });
    assert.ok(slow > 0 && fast < slow);
  });
});

test('the planner-side readers over the full export', async (t) => {
  await t.test('readWorkshopFromSaveRoot gives the live levels by stat name and the enhancements by code', () => {
    const { active } = sdk.readWorkshopFromSaveRoot(root);
    const names = sdk.getWorkshopStatDefinitions().map((stat) => stat.label);
    assert.deepEqual(Object.keys(active.levels).sort(), copy(names).sort());
    assert.equal(active.levels[names[0]], root.upgradeWorkshopLevel[0]);
    assert.equal(active.enhancementLevels.WSP_ATTACK_COIN_DISCOUNT, root.enhancementLevel[0]);
  });
  await t.test('buildEffectiveEconomyInputsFromSave fills every band and says what it mapped', () => {
    assert.deepEqual(Object.keys(econ.levels), ['time', 'coin', 'stone', 'discount']);
    assert.equal(econ.mapped.length + econ.unmapped.length, sdk.EFFECTIVE_ECONOMY_UPGRADES.length + Object.keys(sdk.DISCOUNT_LAB_NAME_BY_KEY).length);
    assert.equal(econ.levels.coin.coinsPerKill, sdk.readWorkshopFromSaveRoot(root).active.levels['Coins / Kill Bonus']);
  });
  await t.test('the vault levels are keyed the way vaultV29RowKey gives', () => {
    const keys = Object.keys(sdk.readVaultFromSaveRoot(root).v29.levels);
    assert.ok(keys.length > 0);
    for (const key of keys) assert.match(key, /^v29:(power|harmony|enemy):[^:]+:.+$/);
  });
  await t.test('readCardsFromSaveRoot gives each named card its slug, the one CARD_TEMPLATES carries as id', () => {
    const cards = sdk.readCardsFromSaveRoot(root).cards;
    const ids = new Map(sdk.CARD_TEMPLATES.map((template) => [template.name, template.id]));
    assert.deepEqual(
      copy(cards.slice(0, 8).map((card) => card.slug)),
      ['coins', 'dmg', 'hp', 'rpc', 'freeups', 'ws', 'is', null]
    );
    for (const card of cards) if (card.name) assert.equal(card.slug, ids.get(card.name), card.name);
    for (const slug of ['x-orb', 'wa', 'zerk', 'crit-chance', 'uwc', 'aoe', 'dm', 'def', 'regen', 'sw', 'fort']) assert.ok([...ids.values()].includes(slug), slug);
  });
  await t.test('readPerkChoicesFromSaveRoot: nothing without the perk keys', () => {
    assert.equal(sdk.readPerkChoicesFromSaveRoot({ cardLevel: [] }), null);
    assert.deepEqual(copy(sdk.readPerkChoicesFromSaveRoot({ autoPickPerk: true, autoPickOrder: [3, 'x', 1], bannedPerksIndex: [2, -1] })), {
      autoPickPerk: true,
      autoPickOrder: [3, 1],
      bannedIndices: [2],
    });
  });
  await t.test('computeCoinsPerHourFromSaveRoot weighs the farming runs by length', () => {
    const runs = { battleHistory: [{ realTime: 3600, coinsEarned: 100 }, { realTime: 7200, coinsEarned: 500 }, { realTime: 60, coinsEarned: 1e9, isTournament: true }] };
    assert.equal(sdk.computeCoinsPerHourFromSaveRoot(runs), 200);
    assert.equal(sdk.computeCoinsPerHourFromSaveRoot({}), 0);
  });
  await t.test('the texts name Corvane’s planner and no spreadsheet', () => {
    assert.equal(
      sdk.EFFECTIVE_PATHS_ATTRIBUTION_WITH_SUPPORT,
      'Plans come from Corvane’s own planner over its reference data. They are estimates to compare options, not the game’s figures.'
    );
    assert.deepEqual(copy(sdk.EFFECTIVE_PATHS_SOURCE), {});
  });
});

test('the value helpers the planner pages read', async (t) => {
  const stats = sdk.getWorkshopStatDefinitions();
  const coinsPerKill = stats.find((stat) => stat.label === 'Coins / Kill Bonus');
  const allAt = (level) => (slug) => (level === 'max' ? 1e9 : level);
  const rows = [
    { name: 'workshopStatValue at a level', run: () => sdk.workshopStatValue('Coins / Kill Bonus', 5).value, expected: coinsPerKill.levels[5].value },
    { name: 'workshopStatValue past the stat’s last level', run: () => sdk.workshopStatValue('coins / kill bonus', 1e6).value, expected: coinsPerKill.levels[coinsPerKill.maxLevel].value },
    { name: 'workshopStatValue of an unknown stat', run: () => sdk.workshopStatValue('toString', 3).value, expected: 0 },
    { name: 'coinsPerKillWorkshopValue', run: () => sdk.coinsPerKillWorkshopValue(7), expected: coinsPerKill.levels[7].value },
    { name: 'getLevelCapForRarity of a known rarity', run: () => sdk.getLevelCapForRarity('Common'), expected: sdk.MODULE_RARITY_LEVEL_CAPS.Common },
    { name: 'getLevelCapForRarity of "__proto__"', run: () => sdk.getLevelCapForRarity('__proto__'), expected: null },
    { name: 'labCoinsRemainingDetailed with every lab at its last level', run: () => sdk.labCoinsRemainingDetailed(allAt('max'), { basis: 'current-catalog' }).coins, expected: 0 },
    {
      name: 'labCoinsRemainingDetailed: a map and a function agree, and a raised level leaves fewer coins',
      run: () => {
        const none = sdk.labCoinsRemainingDetailed(allAt(0)).coins;
        const one = sdk.labCoinsRemainingDetailed({ coins_mastery: 3 }).coins;
        const same = sdk.labCoinsRemainingDetailed((slug) => (slug === 'coins_mastery' ? 3 : 0)).coins;
        return none > one && one === same;
      },
      expected: true,
    },
    { name: 'workshopEnhancementCoinsInvested of no levels', run: () => sdk.workshopEnhancementCoinsInvested('attack', {}), expected: 0 },
    {
      name: 'workshopEnhancementCoinsInvested counts only its own kind',
      run: () => {
        const levels = { WSP_ATTACK_BOOST: 3, WSP_UTILITY_BOOST: 9 };
        return [sdk.workshopEnhancementCoinsInvested('attack', levels) > 0, sdk.workshopEnhancementCoinsInvested('defense', levels)];
      },
      expected: [true, 0],
    },
    { name: 'moduleCoinsInvested of empty slots', run: () => sdk.moduleCoinsInvested([0, 0, 0, 0, 0, 0, 0, 0]), expected: 0 },
    { name: 'moduleCoinsInvested grows with a level', run: () => sdk.moduleCoinsInvested([2]) > sdk.moduleCoinsInvested([1]), expected: true },
  ];
  for (const row of rows) await t.test(row.name, () => assert.deepEqual(copy(row.run()), row.expected));
});
