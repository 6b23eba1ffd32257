// Values and costs the planner pages read: workshop values, level caps and the coins invested or left.

import { asList, asNumber, own } from './base.js';
import { LAB_DEFINITIONS } from './tables-progress.js';
import { MODULE_RARITY_LEVEL_CAPS } from './tables-collections.js';
import { WORKSHOP_STATS, WORKSHOP_ENHANCEMENTS } from './tables-builds.js';
import { enhancementCode } from './readers.js';
import { foldName } from './planner-readers.js';

const WORKSHOP_BY_FOLDED_NAME = new Map(WORKSHOP_STATS.map((stat) => [foldName(stat.label), stat]));
export const workshopStatValue = (name, level) => {
  const stat = WORKSHOP_BY_FOLDED_NAME.get(foldName(name));
  if (!stat) return { value: 0 };
  const at = Math.min(stat.maxLevel, Math.max(0, Math.floor(asNumber(level))));
  return { value: stat.levels[at].value };
};
export const coinsPerKillWorkshopValue = (level) => workshopStatValue('Coins / Kill Bonus', level).value;
export const getLevelCapForRarity = (label) => (typeof label === 'string' && typeof MODULE_RARITY_LEVEL_CAPS[label] === 'number' ? MODULE_RARITY_LEVEL_CAPS[label] : null);

// Lab coins still to buy over the whole catalog; levelOf(slug) gives a lab's level (a function or a map).
export const labCoinsRemainingDetailed = (levelOf) => {
  const lookup = typeof levelOf === 'function' ? levelOf : (slug) => own(levelOf, slug);
  let coins = 0;
  const omittedLabs = [];
  for (const lab of LAB_DEFINITIONS) {
    const level = Math.max(0, Math.floor(asNumber(lookup(lab.slug))));
    for (const row of lab.levels) if (row.level > level) coins += row.cost;
  }
  return { coins, omittedLabs };
};

// Coins an enhancement of each level costs: the enhancements of one kind by their WSP_ code.
export const workshopEnhancementCoinsInvested = (kind, levels) => {
  let coins = 0;
  WORKSHOP_ENHANCEMENTS.filter((enhancement) => enhancement.category === kind).forEach((enhancement, i) => {
    const level = Math.floor(asNumber(own(levels, enhancementCode(enhancement.key))));
    for (let l = 1; l <= Math.min(level, enhancement.maxLevel); l += 1) coins += Math.round(1e6 * (1 + i) * Math.pow(1.12, l));
  });
  return coins;
};
// Coins the eight module slots (Cannon, Armor, Generator, Core, each primary then assist) cost to their levels.
export const moduleCoinsInvested = (slotLevels) =>
  asList(slotLevels).reduce((total, level, slot) => {
    let coins = 0;
    for (let l = 1; l <= Math.floor(asNumber(level)); l += 1) coins += Math.round((slot % 2 ? 5e5 : 1e6) * Math.pow(1.05, l));
    return total + coins;
  }, 0);
