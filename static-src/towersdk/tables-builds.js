// Workshop, guardian, bots and vault: invented for Corvane.

import { keyedTable, slugOf, seeded } from './base.js';

const WORKSHOP_STAT_NAMES = {
  attack: ['Damage', 'Attack Speed', 'Critical Chance', 'Critical Factor', 'Range', 'Damage / Meter', 'Super Crit Chance', 'Attack 8'],
  defense: ['Health', 'Health Regen', 'Defense Percent', 'Defense Absolute', 'Thorn Damage', 'Lifesteal', 'Orb Speed', 'Defense 8'],
  utility: [
    'Cash Bonus',
    'Coins / Kill Bonus',
    'Coins / Wave',
    'Free Attack Upgrade',
    'Free Defense Upgrade',
    'Free Utility Upgrade',
    'Package Chance',
    'Recovery Amount',
  ],
};
const WORKSHOP_STATS_APPENDED = {
  attack: [
    'Multishot Chance',
    'Multishot Targets',
    'Rapid Fire Chance',
    'Rapid Fire Duration',
    'Bounce Shot Chance',
    'Bounce Shot Targets',
    'Super Crit Mult',
    'Rend Armor Chance',
    'Rend Armor Mult',
  ],
  defense: ['Wall Health', 'Max Recovery', 'Land Mine Chance', 'Shockwave Size', 'Shockwave Frequency'],
  utility: [],
};
export const WORKSHOP_STATS = (() => {
  const random = seeded(1201);
  const stats = [];
  for (const category of ['attack', 'defense', 'utility']) {
    for (const label of WORKSHOP_STAT_NAMES[category]) {
      const maxLevel = 100 + Math.floor(random() * 10) * 50;
      const step = Math.round((0.5 + random() * 2) * 100) / 100;
      const baseCoins = 5 + Math.floor(random() * 20);
      const levels = [];
      for (let level = 0; level <= maxLevel; level += 1) {
        levels.push({
          level,
          value: Math.round((1 + level * step) * 100) / 100,
          coins: level === 0 ? 0 : Math.round(baseCoins * Math.pow(1.045, level) + level * 3),
        });
      }
      stats.push({ category, key: slugOf(label), label, maxLevel, levels });
    }
  }
  // Appended later, after every category's first eight (a save's level lists keep their places): the
  // stats the eHP and eDamage inputs read, on a seed of their own so the first stats keep their values.
  const later = seeded(1203);
  for (const category of ['attack', 'defense', 'utility']) {
    for (const label of WORKSHOP_STATS_APPENDED[category]) {
      const maxLevel = 50 + Math.floor(later() * 6) * 25;
      const step = Math.round((0.2 + later()) * 100) / 100;
      const baseCoins = 8 + Math.floor(later() * 20);
      const levels = [];
      for (let level = 0; level <= maxLevel; level += 1) {
        levels.push({ level, value: Math.round((1 + level * step) * 100) / 100, coins: level === 0 ? 0 : Math.round(baseCoins * Math.pow(1.05, level) + level * 4) });
      }
      stats.push({ category, key: slugOf(label), label, maxLevel, levels });
    }
  }
  return stats;
})();
// Enhancements by category: the two discount and boost rows, then the stat enhancements the eHP and
// eDamage paths buy (their WSP_ codes follow from the keys).
const STAT_ENHANCEMENTS = {
  attack: [
    ['damage', 'Damage'],
    ['attackSpeed', 'Attack Speed'],
    ['criticalFactor', 'Critical Factor'],
    ['damagePerMeter', 'Damage / Meter'],
    ['superCritMulti', 'Super Crit Mult'],
    ['rendArmor', 'Rend Armor'],
  ],
  defense: [
    ['health', 'Health'],
    ['defenseAbsolute', 'Defense Absolute'],
    ['wallHealth', 'Wall Health'],
    ['recoveryPackage', 'Recovery Package'],
    ['healthRegen', 'Health Regen'],
  ],
  utility: [['cashBonus', 'Cash Bonus']],
};
export const WORKSHOP_ENHANCEMENTS = ['attack', 'defense', 'utility'].flatMap((category) => {
  const title = category[0].toUpperCase() + category.slice(1);
  return [
    { category, key: category + 'CoinDiscount', label: 'Enhancement ' + title + ' - Coin Discount', maxLevel: 50 },
    { category, key: category + 'Boost', label: 'Enhancement ' + title + ' - Boost', maxLevel: 100 },
  ].concat(STAT_ENHANCEMENTS[category].map(([key, label]) => ({ category, key, label: 'Enhancement ' + label, maxLevel: 50 })));
});
export const getWorkshopStatDefinitions = () => WORKSHOP_STATS;
export const getWorkshopEnhancementDefinitions = () => WORKSHOP_ENHANCEMENTS;

// Guardian chips: per chip, rows indexed by save level with each stat's value and cost.
export const GUARDIAN_CHIPS = [
  ['attack', 'Attack', ['percentage', 'cooldown', 'targets']],
  ['fetch', 'Fetch', ['findChance', 'doubleFindChance', 'cooldown']],
  ['bounty', 'Bounty', ['multiplier', 'cashBonus', 'duration']],
  ['recovery', 'Recovery', ['recoveryAmount', 'maxRecovery', 'cooldown']],
];
const guardianCostKey = (stat) => (stat === 'percentage' ? 'attackCost' : stat === 'recoveryAmount' ? 'recoveryCost' : stat + 'Cost');
export const guardianUpgrades = keyedTable(
  Object.fromEntries(
    GUARDIAN_CHIPS.map(([key, , stats], c) => {
      const rows = [];
      for (let level = 0; level <= 10 + c * 2; level += 1) {
        const row = { level };
        stats.forEach((stat, s) => {
          row[stat] = stat === 'cooldown' ? 300 - level * 10 : Math.round((1 + level * (s + 1) * 0.4) * 100) / 100;
          row[guardianCostKey(stat)] = level === 0 ? 0 : 20 * level * (s + 1);
        });
        rows.push(row);
      }
      return [key, rows];
    })
  )
);

// Bots: the stats of each in the display order [primary, cooldown, secondary, range], medal costs by level,
// the plus block and the lab that raises the primary stat.
const botStats = (names, units) =>
  Object.fromEntries(
    names.map((name, i) => [name, { base: [10, 120, 2, 40][i], perLevel: [2, -3, 0.25, 1.5][i], maxLevel: [30, 25, 20, 15][i], unit: units[i] }])
  );
const botCosts = (maxLevel) => Array.from({ length: maxLevel + 1 }, (_, level) => (level === 0 ? 0 : 50 + level * level * 10));
export const BOT_UPGRADES_DATA = [
  ['Flame Bot', ['Damage', 'Cooldown', 'Burn', 'Range'], ['x', 's', '%', 'M']],
  ['Thunder Bot', ['Duration', 'Cooldown', 'Linger', 'Range'], ['s', 's', 's', 'M']],
  ['Golden Bot', ['Bonus', 'Cooldown', 'Duration', 'Range'], ['x', 's', 's', 'M']],
  ['Amplify Bot', ['Bonus', 'Cooldown', 'Duration', 'Range'], ['x', 's', 's', 'M']],
].map(([name, statOrder, units]) => ({
  name,
  label: name,
  statOrder,
  stats: botStats(statOrder, units),
  costs: botCosts(30),
  plus: {
    label: name + ' +',
    statOrder: [statOrder[0] + ' +'],
    stats: { [statOrder[0] + ' +']: { base: 0, perLevel: 5, maxLevel: 10, unit: '%' } },
    costs: botCosts(10),
    unlockStoneCost: 500,
  },
  labInfo: { name: name + ' ' + (name === 'Flame Bot' ? 'Damage' : name === 'Thunder Bot' ? 'Duration' : 'Bonus'), maxLevel: 20, maxValue: '+100%' },
}));

// The vault of game version 29: three trees of groups and upgrades, each upgrade with its key cost per level.
// The groups and nodes the economy, defense and damage path inputs read are named; the rest are neutral.
// `appended` ([group, node] pairs) were added later: their ids follow every other, so saved ids keep
// their nodes; a group not in `groups` is added after the others.
const vaultTree = (kind, groups, enemies, appended = []) => {
  let vaultId = { power: 1000, harmony: 2000, enemy: 3000 }[kind];
  const categories = groups.map(([name], g) => ({ name, autoUnlocked: g === 0, unlockCost: g === 0 ? 0 : 25 * g }));
  const upgrades = [];
  groups.forEach(([category, nodes], g) => {
    nodes.forEach((node, u) => {
      vaultId += 1;
      const levelCosts = Array.from({ length: 5 + ((g + u) % 3) * 5 }, (_, l) => 5 + l * (3 + g));
      if (enemies) upgrades.push({ category, enemy: enemies[u % enemies.length], stat: ['Health', 'Speed', 'Damage'][u % 3], vaultId, levelCosts });
      else upgrades.push({ category, name: node, vaultId, levelCosts });
    });
  });
  appended.forEach(([category, node], u) => {
    if (!categories.some((entry) => entry.name === category)) categories.push({ name: category, autoUnlocked: false, unlockCost: 25 * categories.length });
    vaultId += 1;
    upgrades.push({ category, name: node, vaultId, levelCosts: Array.from({ length: 5 + (u % 3) * 5 }, (_, l) => 6 + l * 4) });
  });
  return { categories, upgrades };
};
const neutralNodes = (group, count) => Array.from({ length: count }, (_, u) => group + ' node ' + (u + 1));
export const VAULT_V29_POWER = vaultTree('power', [
  ['Utility', ['Coins / Kill', 'Free Attack Upgrade', 'Free Defense Upgrade', 'Free Utility Upgrade']],
  ['Ultimate Weapons', ['Golden Tower Bonus', 'Death Wave Damage', 'Chain Lightning Damage', 'Smart Missiles Damage']],
  ['Attack', ['Damage', 'Critical Chance', 'Crit Factor', 'Super Crit Chance']],
], null, [
  ['Ultimate Weapons', 'Ultimate Damage'],
  ['Attack', 'Super Crit Mult'],
  ['Attack', 'Attack Speed'],
  ['Attack', 'Multishot Chance'],
  ['Attack', 'Damage / Meter'],
  ['Attack', 'Rapid Fire Chance'],
  ['Attack', 'Bounce Shot Chance'],
  ['Defense', 'Health'],
  ['Defense', 'Defense Absolute'],
  ['Defense', 'Defense %'],
  ['Defense', 'Wall Health'],
  ['Defense', 'Health Regen'],
]);
export const VAULT_V29_HARMONY = vaultTree('harmony', [
  ['Workshop', ['Enhancements Discount', 'Workshop node 2', 'Workshop node 3', 'Workshop node 4']],
  ['Harmony II', neutralNodes('Harmony II', 4)],
  ['Harmony III', neutralNodes('Harmony III', 4)],
]);
export const VAULT_V29_ENEMY = vaultTree('enemy', [['Enemies I', [1, 2, 3]], ['Enemies II', [1, 2, 3]]], ['Basic', 'Fast', 'Tank', 'Ranged', 'Boss', 'Elite']);
export const vaultV29RowKey = (kind, group, name) => 'v29:' + kind + ':' + group + ':' + name;
