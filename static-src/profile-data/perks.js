// Perks, the vault and the milestones.

import { keysOf, isPlainRecord, num, isNumber, arr, obj, sum, text, own, parseDate, floor } from './format.js';

const PERK_POOLS = [
  ['standard', 'Standard'],
  ['ultimate_weapon', 'Ultimate weapon'],
  ['trade_off', 'Trade-off'],
];
const PERK_LABS = [
  ['unlock_perks', 'unlocked'],
  ['waves_required', 'wavesRequired'],
  ['standard_perks_bonus', 'standardBonus'],
  ['perk_option_quantity', 'optionQuantity'],
  ['first_perk_choice', 'firstChoice'],
  ['improve_trade_off_perks', 'tradeOffBonus'],
  ['auto_pick_perks', 'autoPick'],
  ['ban_perks', 'banSlots'],
  ['auto_pick_ranking', 'rankingSlots'],
];

export function buildPerks(ctx, model) {
  const json = ctx.json;
  const perkOf = (index) => {
    const row = ctx.perkCatalog.get(index);
    if (!row) ctx.unknown('Perk', index, 'perk choice');
    return { index, name: row && row.name ? row.name : 'Perk #' + index, pool: row && row.pool ? row.pool : 'standard' };
  };
  const labRows = model.labs ? model.labs.labs : [];
  const labs = {};
  for (const [slug, key] of PERK_LABS) {
    const row = labRows.find((lab) => lab.slug === slug);
    labs[key] = row ? { name: row.name, level: row.level, maxLevel: row.maxLevel } : null;
  }
  const labLevel = (key) => (labs[key] ? labs[key].level : 0);
  const banned = arr(json.BannedPerksIndex)
    .filter((index) => isNumber(index) && index >= 0)
    .map(perkOf);
  const bannedSet = new Set(banned.map((perk) => perk.index));
  const seen = new Set();
  const ranking = [];
  for (const index of arr(json.AutoPickOrder)) {
    if (seen.has(index) || bannedSet.has(index)) continue;
    seen.add(index);
    const rank = ranking.length + 1;
    ranking.push(Object.assign(perkOf(index), { rank, counted: rank <= labLevel('rankingSlots') }));
  }
  const firstOf = (value) => (isNumber(value) && value >= 0 ? perkOf(value) : null);
  const catalog = Array.from(ctx.perkCatalog.values());
  return {
    autoPick: json.AutoPickPerk === true,
    autoPickUnlocked: labLevel('autoPick') > 0,
    ranking,
    rankingSlots: labLevel('rankingSlots'),
    banned,
    banSlots: labLevel('banSlots'),
    first: firstOf(json.FirstPerkIndex),
    firstTradeOff: firstOf(json.FirstTradeOffPerkIndex),
    labs,
    optionsPerOffer: 2 + labLevel('optionQuantity'),
    standardBonus: labLevel('standardBonus'),
    tradeOffBonus: labLevel('tradeOffBonus'),
    catalogSize: catalog.length,
    pools: PERK_POOLS.map(([key, name]) => ({ key, name, count: catalog.filter((row) => row.pool === key).length })),
  };
}

const VAULT_TREES = [
  ['power', 'Power', 'VAULT_V29_POWER'],
  ['harmony', 'Harmony', 'VAULT_V29_HARMONY'],
  ['enemy', 'Enemies', 'VAULT_V29_ENEMY'],
];

export function buildVault(ctx) {
  const sdk = ctx.sdk;
  const json = ctx.json;
  const reading = obj(sdk.readVaultFromSaveRoot(ctx.root));
  const v29 = obj(reading.v29);
  const levels = v29.levels && typeof v29.levels === 'object' ? v29.levels : {};
  const levelAt = (key) => num(own(levels, key));
  for (const id of arr(v29.unknownVaultIds)) ctx.unknown('Vault upgrade', id, 'not in the v29 catalog');
  for (const group of arr(v29.unknownGroups)) ctx.unknown('Vault group', group, 'not in the v29 catalog');
  let groupsTotal = 0;
  let keysSpent = 0;
  const trees = VAULT_TREES.map(([kind, name, tableKey]) => {
    const tree = obj(sdk[tableKey]);
    const upgrades = arr(tree.upgrades).filter(isPlainRecord);
    const groups = arr(tree.categories)
      .filter(isPlainRecord)
      .map((category) => {
        groupsTotal += 1;
        const unlocked = category.autoUnlocked === true || levelAt(sdk.vaultV29RowKey(kind, category.name, '__unlock__')) > 0;
        const rows = upgrades
          .filter((upgrade) => upgrade.category === category.name)
          .map((upgrade) => {
            const enemy = typeof upgrade.enemy === 'string';
            const rowName = enemy ? upgrade.enemy + ':' + upgrade.stat : upgrade.name;
            const level = levelAt(sdk.vaultV29RowKey(kind, category.name, rowName));
            const costs = arr(upgrade.levelCosts).map(num);
            const spent = costs.slice(0, level).reduce((total, cost) => total + cost, 0);
            return {
              id: upgrade.vaultId,
              name: enemy ? upgrade.enemy + ': ' + upgrade.stat : text(upgrade.name),
              level,
              maxLevel: costs.length,
              atMax: level >= costs.length,
              nextCost: level < costs.length ? costs[level] : null,
              spent,
              toMax: costs.slice(level).reduce((total, cost) => total + cost, 0),
            };
          });
        const spent = sum(rows, (row) => row.spent);
        keysSpent += spent + (unlocked ? num(category.unlockCost) : 0);
        return {
          name: text(category.name),
          unlocked,
          unlockCost: num(category.unlockCost),
          upgrades: rows,
          levels: sum(rows, (row) => row.level),
          maxLevels: sum(rows, (row) => row.maxLevel),
          spent,
        };
      });
    return { kind, name, groups };
  });
  const vault = obj(json.Vault);
  const lastRespec = parseDate(vault.LastRespecDate);
  return {
    present: keysOf(vault).length > 0,
    verified: false,
    trees,
    groupsUnlocked: arr(vault.UnlockedGroups).length,
    groupsTotal,
    upgradeCount: num(v29.upgradeCount),
    keys: isNumber(reading.keys) ? reading.keys : num(json.Keys),
    keysEarned: isNumber(reading.totalKeysEarned) ? reading.totalKeysEarned : num(json.TotalKeysEarned),
    keysSpent,
    freeRespecs: num(vault.FreeRespecsAvailable),
    lastRespec: lastRespec && lastRespec.getFullYear() > 2000 ? lastRespec : null,
    viewed: vault.HasViewedVault === true,
  };
}

const PREMIUM_TRACK_SIZE = 3;
export function buildMilestones(ctx, model) {
  const sdk = ctx.sdk;
  const json = ctx.json;
  const waves = arr(sdk.MILESTONE_WAVES).map(num);
  const perTier = waves.length || 23;
  const claimed = arr(json.MilestonesRewardClaimed);
  const premiumClaimed = arr(json.MilestonesRewardPremiumClaimed);
  const premiumUnlocked = arr(json.MilestonesPremiumUnlocked);
  const tierRows = model.tiers ? model.tiers.rows : [];
  const bestOf = (tier) => {
    const row = tierRows.find((entry) => entry.tier === tier && entry.unlocked);
    return row ? row.wave : 0;
  };
  const tracksByTier = new Map();
  for (const row of arr(sdk.MILESTONE_TIER_TRACKS).filter(isPlainRecord)) {
    const tier = num(row.tier);
    if (!tracksByTier.has(tier)) tracksByTier.set(tier, {});
    tracksByTier.get(tier)[row.track === 'premium' ? 'premium' : 'free'] = arr(row.waveRewards).filter(isPlainRecord);
  }
  const tiers = Array.from(tracksByTier.keys())
    .sort((a, b) => a - b)
    .map((tier) => {
      const best = bestOf(tier);
      const track = floor((tier - 1) / PREMIUM_TRACK_SIZE);
      const premiumOwned = premiumUnlocked[track] === true;
      const lane = (rewards, flags, premium) =>
        arr(rewards).map((reward) => {
          const wave = num(reward.wave);
          const position = waves.indexOf(wave);
          const isClaimed = position >= 0 && flags[tier * perTier + position] === true;
          const reached = best >= wave;
          const locked = premium && !premiumOwned;
          return { wave, rewards: arr(reward.rewards), claimed: isClaimed, reached, ready: reached && !isClaimed && !locked, locked };
        });
      const free = lane(tracksByTier.get(tier).free, claimed, false);
      const premium = lane(tracksByTier.get(tier).premium, premiumClaimed, true);
      return {
        tier,
        best,
        track,
        premiumOwned,
        free,
        premium,
        freeClaimed: free.filter((reward) => reward.claimed).length,
        premiumClaimed: premium.filter((reward) => reward.claimed).length,
        reached: free.filter((reward) => reward.reached).length,
        ready: free.concat(premium).filter((reward) => reward.ready).length,
      };
    });
  const trackCount = premiumUnlocked.length || 8;
  const tracks = [];
  for (let index = 0; index < trackCount; index += 1) {
    const inTrack = tiers.filter((tier) => tier.track === index);
    tracks.push({
      index,
      owned: premiumUnlocked[index] === true,
      from: inTrack.length ? inTrack[0].tier : index * PREMIUM_TRACK_SIZE + 1,
      to: inTrack.length ? inTrack[inTrack.length - 1].tier : index * PREMIUM_TRACK_SIZE + PREMIUM_TRACK_SIZE,
      claimed: sum(inTrack, (tier) => tier.premiumClaimed),
      total: sum(inTrack, (tier) => tier.premium.length),
    });
  }
  return {
    tiers,
    tracks,
    freeClaimed: sum(tiers, (tier) => tier.freeClaimed),
    freeTotal: sum(tiers, (tier) => tier.free.length),
    premiumClaimed: sum(tiers, (tier) => tier.premiumClaimed),
    premiumTotal: sum(tiers, (tier) => tier.premium.length),
    tracksOwned: tracks.filter((track) => track.owned).length,
    tracksTotal: tracks.length,
    reached: sum(tiers, (tier) => tier.reached),
    readyFree: sum(tiers, (tier) => tier.free.filter((reward) => reward.ready).length),
    readyPremium: sum(tiers, (tier) => tier.premium.filter((reward) => reward.ready).length),
  };
}
