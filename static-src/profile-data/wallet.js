// The wallet of every currency and the overview drawn from the sections before it.

import { num, isNumber, numberOrNull, sum, pct } from './format.js';

const CURRENCIES = [
  ['coins', 'Coins', '#f2c14e', 'Coins', 'TotalCoinsEarned', null, 'workshop, enhancements, labs and modules'],
  ['gems', 'Gems', '#ff6b7d', 'Gems', 'TotalGemsEarned', 'TotalGemsSpentOnModules', 'on modules only'],
  ['stones', 'Stones', '#4fe08c', 'Stones', 'TotalStonesEarned', 'TotalStonesSpent', ''],
  ['medals', 'Medals', '#ffa24c', 'Medals', 'TotalMedalsEarned', 'TotalMedalsSpent', ''],
  ['cells', 'Cells', '#4fd8ff', 'Cells', 'TotalCellsEarned_v2', 'TotalCellsSpent_v2', ''],
  ['keys', 'Keys', '#c58cff', 'Keys', 'TotalKeysEarned', 'TotalKeysSpent', ''],
  ['tokens', 'Tokens', '#8aa3ff', 'Tokens', 'TotalTokensEarned', 'TotalTokensSpent', ''],
  ['bits', 'Bits', '#c9cfe3', 'Bits', 'TotalBitsEarned', 'TotalBitsSpent', ''],
];

export function buildWallet(ctx, model) {
  const json = ctx.json;
  const modules = model.modules;
  const moduleCoins = modules ? sum(modules.inventory, (row) => row.coinsSpent) + sum(json.SlotCoinsSpent) : 0;
  const coinSpending = [
    { name: 'Workshop', value: num(json.TotalCoinsSpentWorkshop) },
    { name: 'Enhancements', value: num(json.TotalCoinsSpentEnhancements) },
    { name: 'Labs', value: num(json.TotalCoinsSpentOnResearch) },
    { name: 'Modules', value: moduleCoins },
  ];
  const currencies = CURRENCIES.map(([key, name, color, balance, earned, spent, spentNote]) => ({
    key,
    name,
    color,
    balance: numberOrNull(json[balance]),
    earned: numberOrNull(json[earned]),
    spent: spent === null ? sum(coinSpending, (row) => row.value) : numberOrNull(json[spent]),
    spentNote,
  }));
  const reroll = isNumber(json.RerollShards) ? json.RerollShards : numberOrNull(json.RerollTokens);
  return { currencies, coinSpending, shards: modules ? modules.shards : null, rerollShards: reroll };
}

export function buildOverview(ctx, model) {
  const ring = (key, label, done, total) => ({ key, label, done, total, pct: pct(done, total), full: total > 0 && done >= total });
  const rings = [];
  if (model.cards) rings.push(ring('cards', 'Cards', model.cards.unlocked, model.cards.total));
  if (model.modules) rings.push(ring('modules', 'Modules', model.modules.collected, model.modules.uniqueTotal));
  if (model.ultimateWeapons) rings.push(ring('uws', 'Ultimate Weapons', model.ultimateWeapons.unlocked, model.ultimateWeapons.total));
  if (model.labs) rings.push(ring('labs', 'Labs', model.labs.maxed, model.labs.total));
  if (model.relics) rings.push(ring('relics', 'Relics', model.relics.owned, model.relics.total));
  if (model.themes) rings.push(ring('themes', 'Themes', model.themes.owned, model.themes.total));
  const runs = model.battle ? model.battle.runs : [];
  const tournaments = model.tournaments;
  return {
    rings,
    chart: runs.slice(-30).map((run) => ({ n: run.n, date: run.date, tournament: run.tournament, tier: run.tier, league: run.league, wave: run.wave, cph: run.cph })),
    chartAverage: model.battle ? model.battle.avgCph : 0,
    tournaments: tournaments ? tournaments.records.slice(-10) : [],
    promotionsThisYear: tournaments ? tournaments.promotionsThisYear : 0,
    researching: model.labs ? model.labs.running : [],
    labSpeed: model.labs ? model.labs.sameSpeed : null,
    loadout: model.modules ? model.modules.presets : [],
    yearTeaser: model.year ? model.year.latest : null,
    highestTier: model.tiers ? model.tiers.highest : null,
    currentTier: model.tiers ? model.tiers.currentRow : null,
    league: tournaments
      ? { highest: tournaments.highestLeague, current: tournaments.currentLeague, bestRank: tournaments.bestRank, bestWave: tournaments.bestWave }
      : null,
    relicShowcase: model.relics ? model.relics.showcase : [],
    playSeconds: numberOrNull(ctx.json.PlayTime),
  };
}
