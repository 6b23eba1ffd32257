// The planner-side readers: the eEcon inputs the kit can take from a save, the perk choices and the coins
// per hour of the battle history.

import { hasOwn, isObject, asNumber, own } from './base.js';
import { LAB_DEFINITIONS } from './tables-progress.js';
import { listAt, readModulesFromSaveRoot, readUltimateWeaponsFromSaveRoot, buildUltimateWeaponSaveRows, readWorkshopFromSaveRoot, readBotsFromSaveRoot } from './readers.js';
import { ECON_ROWS, DISCOUNT_ROWS } from './planner-tables.js';

export const foldName = (name) => String(name).toLowerCase().replace(/[^a-z0-9]/g, '');
const labLevelsByFoldedName = (root) => {
  const levels = listAt(root, 'researchLevel');
  const byName = new Map();
  for (const lab of LAB_DEFINITIONS) byName.set(foldName(lab.name), asNumber(levels[lab.index]));
  return byName;
};

export const buildEffectiveEconomyInputsFromSave = (root) => {
  const labs = labLevelsByFoldedName(root);
  const workshop = readWorkshopFromSaveRoot(root).active.levels;
  const workshopByName = new Map(Object.keys(workshop).map((name) => [foldName(name), workshop[name]]));
  const weapons = buildUltimateWeaponSaveRows(readUltimateWeaponsFromSaveRoot(root));
  const weaponStats = new Map();
  for (const weapon of weapons) for (const stat of weapon.stats) weaponStats.set(foldName(stat.name), stat.level);
  const modules = readModulesFromSaveRoot(root);
  const generator = modules.equipped.find((module) => module.category === 'Generator' && module.infoIndex !== null);
  const assistGenerator = listAt(root, 'assistModuleSlots').find((slot) => isObject(slot) && slot.type === 2 && isObject(slot.equippedModule));
  const bots = readBotsFromSaveRoot(root).bots;
  const goldenBot = bots.find((bot) => bot.name === 'Golden Bot');
  const levels = { time: {}, coin: {}, stone: {}, discount: {} };
  const mapped = [];
  const unmapped = [];
  const put = (band, key, value) => {
    if (value === undefined) {
      levels[band][key] = 0;
      unmapped.push(band + '.' + key);
    } else {
      levels[band][key] = Math.max(0, Math.floor(asNumber(value)));
      mapped.push(band + '.' + key);
    }
  };
  for (const row of ECON_ROWS) {
    const folded = foldName(row.sheetName);
    if (row.key === 'primaryModuleGenerator') put('time', row.key, generator ? generator.level : undefined);
    else if (row.key === 'assistModuleGenerator') put('time', row.key, assistGenerator ? assistGenerator.equippedModule.level : undefined);
    // The Golden Bot's Duration stat stands for its duration lab, which the catalog may lack.
    else if (row.key === 'goldBotDuration') put('time', row.key, goldenBot ? goldenBot.statLevels[2] : undefined);
    else if (row.band === 'time') put('time', row.key, labs.get(folded));
    else if (row.band === 'coin') put('coin', row.key, workshopByName.get(folded));
    else put('stone', row.key, weaponStats.get(folded));
  }
  for (const row of DISCOUNT_ROWS) put('discount', row.key, labs.get(foldName(row.name)));
  const unlocked = (name) => weapons.some((weapon) => weapon.name === name && weapon.unlocked);
  const sources = () => ({ value: 0, relicPct: 0, vaultPct: 0 });
  const config = {
    coinsPerKill: sources(),
    freeUpgradeAttack: sources(),
    freeUpgradeDefense: sources(),
    freeUpgradeUtility: sources(),
    recoveryPackageChance: sources(),
    packageAfterBossLevel: 0,
    goldBotCooldownLabSeconds: 0,
    weapons: {
      goldBot: { unlocked: Boolean(goldenBot && goldenBot.unlocked), bonus: 0, duration: 0, cooldown: 0 },
      goldenTower: { unlocked: unlocked('Golden Tower'), goldenCombo: 0, vaultPct: 0 },
      blackHole: { unlocked: unlocked('Black Hole') },
      deathWave: { unlocked: unlocked('Death Wave') },
      spotlight: { unlocked: unlocked('Spotlight') },
    },
    generator: { hasAssist: false, coreHasAssist: false },
    substats: {},
    uniques: {},
    cards: {},
    perks: {},
    perksEquipped: false,
    dissonance: 0,
    estimates: {},
    baseCoinsPerKill: 1,
    waveDurationSeconds: 30,
    timeMultiplier: 1,
  };
  return { config, levels, mapped, unmapped };
};

export const readPerkChoicesFromSaveRoot = (root) => {
  if (!isObject(root) || !(hasOwn(root, 'autoPickPerk') || hasOwn(root, 'autoPickOrder') || hasOwn(root, 'bannedPerksIndex'))) return null;
  return {
    autoPickPerk: own(root, 'autoPickPerk') === true,
    autoPickOrder: listAt(root, 'autoPickOrder').filter((index) => Number.isInteger(index)),
    bannedIndices: listAt(root, 'bannedPerksIndex').filter((index) => Number.isInteger(index) && index >= 0),
  };
};

// Coins per real hour over the farming runs of the battle history, weighted by their length; 0 without.
export const computeCoinsPerHourFromSaveRoot = (root) => {
  let coins = 0;
  let seconds = 0;
  for (const run of listAt(root, 'battleHistory')) {
    if (!isObject(run) || run.isTournament === true) continue;
    const time = asNumber(run.realTime);
    if (time <= 0) continue;
    coins += asNumber(run.coinsEarned);
    seconds += time;
  }
  return seconds > 0 ? coins / (seconds / 3600) : 0;
};
