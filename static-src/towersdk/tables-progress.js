// Perks, labs, tiers, tournaments, milestones and the enemy names: invented for Corvane.

import { hasOwn, isObject, asNumber, isIndex, keyedTable, slugOf, hms, seeded } from './base.js';

export const ULTIMATE_WEAPON_NAMES = [
  'Chain Lightning',
  'Smart Missiles',
  'Death Wave',
  'Chrono Field',
  'Inner Land Mines',
  'Golden Tower',
  'Poison Swamp',
  'Black Hole',
  'Spotlight',
];

const PERK_CATALOG = (() => {
  const rows = [];
  for (let i = 1; i <= 24; i += 1) rows.push({ name: 'Perk ' + i, pool: 'standard' });
  for (const weapon of ULTIMATE_WEAPON_NAMES) rows.push({ name: weapon + ' perk', pool: 'ultimate_weapon' });
  for (let i = 1; i <= 6; i += 1) rows.push({ name: 'Trade-off ' + i, pool: 'trade_off' });
  return rows.map((row, index) => ({ index, name: row.name, pool: row.pool }));
})();
const PERK_BY_INDEX = new Map(PERK_CATALOG.map((row) => [row.index, row]));

export const listPerkCatalogRows = () => PERK_CATALOG.map((row) => ({ index: row.index, name: row.name, pool: row.pool }));
export const findPerkNameByIndex = (index) => (PERK_BY_INDEX.has(index) ? PERK_BY_INDEX.get(index).name : null);

// Labs by save index: name, category and the level rows {level, duration "h:m:s", cost}. New labs are only
// ever appended, so a save index keeps its lab.
export const LAB_DEFINITIONS = (() => {
  const named = [
    ['Main', ['Game Speed', 'Lab Speed', 'Labs Coin Discount', 'Coins', 'Damage', 'Health', 'Health Regen']],
    ['Attack', ['Attack Speed', 'Critical Factor', 'Range', 'Damage Per Meter', 'Super Crit Chance']],
    ['Defense', ['Defense Percent', 'Defense Absolute', 'Thorn Damage', 'Lifesteal', 'Orb Speed']],
    ['Utility', ['Cash Bonus', 'Interest', 'Package Chance', 'Recovery Amount', 'Workshop Enhancements']],
    [
      'Perks',
      [
        'Unlock Perks',
        'Waves Required',
        'Standard Perks Bonus',
        'Perk Option Quantity',
        'First Perk Choice',
        'Improve Trade-off Perks',
        'Auto Pick Perks',
        'Ban Perks',
        'Auto Pick Ranking',
      ],
    ],
    ['Cards', ['Recovery Package Mastery', 'Coins Mastery', 'Damage Mastery', 'Health Mastery', 'Extra Orb Mastery']],
    ['Bots', ['Flame Bot Damage', 'Thunder Bot Duration', 'Golden Bot Bonus', 'Amplify Bot Bonus']],
    ['Ultimate Weapons', ULTIMATE_WEAPON_NAMES.map((weapon) => weapon + ' Research')],
    ['Modules', ['Module Coin Cost', 'Module Shard Cost', 'Shard Find Chance']],
  ];
  const random = seeded(1101);
  const labs = [];
  for (const [category, names] of named) {
    for (const name of names) labs.push({ name, category });
  }
  for (let i = labs.length; i < 72; i += 1) labs.push({ name: 'Lab ' + (i + 1), category: 'Main' });
  // Appended later: the labs the eHP, eRegen and eDamage inputs read.
  const appended = [
    ['Defense', ['Defense %', 'Wall Health', 'Wall Fortification', 'Wall Regen', 'Recovery Package Max', 'Chrono Field Reduction %']],
    ['Defense', ['Death Wave Health', 'Chain Thunder', 'Extra Defense Mastery', 'Health Regen Mastery', 'Second Wind Mastery']],
    ['Attack', ['Shock Multiplier', 'Demon Mode Mastery', 'Starting Cash', 'Critical Chance Mastery', 'Super Crit Mult']],
    ['Attack', ['Attack Speed Mastery', 'Damage / Meter', 'Range Mastery', 'Super Tower Bonus', 'Super Tower Mastery']],
    ['Attack', ['Max Rend Armor Multiplier', 'Light Speed Shots', 'Shockwave Size', 'Ultimate Crit Mastery']],
    ['Ultimate Weapons', ['Spotlight Missiles', 'Swamp Rend - Basic Enemies', 'Death Wave Damage Amplifier', 'Missile Amplifier']],
    ['Ultimate Weapons', ['Inner Land Mine - Chrono Jump', 'Chain Lightning Shock']],
    ['Bots', ['Amplify Bot - Duration', 'Amplify Bot - Cooldown']],
    [
      'Modules',
      [
        'Assist Module Substats - Armor',
        'Assist Module Substats - Generator',
        'Assist Module Bonus - Armor',
        'Primary Module Bonus - Armor',
        'Assist Module Bonus - Cannon',
        'Assist Module Substats - Cannon',
        'Assist Module Bonus - Core',
        'Assist Module Substats - Core',
        'Primary Module Bonus - Cannon',
        'Primary Module Bonus - Core',
      ],
    ],
    ['Main', ['Dissonant Echo - Defense', 'Dissonant Echo - Attack', 'Dissonant Echo - Ultimate Weapons']],
  ];
  for (const [category, names] of appended) for (const name of names) labs.push({ name, category });
  return labs.map((lab, index) => {
    const maxLevel = 5 + Math.floor(random() * 8) * 5;
    const baseSeconds = 600 + Math.floor(random() * 3000);
    const baseCost = 500 + Math.floor(random() * 4000);
    const levels = [];
    for (let level = 1; level <= maxLevel; level += 1) {
      levels.push({
        level,
        duration: hms(baseSeconds * Math.pow(1.18, level - 1)),
        cost: Math.round(baseCost * Math.pow(1.22, level - 1)),
      });
    }
    return { index, name: lab.name, slug: slugOf(lab.name), category: lab.category, maxLevel, levels };
  });
})();
export const LAB_BY_INDEX = new Map(LAB_DEFINITIONS.map((lab) => [lab.index, lab]));
export const LAB_BY_SLUG = new Map(LAB_DEFINITIONS.map((lab) => [lab.slug, lab]));

const labRecord = (lab) => ({
  index: lab.index,
  name: lab.name,
  slug: lab.slug,
  category: lab.category,
  maxLevel: lab.maxLevel,
  levels: lab.levels.map((row) => ({ level: row.level, duration: row.duration, cost: row.cost })),
});
export const findToolLabBySlug = (slug) => (typeof slug === 'string' && LAB_BY_SLUG.has(slug) ? labRecord(LAB_BY_SLUG.get(slug)) : null);

// Tiers: the coin bonus of each tier and what opens it.
const TIER_COUNT = 21;
export const TIER_COIN_BONUS_ROWS = Array.from({ length: TIER_COUNT }, (_, i) => ({
  tier: i + 1,
  coinBonus: Math.round((1 + i * 0.6 + (i * i) / 20) * 100) / 100,
}));
export const TIER_UNLOCK_REQUIREMENT_ROWS = Array.from({ length: TIER_COUNT - 1 }, (_, i) => ({
  tier: i + 2,
  requiredPreviousTier: i + 1,
  requiredWave: i < 14 ? 350 : 1000,
}));

// Tournament leagues by id, and the lowest tier value each league plays.
export const TOURNAMENT_LEAGUE_LIST = ['Copper', 'Silver', 'Gold', 'Platinum', 'Champion', 'Legend'];
export const TOURNAMENT_LEAGUE_TIER_BASES = keyedTable({ Copper: 1, Silver: 4, Gold: 7, Platinum: 10, Champion: 13, Legend: 16 });

// Milestones: the waves of one tier and the rewards of each tier's two lanes.
export const MILESTONE_WAVES = Array.from({ length: 23 }, (_, i) => (i + 1) * 25 + (i > 15 ? (i - 15) * 50 : 0));
export const MILESTONE_TIER_TRACKS = (() => {
  const rows = [];
  for (let tier = 1; tier <= 24; tier += 1) {
    for (const track of ['standard', 'premium']) {
      rows.push({
        tier,
        track,
        waveRewards: MILESTONE_WAVES.map((wave, i) => ({
          wave,
          rewards: [{ kind: i % 3 === 0 ? 'stones' : 'gems', amount: (track === 'premium' ? 20 : 5) * (1 + Math.floor(tier / 3)) }],
        })),
      });
    }
  }
  return rows;
})();

// What ended a run: the enemy type of the battle record's KilledBy.
const ENEMY_NAMES = [
  'Basic',
  'Fast',
  'Tank',
  'Ranged',
  'Boss',
  'Protector',
  'Elite',
  'Vampire',
  'Ray',
  'Scatter',
  'Saboteur',
  'Commander',
  'Overcharge',
];
const ENEMY_BY_NAME = new Map(ENEMY_NAMES.map((name) => [name.toLowerCase(), name]));
export const getKilledByFromSave = (raw, fallback) => {
  if (raw === null || raw === undefined || raw === '') return fallback;
  if (typeof raw === 'number') return isIndex(raw, ENEMY_NAMES.length) ? ENEMY_NAMES[raw] : null;
  if (typeof raw === 'string') {
    const trimmed = raw.trim();
    if (/^\d+$/.test(trimmed)) return getKilledByFromSave(Number(trimmed), fallback);
    return ENEMY_BY_NAME.get(trimmed.toLowerCase()) || null;
  }
  return null;
};

// A saved duration: seconds as a number or numeric text, "h:m:s" or "d.h:m:s", or a boxed value.
export const readDurationSecondsFromSave = (raw) => {
  let value = raw;
  for (let depth = 0; depth < 3 && isObject(value); depth += 1) {
    if (hasOwn(value, 'seconds')) value = value.seconds;
    else if (hasOwn(value, 'value')) value = value.value;
    else if (hasOwn(value, 'ticks')) value = asNumber(value.ticks) / 1e7;
    else return null;
  }
  if (typeof value === 'number') return Number.isFinite(value) ? value : null;
  if (typeof value !== 'string') return null;
  const text = value.trim();
  if (text !== '' && Number.isFinite(Number(text))) return Number(text);
  const match = /^(?:(\d+)\.)?(\d+):(\d{1,2}):(\d{1,2}(?:\.\d+)?)$/.exec(text);
  if (!match) return null;
  return (Number(match[1] || 0) * 24 + Number(match[2])) * 3600 + Number(match[3]) * 60 + Number(match[4]);
};
