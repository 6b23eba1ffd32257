// Upgrade path inputs (economy, defense and damage): "/upgrade-paths-inputs.js". This module
// assembles the frozen `UpgradePathsInputs`; main.js publishes it. Every function takes the game-data kit as its
// first argument where it reads the kit, and never changes the save root it is given.
//
// It holds the shared helpers (number readers, name folding, tier bests, locked labs, dissonance, the
// override writer), the eEcon inputs `build`, the eHP and eRegen inputs `buildDefense`, the eDamage inputs
// `buildDamage`, and the module slot limits and shard costs. Notes name the reference data ("reference
// default"), not a spreadsheet: the planner is Corvane's own.
import { applyOverrides, parseSubstat, weaponValue, tierBests, LAB_UNLOCKS, LAB_PLANNER_IDS, lockedLabs, DISSONANCE_FIELDS, MAX_TIER, dissonance, FARM_RUNS, FARM_MIN_WAVE, farmingRuns, foldName, baseRarity, round } from './helpers.js';
import { SUBSTATS, UNIQUES, CARDS, MASTERIES, PERCENT_CARDS, PERK_INDEX, PERK_WEAPON, RELIC_ROWS, WORKSHOP_ROWS, VAULT_NODES, build } from './econ.js';
import { HEALTH_LABS, REGEN_LABS, HEALTH_ENHANCEMENTS, HEALTH_STATS, REGEN_STAT, HEALTH_PERKS, HEALTH_LAB_WEAPONS, ASSIST_SLOT_TYPES, buildDefense } from './defense.js';
import { DAMAGE_LABS, DAMAGE_LAB_WEAPONS, DAMAGE_MASTERY_CARDS, DAMAGE_STATS, DAMAGE_KEYS, DAMAGE_ENHANCEMENTS, DAMAGE_SUBSTATS, MODULE_CATEGORY, SUBSTAT_TABLE, DAMAGE_UNIQUES, PERCENT_UNIQUES, DAMAGE_CARDS, DAMAGE_MASTERY_CARD_ROWS, PERCENT_DAMAGE_CARDS, DAMAGE_PERKS, DAMAGE_WEAPONS, DAMAGE_DEFAULTS, buildDamage } from './damage.js';
import { MODULE_ROWS, SHARD_FIELD, moduleShardCost, moduleLimits } from './modules.js';

const api = {
  parseSubstat,
  weaponValue,
  tierBests,
  LAB_UNLOCKS,
  LAB_PLANNER_IDS,
  lockedLabs,
  DISSONANCE_FIELDS,
  MAX_TIER,
  dissonance,
  FARM_RUNS,
  FARM_MIN_WAVE,
  farmingRuns,
  applyOverrides,
  SUBSTATS,
  UNIQUES,
  CARDS,
  MASTERIES,
  PERCENT_CARDS,
  PERK_INDEX,
  PERK_WEAPON,
  RELIC_ROWS,
  WORKSHOP_ROWS,
  VAULT_NODES,
  build,
  HEALTH_LABS,
  REGEN_LABS,
  HEALTH_ENHANCEMENTS,
  HEALTH_STATS,
  REGEN_STAT,
  HEALTH_PERKS,
  HEALTH_LAB_WEAPONS,
  ASSIST_SLOT_TYPES,
  buildDefense,
  DAMAGE_LABS,
  DAMAGE_LAB_WEAPONS,
  DAMAGE_MASTERY_CARDS,
  DAMAGE_STATS,
  DAMAGE_KEYS,
  DAMAGE_ENHANCEMENTS,
  DAMAGE_SUBSTATS,
  MODULE_CATEGORY,
  SUBSTAT_TABLE,
  DAMAGE_UNIQUES,
  PERCENT_UNIQUES,
  DAMAGE_CARDS,
  DAMAGE_MASTERY_CARD_ROWS,
  PERCENT_DAMAGE_CARDS,
  DAMAGE_PERKS,
  DAMAGE_WEAPONS,
  DAMAGE_DEFAULTS,
  buildDamage,
  MODULE_ROWS,
  SHARD_FIELD,
  moduleShardCost,
  moduleLimits,
};
export const UpgradePathsInputs = Object.freeze(Object.assign(Object.create(null), api, { foldName, baseRarity, round }));
