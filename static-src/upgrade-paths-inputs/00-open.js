// Upgrade path inputs (economy, defense and damage): "/upgrade-paths-inputs.js", joined from
// static-src/upgrade-paths-inputs/ in file-name order into one strict function; 99-close.js publishes the
// frozen global `UpgradePathsInputs` (and module.exports). Every function takes the game-data kit as its
// first argument where it reads the kit, and never changes the save root it is given.
//
// It holds the shared helpers (number readers, name folding, tier bests, locked labs, dissonance, the
// override writer), the eEcon inputs `build`, the eHP and eRegen inputs `buildDefense`, the eDamage inputs
// `buildDamage`, and the module slot limits and shard costs. Notes name the reference data ("reference
// default"), not a spreadsheet: the planner is Corvane's own.
(function (scope) {
  'use strict';
  const api = {};
