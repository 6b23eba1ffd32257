// Cards, modules, ultimate weapons, relics and themes: invented for Corvane.

import { asNumber, own, keyedTable, slugOf } from './base.js';
import { ULTIMATE_WEAPON_NAMES } from './tables-progress.js';

const RARITY_NAMES = ['Common', 'Rare', 'Epic', 'Legendary', 'Mythic', 'Ancestral'];

// Cards: the templates in catalog order and the card of each save index (index 7 is a retired card).
// Card names and slugs: those the upgrade path Parts name (11.122, 11.153), then neutral ones.
const CARD_ROWS = [
  ['Coins', 'coins'],
  ['Damage', 'dmg'],
  ['Health', 'hp'],
  ['Recovery Package Chance', 'rpc'],
  ['Free Upgrades', 'freeups'],
  ['Wave Skip', 'ws'],
  ['Intro Sprint', 'is'],
  ['Extra Orb', 'x-orb'],
  ['Wave Accelerator', 'wa'],
  ['Berserker', 'zerk'],
  ['Attack Speed', 'as'],
  ['Critical Chance', 'crit-chance'],
  ['Range', 'range'],
  ['Enemy Balance', 'eb'],
  ['Super Tower', 'st'],
  ['Ultimate Crit', 'uwc'],
  ['Area of Effect', 'aoe'],
  ['Demon Mode', 'dm'],
  ['Extra Defense', 'def'],
  ['Health Regen', 'regen'],
  ['Second Wind', 'sw'],
  ['Fortress', 'fort'],
];
for (let i = CARD_ROWS.length + 1; i <= 30; i += 1) CARD_ROWS.push(['Card ' + i, 'card-' + i]);
const CARD_NAMES = CARD_ROWS.map(([name]) => name);
export const CARD_SLUG_BY_NAME = new Map(CARD_ROWS.map(([name, slug]) => [name, slug]));
// Cards whose level values are multipliers; the others are percents.
const MULTIPLIER_CARDS = new Set(['Health', 'Berserker', 'Super Tower', 'Demon Mode']);
export const CARD_LEVELS = [1, 2, 3, 4, 5, 6, 7];
export const CARD_MASTERY_LEVELS = [1, 2, 3, 4, 5, 6, 7, 8, 9];
export const CARD_SAVE_LEVEL_COPY_REQUIREMENTS = [0, 1, 4, 10, 22, 46, 94, 190];
export const CARD_TEMPLATES = CARD_NAMES.map((name, i) => {
  const rarity = ['common', 'rare', 'epic'][i % 3];
  const step = 2 + (i % 5);
  const multiplier = MULTIPLIER_CARDS.has(name) || (CARD_SLUG_BY_NAME.get(name).startsWith('card-') && i % 4 === 3);
  return {
    id: CARD_SLUG_BY_NAME.get(name),
    name,
    rarity,
    description: 'Raises ' + name.toLowerCase() + ' by the value of its star level.',
    levelType: multiplier ? 'multiplier' : 'percent',
    levelValues: CARD_LEVELS.map((star) => (multiplier ? '×' + (1 + star * 0.25) : '+' + star * step + '%')),
    masteryName: name + ' Mastery',
    masteryValues: CARD_MASTERY_LEVELS.map((level) => '+' + level * 5 + '%'),
  };
});
export const CARD_SAVE_NAMES = CARD_NAMES.slice(0, 7).concat([null], CARD_NAMES.slice(7));

// Modules: the catalog by module index (row 0 a nameless placeholder), rarities and their level caps.
export const MODULE_TYPE_NAMES = ['Cannon', 'Armor', 'Generator', 'Core'];
const UNIQUE_MODULE_NAMES = {
  Cannon: ['Astral Deliverance', 'Being Annihilator', 'Amplifying Strike', 'Tactical Barrage'],
  Armor: ['Sharp Fortitude', 'Space Displacer', 'Anti-Cube Portal', 'Armor Unique 4'],
  Generator: ['Black Hole Digestor', 'Project Funding', 'Generator Unique 3', 'Generator Unique 4'],
  Core: ['Galaxy Compressor', 'Multiverse Nexus', 'Dimension Core', 'Core Unique 4'],
};
const initialsOf = (name) =>
  name
    .split(/\s+/)
    .filter((word) => /^[A-Za-z]/.test(word))
    .map((word) => word[0].toUpperCase())
    .join('')
    .slice(0, 2) || name.slice(0, 2).toUpperCase();
export const MODULE_INFO_CATALOG = (() => {
  const rows = [{ infoIndex: 0, name: '', category: '', initials: '', unique: false }];
  for (const type of MODULE_TYPE_NAMES) {
    rows.push({ infoIndex: rows.length, name: type + ' Module', category: type, initials: type.slice(0, 2).toUpperCase(), unique: false });
    for (const name of UNIQUE_MODULE_NAMES[type]) {
      rows.push({ infoIndex: rows.length, name, category: type, initials: initialsOf(name), unique: true });
    }
  }
  return rows;
})();
export const MODULE_ROW_BY_INDEX = new Map(MODULE_INFO_CATALOG.map((row) => [row.infoIndex, row]));
export const findModuleInfoCatalogRow = (infoIndex) => MODULE_ROW_BY_INDEX.get(infoIndex) || null;

const RARITY_LABELS = [
  'Common',
  'Rare',
  'Rare +',
  'Epic',
  'Epic +',
  'Legendary',
  'Legendary +',
  'Mythic',
  'Mythic +',
  'Ancestral',
  'Ancestral 1',
  'Ancestral 2',
  'Ancestral 3',
  'Ancestral 4',
  'Ancestral 5',
];
const RARITY_CAPS = [20, 30, 40, 60, 80, 100, 140, 160, 200, 250, 260, 270, 280, 290, 300];
export const MODULE_RARITY_LEVEL_CAPS = keyedTable(Object.fromEntries(RARITY_LABELS.map((label, i) => [label, RARITY_CAPS[i]])));
const RARITY_LABEL_BY_VALUE = new Map(RARITY_LABELS.map((label, i) => [i, label]));
const RARITY_LABEL_BY_TEXT = new Map(RARITY_LABELS.map((label) => [label.toLowerCase(), label]));
export const findRarityLabel = (value) => {
  if (typeof value === 'number') return RARITY_LABEL_BY_VALUE.get(value) || null;
  if (typeof value === 'string') return RARITY_LABEL_BY_TEXT.get(value.trim().toLowerCase()) || null;
  return null;
};

export const UNIQUE_MODULE_TEMPLATES = MODULE_TYPE_NAMES.flatMap((type) =>
  UNIQUE_MODULE_NAMES[type].map((name, i) => ({
    name,
    rarityBonuses: [
      { rarity: 'Legendary', value: 5 + i },
      { rarity: 'Mythic', value: 10 + i * 2 },
      { rarity: 'Ancestral', value: 20 + i * 3 },
    ],
    description: (value) => 'Adds ' + value + '% to the ' + type.toLowerCase() + ' effect.',
  }))
);

// Substats per module category; an effect ID names one substat at one rarity.
const SUBSTAT_LABELS = {
  Cannon: ['Attack Speed', 'Critical Chance', 'Critical Factor', 'Range', 'Damage Per Meter', 'Super Crit Chance'],
  Armor: ['Health Regen', 'Defense Percent', 'Defense Absolute', 'Thorn Damage', 'Lifesteal', 'Orb Speed'],
  Generator: ['Cash Bonus', 'Coin Bonus', 'Interest', 'Recovery Amount', 'Package Chance', 'Free Upgrade Chance'],
  Core: ['Chain Lightning Damage', 'Death Wave Damage', 'Black Hole Duration', 'Spotlight Angle', 'Golden Tower Bonus', 'Orb Boss Hit'],
};
const substatValue = (substat, rarity) => '+' + Math.round((substat + 1) * (rarity + 1) * 1.5 * 10) / 10 + '%';
export const MODULE_SUBSTAT_CANONICAL_DATA = keyedTable(
  Object.fromEntries(
    MODULE_TYPE_NAMES.map((type) => [
      type,
      {
        substats: SUBSTAT_LABELS[type].map((label, s) => ({
          label,
          valuesByRarity: keyedTable(Object.fromEntries(RARITY_NAMES.map((rarity, r) => [rarity, substatValue(s, r)]))),
        })),
      },
    ])
  )
);
const MODULE_EFFECTS = new Map();
MODULE_TYPE_NAMES.forEach((type, t) => {
  SUBSTAT_LABELS[type].forEach((label, s) => {
    RARITY_NAMES.forEach((rarityName, r) => {
      MODULE_EFFECTS.set(1 + t * 100 + s * 10 + r, { label, rarityName, benefitValue: Math.round((s + 1) * (r + 1) * 1.5 * 10) / 10 });
    });
  });
});
export const findModuleEffect = (id) => {
  const effect = MODULE_EFFECTS.get(id);
  return effect ? { label: effect.label, rarityName: effect.rarityName, benefitValue: effect.benefitValue } : null;
};

// Ultimate weapons: the stats of each and the stone chart by weapon slug. The plus stat comes last.
const WEAPON_STATS = {
  'Chain Lightning': ['Damage', 'Quantity', 'Chance'],
  'Smart Missiles': ['Damage', 'Quantity', 'Cooldown'],
  'Death Wave': ['Damage', 'Quantity', 'Cooldown'],
  'Chrono Field': ['Duration', 'Slow', 'Cooldown'],
  'Inner Land Mines': ['Damage', 'Quantity', 'Cooldown'],
  'Golden Tower': ['Bonus', 'Duration', 'Cooldown'],
  'Poison Swamp': ['Damage', 'Duration', 'Cooldown'],
  'Black Hole': ['Size', 'Duration', 'Cooldown'],
  Spotlight: ['Bonus', 'Angle', 'Quantity'],
};
// The advanced (+) stat of each weapon; the Golden Tower's is its Golden Combo.
const PLUS_STAT_NAMES = { 'Golden Tower': 'Golden Tower - Golden Combo' };
export const weaponStatNames = (weapon) => WEAPON_STATS[weapon].map((stat) => weapon + ' - ' + stat).concat([PLUS_STAT_NAMES[weapon] || weapon + ' +']);
export const uwStoneChartData = keyedTable(
  Object.fromEntries(
    ULTIMATE_WEAPON_NAMES.map((weapon, w) => [
      slugOf(weapon),
      {
        stats: weaponStatNames(weapon).map((name, s) => {
          const top = s === 3 ? 10 : 20 + ((w + s) % 3) * 5;
          const levels = [];
          for (let level = 1; level <= top; level += 1) {
            const cooldown = s < 3 && WEAPON_STATS[weapon][s] === 'Cooldown';
            const value = cooldown ? Math.max(30, 300 - level * 10) + 's' : '×' + (1 + level * 0.5);
            levels.push({ level, value, cost: level === 1 ? 'Unlock' : Math.round(10 * Math.pow(1.25, level)) });
          }
          return { name, levels };
        }),
      },
    ])
  )
);

// Relics by save index and their templates.
const RELIC_BONUSES = [
  ['Coins', '5%'],
  ['Damage', '2.5%'],
  ['Health', '4%'],
  ['Lab Speed', '2%'],
  ['Cooldown', '10s'],
  ['Defense', '1.5%'],
];
const RELIC_RARITIES = ['1-Rare', '2-Epic', '3-Legendary'];
const RELIC_SOURCES = ['Event', 'Tournament', 'Milestone'];
export const RELIC_ENUM = Array.from({ length: 36 }, (_, i) => ({ value: i, label: 'Relic ' + (i + 1), relic: 'relic_' + (i + 1) }));
export const RELIC_TEMPLATES = RELIC_ENUM.map((row, i) => ({
  name: row.label,
  bonusType: RELIC_BONUSES[i % RELIC_BONUSES.length][0],
  value: RELIC_BONUSES[i % RELIC_BONUSES.length][1],
  rarity: RELIC_RARITIES[i % 3],
  type: RELIC_SOURCES[i % 3],
  event: i % 3 === 0 ? 'Event ' + (Math.floor(i / 3) + 1) : '',
  requirement: i % 3 === 2 ? 'Reach wave ' + (500 + i * 50) : '',
}));

// Themes: the categories with their coin bonus per owned item, and the rows of each.
export const THEME_CATEGORY_DEFINITIONS = [
  { key: 'tower', label: 'Tower skins', passiveCoinBonusPerOwnedPercent: 0.5 },
  { key: 'background', label: 'Backgrounds', passiveCoinBonusPerOwnedPercent: 0.5 },
  { key: 'menu', label: 'Menu themes', passiveCoinBonusPerOwnedPercent: 0.25 },
  { key: 'profileBanner', label: 'Profile banners', passiveCoinBonusPerOwnedPercent: 0 },
  { key: 'guardian', label: 'Guardian skins', passiveCoinBonusPerOwnedPercent: 0.25 },
  { key: 'song', label: 'Songs', passiveCoinBonusPerOwnedPercent: 0 },
];
const THEME_ROW_COUNTS = new Map([
  ['tower', 24],
  ['background', 20],
  ['menu', 12],
  ['profileBanner', 16],
  ['guardian', 10],
]);
export const THEME_ROWS = new Map(
  Array.from(THEME_ROW_COUNTS, ([key, count]) => {
    const label = THEME_CATEGORY_DEFINITIONS.find((row) => row.key === key).label.replace(/s$/, '');
    return [key, Array.from({ length: count }, (_, i) => ({ catalogIndex: i, label: label + ' ' + (i + 1), name: key + '_' + (i + 1) }))];
  })
);
export const listThemeCatalogRowsByCategory = (key) =>
  (THEME_ROWS.get(key) || []).map((row) => ({ catalogIndex: row.catalogIndex, label: row.label, name: row.name }));
const THEME_BONUS = new Map(THEME_CATEGORY_DEFINITIONS.map((row) => [row.key, row.passiveCoinBonusPerOwnedPercent]));
export const computeThemePassiveCoinBonus = (ownedByCategory) => {
  let bonus = 0;
  for (const [key, percent] of THEME_BONUS) bonus += (asNumber(own(ownedByCategory, key)) * percent) / 100;
  return 1 + bonus;
};
