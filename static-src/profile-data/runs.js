// Meta, the battle history and the current run.

import { keysOf, isPlainRecord, num, isNumber, arr, obj, sum, text, fmtShortDate, fmtTime, fmtSpan, parseDate, monogram, min } from './format.js';
import { shareRows, median, durationSeconds, causeOfDeath, leagueOfTier } from './readers.js';

const COIN_SOURCES = [
  ['Golden Tower', '#f2c14e', ['CoinsFromGoldenTower', 'CoinsFromGoldenTowerPlus'], ['GoldenTowerCoinsThisRound', 'GoldenTowerPlusCoinsThisRound']],
  ['Black Hole', '#c58cff', ['CoinsFromBlackHole'], ['BlackHoleCoinsThisRound']],
  ['Death Wave', '#ff6b7d', ['CoinsFromDeathWave'], ['DeathWaveCoinsThisRound']],
  ['Spotlight', '#4fd8ff', ['CoinsFromSpotlight'], ['SpotlightCoinsThisRound']],
  ['Golden Bot', '#ffa24c', ['GoldenBotCoinsEarned'], ['TotalCoinsByBotThisRound']],
  ['Orbs', '#8aa3ff', ['CoinsFromOrbs'], ['OrbCoinsThisRound']],
  ['Critical Coin', '#4fe08c', ['CoinsFromCritCoin'], ['CritCoinCoinsThisRound']],
  ['Coin upgrade', '#5cb8ff', ['CoinsFromCoinUpgrade'], ['CoinsBonusUpgradeCoinsThisRound']],
  ['Wave skip', '#9fe7ff', ['CoinsEarnedWaveSkip'], ['CoinsEarnedWaveSkipThisRound']],
  ['Coins per wave', '#d08a5c', ['CoinsEarnedCPW'], ['CoinsEarnedCPWThisRound']],
  ['Guardian', '#c0c7d6', ['GuardianCoinsStolen', 'GuardianCoinsFetched'], ['TotalCoinsStolenByGuardianThisRound', 'TotalCoinsFetchedByGuardianThisRound']],
].map(([name, color, history, current]) => ({ name, color, history, current }));
const DAMAGE_SOURCES = [
  ['Projectiles', 'ProjectilesDamage', 'DamageByProjectilesThisRound'],
  ['Thorns', 'ThornDamage', 'DamageByThornThisRound'],
  ['Orbs', 'OrbDamage', 'DamageByOrbsThisRound'],
  ['Rend Armor', 'RendArmorDamage', 'DamageByRenderArmorThisRound'],
  ['Death Ray', 'DeathRayDamage', 'DamageByDeathRayThisRound'],
  ['Land Mines', 'LandMineDamage', 'DamageByDroppedLandMineThisRound'],
  ['Inner Land Mines', 'InnerLandMineDamage', 'TotalDamageByInnerLandMinesThisRound'],
  ['Smart Missiles', 'SmartMissileDamage', 'TotalDamageBySmartMissilesThisRound'],
  ['Chain Lightning', 'ChainLightningDamage', 'TotalDamageByChainLightningThisRound'],
  ['Death Wave', 'DeathWaveDamage', 'TotalDamageByDeathWaveThisRound'],
  ['Poison Swamp', 'SwampDamage', 'TotalDamageBySwampThisRound'],
  ['Black Hole', 'BlackHoleDamage', 'TotalDamageByBlackHoleThisRound'],
  ['Electrons', 'ElectronsDamage', null],
  ['Flame Bot', 'FlameBotDamage', 'TotalDamageByBotThisRound'],
  ['Guardian', 'GuardianDamage', 'TotalDamageByGuardianThisRound'],
].map(([name, history, current]) => ({ name, color: '', history: [history], current: current ? [current] : [] }));
const ENEMY_TYPES = [
  ['Basic', 'TotalBasic', 'TotalEnemiesDestroyedNormalThisRound'],
  ['Fast', 'TotalFast', 'TotalEnemiesDestroyedFastThisRound'],
  ['Tank', 'TotalTank', 'TotalEnemiesDestroyedTankThisRound'],
  ['Ranged', 'TotalRanged', 'TotalEnemiesDestroyedRangedThisRound'],
  ['Boss', 'TotalBoss', 'TotalEnemiesDestroyedBossThisRound'],
  ['Protector', 'TotalProtector', 'TotalEnemiesDestroyedProtectorThisRound'],
  ['Elite', 'TotalElites', 'TotalEnemiesDestroyedElitesThisRound'],
  ['Vampire', 'TotalVampires', 'TotalEnemiesDestroyedVampiresThisRound'],
  ['Ray', 'TotalRays', 'TotalEnemiesDestroyedRaysThisRound'],
  ['Scatter', 'TotalScatters', 'TotalEnemiesDestroyedScattersThisRound'],
  ['Saboteur', 'TotalSaboteurs', 'TotalEnemiesDestroyedSaboteursThisRound'],
  ['Commander', 'TotalCommanders', 'TotalEnemiesDestroyedCommandersThisRound'],
  ['Overcharge', 'TotalOvercharges', 'TotalEnemiesDestroyedOverchargesThisRound'],
].map(([name, history, current]) => ({ name, color: '', history: [history], current: [current] }));
const historyDefinitions = (table) => table.map((row) => ({ name: row.name, color: row.color, keys: row.history }));
const currentDefinitions = (table) => table.map((row) => ({ name: row.name, color: row.color, keys: row.current }));
const COIN_HISTORY = historyDefinitions(COIN_SOURCES);
const DAMAGE_HISTORY = historyDefinitions(DAMAGE_SOURCES);
const ENEMY_HISTORY = historyDefinitions(ENEMY_TYPES);
const COIN_CURRENT = currentDefinitions(COIN_SOURCES);
const DAMAGE_CURRENT = currentDefinitions(DAMAGE_SOURCES);
const ENEMY_CURRENT = currentDefinitions(ENEMY_TYPES);

const RUN_KEYS = new Set(['Tier', 'Wave', 'GameTime', 'RealTime', 'KilledBy', 'IsTournament', 'SelectedTower', 'DissonanceType', 'BattleDate']);
const COUNTER_SKIPPED = new Set(['SelectedTower', 'DissonanceType', 'KilledBy', 'Tier', 'IsTournament']);
export function counterGroup(key) {
  if (RUN_KEYS.has(key)) return 'Run';
  if (key.startsWith('Guardian')) return 'Guardian';
  if (key.includes('Bot') || key.startsWith('ThunderBot')) return 'Bots';
  if (key.includes('Coins') || key.startsWith('Cash') || key.includes('Interest')) return 'Coins';
  if (/^(Total[A-Z]|DestroyedBy|DestroyedIn|EnemiesHitBy|TaggedBy)/.test(key)) return 'Enemies';
  if (/Damage|Blocked|Absorbed|Lifesteal|Regen|DeathDefy|HealthFrom/.test(key)) return 'Damage';
  return 'Economy';
}
const perHour = (amount, seconds) => (seconds > 0 ? amount / (seconds / 3600) : 0);

export function buildMeta(ctx) {
  const json = ctx.json;
  const name = text(json.UserName).trim();
  const gameStarted = parseDate(json.GameStartedDate);
  return {
    name,
    monogram: monogram(name),
    gameStarted,
    playingFor: gameStarted && ctx.exportedAt ? fmtSpan(gameStarted, ctx.exportedAt) : '',
    exportedAt: ctx.exportedAt,
    inGuild: json.InGuild === true,
  };
}

// metricKeys collects every numeric key of every run.
function battleRun(ctx, source, i, metricKeys) {
  const entry = obj(source);
  const date = parseDate(entry.BattleDate);
  const tournament = entry.IsTournament === true;
  const tier = num(entry.Tier);
  const realSeconds = durationSeconds(ctx, entry.RealTime);
  const coins = num(entry.CoinsEarned);
  const cells = num(entry.CellsEarned);
  const damage = num(entry.DamageDealt);
  const helpers = [
    ['Golden Bot coins', num(entry.GoldenBotCoinsEarned), false],
    ['Flame Bot damage', num(entry.FlameBotDamage), false],
    ['Thunder Bot stuns', num(entry.ThunderBotStuns), true],
    ['Guardian damage', num(entry.GuardianDamage), false],
    ['Guardian coins', num(entry.GuardianCoinsStolen) + num(entry.GuardianCoinsFetched), false],
    ['Guardian gems', num(entry.GuardianGems), true],
    ['Guardian modules', num(entry.GuardianCommonModules) + num(entry.GuardianRareModules), true],
    ['Enemies in black holes', num(entry.DestroyedInBlackhole), false],
  ]
    .filter((helper) => helper[1] > 0)
    .map(([label, value, whole]) => (whole ? { label, value, int: true } : { label, value }));
  const counters = [];
  for (const key of keysOf(entry)) {
    if (!isNumber(entry[key])) continue;
    metricKeys.add(key);
    if (COUNTER_SKIPPED.has(key)) continue;
    counters.push({ key, group: ctx.groupOf(key), label: ctx.labelOf(key), value: entry[key] });
  }
  return {
    n: i + 1,
    date,
    when: date ? fmtShortDate(date) + ', ' + fmtTime(date) : '',
    tournament,
    tier,
    wave: num(entry.Wave),
    league: tournament ? leagueOfTier(ctx, tier) : null,
    realSeconds,
    gameSeconds: durationSeconds(ctx, entry.GameTime),
    coins,
    cells,
    cash: num(entry.CashEarned),
    gems: num(entry.GemsThisRound),
    cph: perHour(coins, realSeconds),
    cellsPerHour: perHour(cells, realSeconds),
    wavesSkipped: num(entry.WavesSkipped),
    bosses: num(entry.TotalBoss),
    enemies: num(entry.TotalEnemies),
    damage,
    killedBy: causeOfDeath(ctx, entry.KilledBy),
    dissonance: entry.DissonanceType === undefined ? null : entry.DissonanceType,
    coinSources: shareRows(entry, COIN_HISTORY, coins),
    damageSources: shareRows(entry, DAMAGE_HISTORY, damage),
    enemyTypes: shareRows(entry, ENEMY_HISTORY, 0),
    helpers,
    counters,
  };
}

export function buildBattle(ctx) {
  const metricKeys = new Set();
  const runs = arr(ctx.json.BattleHistory).map((entry, i) => battleRun(ctx, entry, i, metricKeys));
  const farm = runs.filter((run) => !run.tournament);
  const timed = farm.filter((run) => run.realSeconds > 0);
  const timedHours = timed.reduce((total, run) => total + run.realSeconds, 0) / 3600;
  let best = null;
  for (const run of runs) if (!best || run.wave > best.wave) best = run;
  const killers = new Map();
  for (const run of runs) killers.set(run.killedBy, (killers.get(run.killedBy) || 0) + 1);
  return {
    runs,
    farmCount: farm.length,
    tournamentCount: runs.length - farm.length,
    avgCph: timedHours > 0 ? sum(timed, (run) => run.coins) / timedHours : 0,
    avgCellsPerHour: timedHours > 0 ? sum(timed, (run) => run.cells) / timedHours : 0,
    avgCoins: farm.length ? sum(farm, (run) => run.coins) / farm.length : 0,
    medianFarmSeconds: median(farm.map((run) => run.realSeconds)),
    medianFarmWave: median(farm.map((run) => run.wave)),
    totalCoins: sum(runs, (run) => run.coins),
    totalSeconds: sum(runs, (run) => run.realSeconds),
    best,
    killers: Array.from(killers, ([name, count]) => ({ name, count })).sort((a, b) => b.count - a.count),
    metrics: Array.from(metricKeys)
      .sort((a, b) => (a < b ? -1 : a > b ? 1 : 0))
      .map((key) => ({ key, label: ctx.labelOf(key), group: ctx.groupOf(key) })),
  };
}

export function buildCurrentRun(ctx, model) {
  const json = ctx.json;
  const battle = model.battle || { runs: [] };
  const tier = num(json.CurrentTier);
  const farm = arr(battle.runs).filter((run) => !run.tournament);
  const ownTier = farm.filter((run) => run.tier === tier);
  const sameTier = ownTier.length >= 3;
  const reference = sameTier ? ownTier : farm;
  const medianSeconds = median(reference.map((run) => run.realSeconds));
  const medianWave = median(reference.map((run) => run.wave));
  const perks = arr(json.PerksPicked)
    .filter(isPlainRecord)
    .map((pick) => {
      const index = pick.Perk;
      let name = null;
      try {
        name = ctx.sdk.findPerkNameByIndex(index);
      } catch (error) {
        name = null;
      }
      if (typeof name !== 'string' || name === '') {
        ctx.unknown('Perk', index, 'picked in the current run');
        name = 'Perk #' + index;
      }
      const row = ctx.perkCatalog.get(index);
      return { wave: num(pick.Wave), index, name, pool: row && row.pool ? row.pool : 'unknown' };
    })
    .sort((a, b) => a.wave - b.wave);
  const realSeconds = durationSeconds(ctx, json.RealTimeThisRound);
  const coins = num(json.CoinsEarnedThisRound);
  const cph = perHour(coins, realSeconds);
  const wave = num(json.CurrentWave);
  const gameTime = json.GameplayTimeThisRound !== undefined && json.GameplayTimeThisRound !== null ? json.GameplayTimeThisRound : json.RoundTime;
  return {
    active: json.RoundActiveBool === true,
    wave,
    highestWave: num(json.HighestWaveReachedThisRound),
    tier,
    realSeconds,
    gameSeconds: durationSeconds(ctx, gameTime),
    coins,
    cph,
    cells: num(json.CellsEarnedThisRound),
    cash: num(json.CashEarnedThisRound),
    interest: num(json.CashEarnedFromInterestThisRound),
    gems: num(json.GemsThisRound) + num(json.AdGemsThisRound),
    rerollShards: num(json.RerollCurrencyEarnedThisRound),
    wavesSkipped: num(json.WavesSkippedThisRound),
    enemies: num(json.TotalEnemiesDestroyedThisRound),
    bosses: num(json.TotalEnemiesDestroyedBossThisRound),
    damage: num(json.DamageDealtThisRound),
    damageTaken: num(json.DamageTakenThisRound),
    deathDefies: num(json.DeathDefyThisRound),
    secondWinds: num(json.SecondWindsUsedThisRound),
    perksPicked: isNumber(json.PerksPickedCount) ? json.PerksPickedCount : perks.length,
    perks,
    coinSources: shareRows(json, COIN_CURRENT, coins),
    damageSources: shareRows(json, DAMAGE_CURRENT, num(json.DamageDealtThisRound)),
    enemyTypes: shareRows(json, ENEMY_CURRENT, 0),
    reference: {
      runs: reference.length,
      sameTier,
      medianSeconds,
      medianWave,
      projectedCoins: medianSeconds > realSeconds && cph > 0 ? cph * (medianSeconds / 3600) : coins,
      progress: medianWave > 0 ? min(1, wave / medianWave) : 0,
    },
  };
}
