// Tiers and tournaments.

import { isPlainRecord, num, isNumber, arr, parseDate, max } from './format.js';
import { leagueName, exportYear } from './readers.js';

export function buildTiers(ctx) {
  const json = ctx.json;
  const bonusRows = arr(ctx.sdk.TIER_COIN_BONUS_ROWS);
  const requirementRows = arr(ctx.sdk.TIER_UNLOCK_REQUIREMENT_ROWS);
  const bonusByTier = new Map(bonusRows.filter(isPlainRecord).map((row) => [num(row.tier), num(row.coinBonus)]));
  const requirementByTier = new Map(requirementRows.filter(isPlainRecord).map((row) => [num(row.tier), row]));
  const highestTier = max(bonusRows.length, requirementRows.length);
  const current = num(json.CurrentTier);
  const waves = arr(json.HighestWaveThisTier);
  const cycleWaves = arr(json.HighestWavePerTierThisCycle);
  const rounds = arr(json.RoundsStartedThisTier);
  const coins = arr(json.HighestCoinsEarnedThisTier);
  const cells = arr(json.HighestCellsEarnedThisTier);
  const damageBoost = arr(json.DissonanceDamageBoost);
  const healthBoost = arr(json.DissonanceHealthBoost);
  const coinBoost = arr(json.DissonanceCoinBoost);
  const ultimateBoost = arr(json.DissonanceUltDamageBoost);
  const rows = [];
  for (let tier = 1; tier <= highestTier; tier += 1) {
    const requirement = requirementByTier.get(tier);
    const requirementMet =
      requirement !== undefined && num(waves[num(requirement.requiredPreviousTier)]) >= num(requirement.requiredWave);
    const unlocked = tier === 1 || num(waves[tier]) > 0 || num(rounds[tier]) > 0 || requirementMet;
    const coinBonus = bonusByTier.has(tier) ? bonusByTier.get(tier) : null;
    if (!unlocked && tier > current) {
      rows.push({
        tier,
        unlocked: false,
        requirement: requirement ? { tier: num(requirement.requiredPreviousTier), wave: num(requirement.requiredWave) } : null,
        coinBonus,
      });
      continue;
    }
    rows.push({
      tier,
      unlocked: true,
      current: tier === current,
      wave: num(waves[tier]),
      cycleWave: num(cycleWaves[tier]),
      runs: num(rounds[tier]),
      coins: num(coins[tier]),
      cells: num(cells[tier]),
      coinBonus,
      conditions: { damage: num(damageBoost[tier]), health: num(healthBoost[tier]), coin: num(coinBoost[tier]), ultimate: num(ultimateBoost[tier]) },
    });
  }
  const open = rows.filter((row) => row.unlocked);
  let highest = null;
  for (const row of open) if (row.wave > 0 && (!highest || row.tier > highest.tier)) highest = row;
  return {
    rows,
    current,
    unlockedCount: open.length,
    highest,
    currentRow: rows.find((row) => row.tier === current) || null,
    maxWave: open.reduce((top, row) => max(top, row.wave), 0),
    dissonanceActive: json.DissonanceActive === true,
    dissonanceSelected: json.DissonanceSelected === undefined ? null : json.DissonanceSelected,
  };
}

export function buildTournaments(ctx) {
  const json = ctx.json;
  const records = arr(json.TournamentRecords)
    .filter(isPlainRecord)
    .map((record) => {
      const leagueId = isNumber(record.LeagueID) ? record.LeagueID : null;
      return {
        number: num(record.TournamentNumber),
        date: parseDate(record.Date),
        leagueId,
        league: leagueId === null ? null : leagueName(ctx, leagueId),
        wave: num(record.Wave),
        rank: num(record.Rank),
      };
    });
  // By date only when every record has one: mixing dated and undated records would be no ordering.
  const allDated = records.every((record) => record.date);
  records.sort((a, b) => (allDated ? a.date - b.date || a.number - b.number : a.number - b.number));
  records.forEach((record, i) => {
    const next = records[i + 1];
    if (!next) record.move = 'latest';
    else if (num(next.leagueId) > num(record.leagueId)) record.move = 'promoted';
    else if (num(next.leagueId) < num(record.leagueId)) record.move = 'demoted';
    else record.move = 'stayed';
  });
  const highestLeagueId = isNumber(json.HighestLeague) ? json.HighestLeague : null;
  const inHighest = records.filter((record) => highestLeagueId !== null && record.leagueId === highestLeagueId);
  let bestRank = null;
  let bestWave = null;
  for (const record of inHighest) {
    if (record.rank > 0 && (!bestRank || record.rank < bestRank.rank)) bestRank = record;
    if (!bestWave || record.wave > bestWave.wave) bestWave = record;
  }
  const year = exportYear(ctx);
  const currentLeagueId = isNumber(json.LeagueID) ? json.LeagueID : null;
  return {
    records,
    count: records.length,
    firstPlaces: records.filter((record) => record.rank === 1).length,
    promotionsThisYear:
      year === null ? 0 : records.filter((record) => record.move === 'promoted' && record.date && record.date.getFullYear() === year).length,
    year,
    currentLeague: currentLeagueId === null ? null : leagueName(ctx, currentLeagueId),
    currentLeagueId,
    highestLeague: highestLeagueId === null ? null : leagueName(ctx, highestLeagueId),
    highestLeagueId,
    bestRank,
    bestWave,
    leagues: arr(ctx.sdk.TOURNAMENT_LEAGUE_LIST).slice(),
  };
}
