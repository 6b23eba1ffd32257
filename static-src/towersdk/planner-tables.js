// The planners' tables: the upgrades each planner can buy, their zero level maps and configurations, the
// labs that open at a campaign best, and the reference defaults. Invented for Corvane, like every table here.

import { keyedTable } from './base.js';

const econRow = (band, key, sheetName, maxLevel, bonus) => ({ band, key, sheetName, maxLevel, bonus });
// eEcon upgrades by band: time (labs, bought with research days), coin (workshop, coins), stone (ultimate
// weapons and assist labs, stones) and discount (the discount labs, planned apart). Card masteries are
// time-band labs that the stone path also buys, with stones.
export const ECON_ROWS = [
  econRow('time', 'coins', 'Coins', 60, 0.03),
  econRow('time', 'recoveryPackageChance', 'Recovery Package Chance', 30, 0.01),
  econRow('time', 'dissonantEchoUtility', 'Dissonant Echo - Utility', 20, 0.02),
  econRow('time', 'goldenTowerBonus', 'Golden Tower Bonus', 30, 0.025),
  econRow('time', 'goldenTowerDuration', 'Golden Tower Duration', 20, 0.015),
  econRow('time', 'deathWaveCoinBonus', 'Death Wave Coin Bonus', 25, 0.02),
  econRow('time', 'blackHoleCoinBonus', 'Black Hole Coin Bonus', 25, 0.02),
  econRow('time', 'spotlightCoinBonus', 'Spotlight Coin Bonus', 25, 0.02),
  econRow('time', 'coinsMastery', 'Coins Mastery', 9, 0.05),
  econRow('time', 'extraOrbMastery', 'Extra Orb Mastery', 9, 0.03),
  econRow('time', 'waveSkipMastery', 'Wave Skip Mastery', 9, 0.03),
  econRow('time', 'introSprintMastery', 'Intro Sprint Mastery', 9, 0.02),
  econRow('time', 'waveAcceleratorMastery', 'Wave Accelerator Mastery', 9, 0.03),
  econRow('time', 'standardPerksBonus', 'Standard Perks Bonus', 20, 0.01),
  econRow('time', 'improveTradeOffPerks', 'Improve Trade-off Perks', 20, 0.01),
  econRow('time', 'goldBotDuration', 'Gold Bot - Duration', 15, 0.02),
  econRow('time', 'assistSubstatGenerator', 'Assist Module Substats - Generator', 20, 0.01),
  econRow('time', 'assistSubstatCore', 'Assist Module Substats - Core', 20, 0.01),
  econRow('time', 'assistBonusGenerator', 'Assist Module Bonus - Generator', 20, 0.01),
  econRow('time', 'primaryModuleBonusGenerator', 'Primary Module Bonus - Generator', 20, 0.015),
  econRow('time', 'primaryModuleGenerator', 'Primary Generator module', 300, 0.004),
  econRow('time', 'assistModuleGenerator', 'Assist Generator module', 300, 0.002),
  econRow('coin', 'coinsPerKill', 'Coins / Kill Bonus', 200, 0.01),
  econRow('coin', 'freeUpgradeAttack', 'Free Attack Upgrade', 100, 0.004),
  econRow('coin', 'freeUpgradeDefense', 'Free Defense Upgrade', 100, 0.004),
  econRow('coin', 'freeUpgradeUtility', 'Free Utility Upgrade', 100, 0.004),
  econRow('coin', 'packageChance', 'Package Chance', 80, 0.003),
  econRow('stone', 'goldenTowerBonusStone', 'Golden Tower - Bonus', 20, 0.04),
  econRow('stone', 'goldenTowerDurationStone', 'Golden Tower - Duration', 20, 0.02),
  econRow('stone', 'goldenTowerCooldownStone', 'Golden Tower - Cooldown', 20, 0.02),
  econRow('stone', 'blackHoleDurationStone', 'Black Hole - Duration', 20, 0.02),
  econRow('stone', 'blackHoleCooldownStone', 'Black Hole - Cooldown', 20, 0.02),
  econRow('stone', 'deathWaveQuantityStone', 'Death Wave - Quantity', 10, 0.03),
  econRow('stone', 'spotlightAngleStone', 'Spotlight - Angle', 20, 0.015),
  econRow('stone', 'assistSubstatGeneratorStone', 'Assist Module Substats - Generator', 10, 0.02),
  econRow('stone', 'assistSubstatCoreStone', 'Assist Module Substats - Core', 10, 0.02),
  econRow('stone', 'assistBonusGeneratorStone', 'Assist Module Bonus - Generator', 10, 0.02),
];
export const ECON_MASTERY_KEYS = new Set(['coinsMastery', 'extraOrbMastery', 'waveSkipMastery', 'introSprintMastery', 'waveAcceleratorMastery']);
export const EFFECTIVE_ECONOMY_UPGRADES = ECON_ROWS.map((row) => ({ band: row.band, key: row.key, sheetName: row.sheetName }));

// The discount labs: the coins each saves, as a share of a total per level.
export const DISCOUNT_ROWS = [
  { key: 'labsCoinDiscount', name: 'Labs Coin Discount', total: 'labCoins', maxLevel: 30, perLevel: 0.01, retroactive: false },
  { key: 'workshopUtilityDiscount', name: 'Workshop Utility Discount', total: 'enhancementUtilityCoins', maxLevel: 20, perLevel: 0.01, retroactive: true },
  { key: 'enhancementAttackDiscount', name: 'Enhancement Attack - Coin Discount', total: 'enhancementAttackCoins', maxLevel: 20, perLevel: 0.01, retroactive: true },
  { key: 'enhancementDefenseDiscount', name: 'Enhancement Defense - Coin Discount', total: 'enhancementDefenseCoins', maxLevel: 20, perLevel: 0.01, retroactive: true },
  { key: 'enhancementUtilityDiscount', name: 'Enhancement Utility - Coin Discount', total: 'enhancementUtilityCoins', maxLevel: 20, perLevel: 0.01, retroactive: true },
  { key: 'moduleCoinCost', name: 'Module Coin Cost', total: 'moduleCoins', maxLevel: 20, perLevel: 0.01, retroactive: true },
];
export const DISCOUNT_LAB_NAME_BY_KEY = keyedTable(Object.fromEntries(DISCOUNT_ROWS.map((row) => [row.key, row.name])));

// eHP and eRegen level keys (labs, enhancements, weapon stats and module levels) and eDamage's by band.
export const HEALTH_LEVEL_ROWS = [
  ['health', 'Health', 'lab', 60, 0.02],
  ['defenseAbsolute', 'Defense Absolute', 'lab', 60, 0.01],
  ['defensePercent', 'Defense %', 'lab', 30, 0.01],
  ['wallHealth', 'Wall Health', 'lab', 40, 0.01],
  ['wallFortification', 'Wall Fortification', 'lab', 20, 0.01],
  ['recoveryPackageMax', 'Recovery Package Max', 'lab', 20, 0.005],
  ['standardPerksBonus', 'Standard Perks Bonus', 'lab', 20, 0.005],
  ['improveTradeOffPerks', 'Improve Trade-off Perks', 'lab', 20, 0.005],
  ['chronoFieldReduction', 'Chrono Field Reduction %', 'lab', 20, 0.01],
  ['deathWaveHealth', 'Death Wave Health', 'lab', 20, 0.01],
  ['chainThunder', 'Chain Thunder', 'lab', 20, 0.01],
  ['healthMastery', 'Health Mastery', 'lab', 9, 0.03],
  ['extraDefenseMastery', 'Extra Defense Mastery', 'lab', 9, 0.02],
  ['assistSubstatArmorLab', 'Assist Module Substats - Armor', 'lab', 20, 0.005],
  ['assistSubstatGeneratorLab', 'Assist Module Substats - Generator', 'lab', 20, 0.003],
  ['assistBonusArmorLab', 'Assist Module Bonus - Armor', 'lab', 20, 0.005],
  ['primaryModuleBonusArmor', 'Primary Module Bonus - Armor', 'lab', 20, 0.01],
  ['dissonantEchoDefense', 'Dissonant Echo - Defense', 'lab', 20, 0.01],
  ['enhancementHealth', 'Enhancement Health', 'coin', 50, 0.01],
  ['enhancementDefenseAbsolute', 'Enhancement Defense Absolute', 'coin', 50, 0.005],
  ['enhancementWallHealth', 'Enhancement Wall Health', 'coin', 50, 0.005],
  ['enhancementRecoveryPackage', 'Enhancement Recovery Package', 'coin', 50, 0.003],
  ['primaryModuleArmor', 'Primary Armor module', 'coin', 300, 0.003],
  ['assistModuleArmor', 'Assist Armor module', 'coin', 300, 0.0015],
  ['assistBonusArmor', 'Assist Module Bonus - Armor', 'stone', 10, 0.02],
  ['chronoFieldDurationStone', 'Chrono Field - Duration', 'stone', 20, 0.015],
];
export const REGEN_LEVEL_ROWS = [
  ['healthRegen', 'Health Regen', 'lab', 60, 0.02],
  ['wallRegen', 'Wall Regen', 'lab', 40, 0.01],
  ['healthRegenMastery', 'Health Regen Mastery', 'lab', 9, 0.03],
  ['secondWindMastery', 'Second Wind Mastery', 'lab', 9, 0.02],
];
export const DAMAGE_LEVEL_ROWS = [
  ['lab', 'damage', 'Damage', 60, 0.02],
  ['lab', 'attackSpeed', 'Attack Speed', 40, 0.01],
  ['lab', 'criticalFactor', 'Critical Factor', 40, 0.01],
  ['lab', 'superCritMulti', 'Super Crit Multi', 30, 0.01],
  ['lab', 'damagePerMeter', 'Damage Per Meter', 30, 0.005],
  ['lab', 'damageMastery', 'Damage Mastery', 9, 0.03],
  ['lab', 'superTowerMastery', 'Super Tower Mastery', 9, 0.02],
  ['coin', 'enhancementDamage', 'Enhancement Damage', 50, 0.01],
  ['coin', 'enhancementCriticalFactor', 'Enhancement Critical Factor', 50, 0.005],
  ['coin', 'primaryModuleCannon', 'Primary Cannon module', 300, 0.003],
  ['coin', 'assistModuleCannon', 'Assist Cannon module', 300, 0.0015],
  ['coin', 'primaryModuleCore', 'Primary Core module', 300, 0.002],
  ['coin', 'assistModuleCore', 'Assist Core module', 300, 0.001],
  ['stone', 'deathWaveDamage', 'Death Wave - Damage', 20, 0.02],
  ['stone', 'chainLightningDamage', 'Chain Lightning - Damage', 20, 0.02],
  ['stone', 'smartMissilesDamage', 'Smart Missiles - Damage', 20, 0.015],
  ['stone', 'assistBonusCannonStone', 'Assist Module Bonus - Cannon', 10, 0.02],
  ['keys', 'damage', 'Vault Damage', 15, 0.02],
  ['keys', 'criticalFactor', 'Vault Critical Factor', 15, 0.01],
];
const zeroMap = (rows, pickKey) => Object.fromEntries(rows.map((row) => [pickKey(row), 0]));
export const ZERO_EFFECTIVE_HEALTH_LEVELS = zeroMap(HEALTH_LEVEL_ROWS, (row) => row[0]);
export const ZERO_EFFECTIVE_REGEN_LEVELS = zeroMap(REGEN_LEVEL_ROWS, (row) => row[0]);
export const ZERO_EFFECTIVE_DAMAGE_LEVELS = ['lab', 'coin', 'stone', 'keys'].reduce((bands, band) => {
  bands[band] = zeroMap(
    DAMAGE_LEVEL_ROWS.filter((row) => row[0] === band),
    (row) => row[1]
  );
  return bands;
}, {});
const statSources = () => ({ value: 0, relicPct: 0, vaultPct: 0, substat: 0 });
export const zeroEffectiveHealthConfig = {
  health: statSources(),
  defenseAbsolute: statSources(),
  defensePercent: statSources(),
  wallHealth: statSources(),
  maxRecovery: statSources(),
  perks: {},
  cards: {},
  weapons: { chronoField: { unlocked: false }, deathWave: { unlocked: false }, chainLightning: { unlocked: false } },
  dissonance: 0,
};
export const zeroEffectiveRegenConfigSource = { healthRegen: statSources(), perks: {}, cards: {}, dissonance: 0 };
export const zeroEffectiveDamageConfig = {
  gameSpeed: 1,
  criticalFactorBase: 1.2,
  superCritMultiBase: 1.5,
  damage: statSources(),
  criticalFactor: statSources(),
  attackSpeed: statSources(),
  ultimateWeapons: Object.fromEntries(
    ['deathWave', 'chainLightning', 'smartMissiles', 'spotlight', 'poisonSwamp', 'chronoField', 'innerLandMines'].map((weapon) => [
      weapon,
      { unlocked: false, damage: 1, quantity: 1, cooldown: 300, plus: null, vaultPct: 0 },
    ])
  ),
  cards: Object.fromEntries(
    [
      'Damage', 'Berserker', 'Attack Speed', 'Critical Chance', 'Range', 'Enemy Balance', 'Super Tower', 'Ultimate Crit', 'Area of Effect',
      'Damage Mastery', 'Attack Speed Mastery', 'Critical Chance Mastery', 'Range Mastery', 'Super Tower Mastery', 'Ultimate Crit Mastery', 'Demon Mode Mastery',
    ].map((name) => [name, { active: false, level: 0, value: 0 }])
  ),
  amplifyBot: { unlocked: false, durationSeconds: 0, cooldownSeconds: 0, bonus: 0, rangeMetres: 0, echoingShotLevel: -1, allBotsOwned: false },
  // Substats the eDamage inputs read from the Core modules under these very labels (the weapon rows).
  substats: { names: ['Chain Lightning Damage', 'Death Wave Damage'] },
  dissonance: 0,
};

// Labs that open at a campaign best (tier and wave); the marker of labs that open with a weapon instead.
export const UNLOCKED_BY_ULTIMATE = 'ultimate weapon';
export const LAB_UNLOCKS = keyedTable({
  'Recovery Package Chance': { tier: 6, wave: 150 },
  'Dissonant Echo - Utility': { tier: 17, wave: 60 },
  'Golden Tower Bonus': { tier: 4, wave: 200 },
  'Golden Tower Duration': { tier: 4, wave: 200 },
  'Death Wave Coin Bonus': { tier: 3, wave: 250 },
  'Black Hole Coin Bonus': { tier: 5, wave: 150 },
  'Spotlight Coin Bonus': { tier: 7, wave: 80 },
  'Coins Mastery': { tier: 16, wave: 100 },
  'Extra Orb Mastery': { tier: 16, wave: 100 },
  'Wave Skip Mastery': { tier: 16, wave: 100 },
  'Intro Sprint Mastery': { tier: 16, wave: 100 },
  'Wave Accelerator Mastery': { tier: 16, wave: 100 },
  'Chrono Field Reduction %': { tier: UNLOCKED_BY_ULTIMATE, wave: 0 },
  'Death Wave Health': { tier: UNLOCKED_BY_ULTIMATE, wave: 0 },
  'Chain Thunder': { tier: UNLOCKED_BY_ULTIMATE, wave: 0 },
  'Standard Perks Bonus': { tier: 2, wave: 150 },
  'Improve Trade-off Perks': { tier: 2, wave: 400 },
  'Health Mastery': { tier: 16, wave: 100 },
  'Extra Defense Mastery': { tier: 16, wave: 100 },
  'Health Regen Mastery': { tier: 16, wave: 100 },
  'Second Wind Mastery': { tier: 16, wave: 100 },
  'Damage Mastery': { tier: 16, wave: 100 },
  'Attack Speed Mastery': { tier: 16, wave: 100 },
  'Critical Chance Mastery': { tier: 16, wave: 100 },
  'Range Mastery': { tier: 16, wave: 100 },
  'Super Tower Mastery': { tier: 16, wave: 100 },
  'Ultimate Crit Mastery': { tier: 16, wave: 100 },
  'Demon Mode Mastery': { tier: 16, wave: 100 },
  'Assist Module Substats - Armor': { tier: 19, wave: 50 },
  'Assist Module Substats - Generator': { tier: 19, wave: 50 },
  'Assist Module Bonus - Armor': { tier: 19, wave: 50 },
  'Assist Module Bonus - Cannon': { tier: 19, wave: 50 },
  'Assist Module Substats - Cannon': { tier: 19, wave: 50 },
  'Assist Module Bonus - Core': { tier: 19, wave: 50 },
  'Assist Module Substats - Core': { tier: 19, wave: 50 },
  'Primary Module Bonus - Armor': { tier: 23, wave: 500 },
  'Primary Module Bonus - Cannon': { tier: 23, wave: 500 },
  'Primary Module Bonus - Core': { tier: 23, wave: 500 },
  'Dissonant Echo - Defense': { tier: 17, wave: 60 },
  'Dissonant Echo - Attack': { tier: 17, wave: 60 },
  'Dissonant Echo - Ultimate Weapons': { tier: 17, wave: 60 },
});

// Shards per module level: entry L − 2 buys level L.
export const MODULE_SHARD_COSTS = Array.from({ length: 299 }, (_, i) => 10 + Math.floor(i * 1.5) + Math.floor((i * i) / 40));

// Reference defaults where a save cannot answer.
export const SHEET_DEFAULT_COINS_PER_HOUR = 5e9;
export const SHEET_DEFAULT_ECONOMY_ESTIMATES = keyedTable({ bossWaveInterval: 10, killsPerSecond: 25, packagesPerWave: 0.2, orbHitShare: 0.6 });
export const MODULE_SUBSTATS_MISSING_FROM_CHART = keyedTable({});

export const EFFECTIVE_PATHS_ATTRIBUTION_WITH_SUPPORT =
  'Plans come from Corvane’s own planner over its reference data. They are estimates to compare options, not the game’s figures.';
export const EFFECTIVE_PATHS_SOURCE = {};
