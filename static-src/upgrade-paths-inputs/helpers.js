// Shared helpers.
export const isObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);
export const hasOwn = (value, key) => value !== null && typeof value === 'object' && Object.prototype.hasOwnProperty.call(value, key);
export const own = (value, key) => (hasOwn(value, key) ? value[key] : undefined);
export const listAt = (value, key) => {
  const found = own(value, key);
  return Array.isArray(found) ? found : [];
};
export const finite = (value) => typeof value === 'number' && Number.isFinite(value);
export const frozenTable = (entries) => Object.freeze(Object.assign(Object.create(null), entries));

// Lower case with every run of characters other than a-z and 0-9 removed.
export const foldName = (name) => String(name).toLowerCase().replace(/[^a-z0-9]+/g, '');
// A rarity label without a trailing number ("Ancestral 2" → "Ancestral").
export const baseRarity = (label) => (typeof label === 'string' ? label.replace(/\s*\d+$/, '') : label);
export const round = (value, scale = 1e9) => Math.round(value * scale) / scale;

// The number in a text (signs and the decimal point kept, all else dropped), over 100 when it ends in "%".
export const parseSubstat = (text) => {
  if (finite(text)) return text;
  if (typeof text !== 'string' || !/[0-9]/.test(text)) return null;
  const number = parseFloat(text.replace(/[^0-9.+-]/g, ''));
  if (!Number.isFinite(number)) return null;
  return text.trim().endsWith('%') ? number / 100 : number;
};
// As parseSubstat after a leading "x" or "+".
export const weaponValue = (text) => parseSubstat(typeof text === 'string' ? text.trim().replace(/^[x+]/i, '') : text);

// The best wave per tier: the save's highestWaveThisTier, floored; its index is the tier (index 0 unused).
export const tierBests = (root) => listAt(root, 'highestWaveThisTier').map((wave) => (finite(Number(wave)) ? Math.floor(Number(wave)) : 0));

// Labs that open at a campaign best and the planner ids behind each.
const UNLOCK_ROWS = [
  ['Recovery Package Chance', 6, 150, ['time.recoveryPackageChance']],
  ['Dissonant Echo - Utility', 17, 60, ['time.dissonantEchoUtility']],
  ['Golden Tower Bonus', 4, 200, ['time.goldenTowerBonus']],
  ['Golden Tower Duration', 4, 200, ['time.goldenTowerDuration']],
  ['Death Wave Coin Bonus', 3, 250, ['time.deathWaveCoinBonus']],
  ['Black Hole Coin Bonus', 5, 150, ['time.blackHoleCoinBonus']],
  ['Spotlight Coin Bonus', 7, 80, ['time.spotlightCoinBonus']],
  ['Coins Mastery', 16, 100, ['time.coinsMastery', 'stone:time.coinsMastery']],
  ['Extra Orb Mastery', 16, 100, ['time.extraOrbMastery', 'stone:time.extraOrbMastery']],
  ['Wave Skip Mastery', 16, 100, ['time.waveSkipMastery', 'stone:time.waveSkipMastery']],
  ['Intro Sprint Mastery', 16, 100, ['time.introSprintMastery', 'stone:time.introSprintMastery']],
  ['Wave Accelerator Mastery', 16, 100, ['time.waveAcceleratorMastery', 'stone:time.waveAcceleratorMastery']],
  ['Standard Perks Bonus', 2, 150, ['time.standardPerksBonus']],
  ['Improve Trade-off Perks', 2, 400, ['time.improveTradeOffPerks']],
  ['Gold Bot - Duration', 10, 60, ['time.goldBotDuration']],
  ['Assist Module Substats - Generator', 19, 50, ['time.assistSubstatGenerator', 'stone:stone.assistSubstatGeneratorStone']],
  ['Assist Module Substats - Core', 19, 50, ['time.assistSubstatCore', 'stone:stone.assistSubstatCoreStone']],
  ['Assist Module Bonus - Generator', 19, 50, ['time.assistBonusGenerator', 'stone:stone.assistBonusGeneratorStone']],
  ['Primary Module Bonus - Generator', 23, 500, ['time.primaryModuleBonusGenerator']],
  ['Workshop Utility Discount', 2, 60, ['discount.workshopUtilityDiscount']],
  ['Enhancement Attack - Coin Discount', 21, 60, ['discount.enhancementAttackDiscount']],
  ['Enhancement Defense - Coin Discount', 21, 60, ['discount.enhancementDefenseDiscount']],
  ['Enhancement Utility - Coin Discount', 21, 60, ['discount.enhancementUtilityDiscount']],
  ['Module Coin Cost', 10, 40, ['discount.moduleCoinCost']],
];
export const LAB_UNLOCKS = frozenTable(Object.fromEntries(UNLOCK_ROWS.map(([name, tier, wave]) => [name, Object.freeze({ tier, wave })])));
export const LAB_PLANNER_IDS = frozenTable(Object.fromEntries(UNLOCK_ROWS.map(([name, , , ids]) => [name, Object.freeze(ids.slice())])));

// Still-locked labs: level 0 (labLevel(name) gives a lab's level) and the tier's best wave below the unlock.
export const lockedLabs = (root, labLevel) => {
  const bests = tierBests(root);
  const levelOf = typeof labLevel === 'function' ? labLevel : (name) => own(labLevel, name);
  const locked = [];
  for (const [name, tier, wave] of UNLOCK_ROWS) {
    const level = Number(levelOf(name));
    if (finite(level) && level > 0) continue;
    if ((bests[tier] || 0) < wave) locked.push({ name, tier, wave });
  }
  return locked;
};

// Dissonance: each type keeps its own best wave per tier (entries 1..21), the tier being played counts.
export const DISSONANCE_FIELDS = frozenTable({ attack: 'dissonanceDamageBoost', defense: 'dissonanceHealthBoost', utility: 'dissonanceCoinBoost', uw: 'dissonanceUltDamageBoost' });
export const MAX_TIER = 21;
export const dissonance = (root, type) => {
  const field = own(DISSONANCE_FIELDS, type);
  const entries = field ? listAt(root, field) : [];
  const allTierPersonalBests = [0];
  for (let tier = 1; tier <= MAX_TIER; tier += 1) {
    const value = Number(entries[tier]);
    allTierPersonalBests.push(finite(value) ? Math.max(0, Math.floor(value)) : 0);
  }
  const currentTier = Number(own(root, 'currentTier'));
  const tierPersonalBest = Number.isInteger(currentTier) && currentTier >= 1 && currentTier <= MAX_TIER ? allTierPersonalBests[currentTier] : 0;
  const active = allTierPersonalBests.some((wave) => wave > 0);
  const note = active ? type + ' track, Tier ' + currentTier + ' best ' + tierPersonalBest : 'no dissonance waves yet';
  return { active, tierPersonalBest, allTierPersonalBests, note };
};

// Farming runs: non-tournament runs of the current tier with wave ≥ 100, the last 10 (oldest first).
export const FARM_RUNS = 10;
export const FARM_MIN_WAVE = 100;
export const farmingRuns = (root) => {
  const tier = Number(own(root, 'currentTier'));
  const runs = listAt(root, 'battleHistory').filter(
    (run) => isObject(run) && run.isTournament !== true && Number(run.tier) === tier && Number(run.wave) >= FARM_MIN_WAVE
  );
  const last = runs.slice(-FARM_RUNS);
  const sum = (key) => last.reduce((total, run) => total + (finite(Number(run[key])) ? Number(run[key]) : 0), 0);
  return { count: last.length, tier, waves: sum('wave'), bosses: sum('totalBoss'), kills: sum('totalEnemies'), gameSeconds: sum('gameTime') };
};

// The perk rule of every builder: with auto-pick on (the flag and an order), whether the order holds the
// perk and it is not banned; else, when the save has perk choices or the last run's picks (`perksPicked`,
// each {wave, perk}), whether the last run picked it; else null (the input stays unset). Gives a reader of
// {value, note} by perk index.
export function perkRule(sdk, root) {
  const choices = sdk.readPerkChoicesFromSaveRoot(root);
  if (choices && choices.autoPickPerk && choices.autoPickOrder.length) {
    return (index) => {
      const banned = choices.bannedIndices.includes(index);
      return { value: !banned && choices.autoPickOrder.includes(index), note: banned ? 'banned' : 'auto-pick' };
    };
  }
  const picked = listAt(root, 'perksPicked')
    .filter(isObject)
    .map((pick) => pick.perk)
    .filter(Number.isInteger);
  if (!choices && !picked.length) return () => null;
  return (index) => ({ value: picked.includes(index), note: 'last run' });
}

const UNSAFE_SEGMENTS = new Set(['__proto__', 'prototype', 'constructor']);
export const segmentsOf = (path) => (typeof path === 'string' ? path.split('.') : []);
export const safePath = (segments) => segments.length > 1 && segments.every((segment) => segment !== '' && !UNSAFE_SEGMENTS.has(segment));
// An own value along the path, or undefined.
function ownValueAt(result, segments) {
  let node = result;
  for (const segment of segments) {
    if (!hasOwn(node, segment)) return undefined;
    node = node[segment];
  }
  return node;
}
// Overrides (the last step of every builder): a path is written only along own properties of the built
// objects, when the build recorded a provenance for it or set a value there; an unsafe segment ignores it.
export function applyOverrides(result, overrides) {
  if (!isObject(overrides)) return result;
  for (const path of Object.keys(overrides)) {
    const segments = segmentsOf(path);
    if (!safePath(segments) || !['config', 'levels', 'options', 'regen'].includes(segments[0])) continue;
    const known = hasOwn(result.provenance, path);
    if (!known && ownValueAt(result, segments) === undefined) continue;
    let node = result;
    let reachable = true;
    for (const segment of segments.slice(0, -1)) {
      if (!hasOwn(node, segment) || node[segment] === null || typeof node[segment] !== 'object') {
        reachable = false;
        break;
      }
      node = node[segment];
    }
    const value = overrides[path];
    if (!reachable || value === undefined || value === null || (typeof value === 'number' && !Number.isFinite(value))) continue;
    const saved = known ? result.provenance[path] : undefined;
    node[segments[segments.length - 1]] = value;
    result.provenance[path] = saved === undefined ? { source: 'user' } : { source: 'user', saved };
  }
  return result;
}
