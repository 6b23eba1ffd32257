// The year in review and the lifetime counters.

import { keysOf, isPlainRecord, num, isNumber, numberOrNull, arr, sum, labelFromKey } from './format.js';
import { leagueName, exportYear } from './readers.js';

const WRAPPED_GROUPS = [
  ['Battles', (key) => key.startsWith('Game') || key.includes('CardsPulled')],
  ['Tournaments', (key) => key.startsWith('Tournament')],
  [
    'Ultimate weapons',
    (key) =>
      ['ChainLightning', 'SmartMissil', 'DeathWave', 'ChronoField', 'InnerLandMines', 'GoldenTower', 'PoisonSwamp', 'BlackHole', 'Spotlight'].some(
        (prefix) => key.startsWith(prefix)
      ),
  ],
  ['Modules', (key) => key.startsWith('Modules')],
  ['Enemies destroyed', (key) => key.startsWith('Killed')],
  ['Deaths', (key) => key.startsWith('DiedTo')],
  ['Missions', (key) => key.includes('Missions')],
];
const wrappedGroup = (key) => {
  const match = WRAPPED_GROUPS.find(([, test]) => test(key));
  return match ? match[0] : 'Other';
};
function wrappedLabel(key) {
  let base = key;
  let prefix = '';
  if (base.startsWith('Game')) base = base.slice(4);
  else if (base.startsWith('DiedTo')) {
    base = base.slice(6);
    prefix = 'Died to ';
  } else if (base.startsWith('Killed')) base = base.slice(6);
  base = base.replace(/Missils/g, 'Missiles');
  let label = labelFromKey(base);
  if (prefix) label = prefix + label.charAt(0).toLowerCase() + label.slice(1);
  return /^Is(\s|$)/.test(label) ? 'Wave skip (IS)' + label.slice(2) : label;
}
const ratioOf = (value, prev) => (prev !== null && prev > 0 ? value / prev : null);

export function buildYear(ctx) {
  const objects = arr(ctx.json.WrappedStats).filter((entry) => isPlainRecord(entry) && num(entry.Year) > 0);
  const byYear = new Map();
  for (const entry of objects) if (!byYear.has(num(entry.Year))) byYear.set(num(entry.Year), entry);
  const exported = exportYear(ctx);
  const years = Array.from(byYear.keys())
    .sort((a, b) => b - a)
    .map((year) => {
      const entry = byYear.get(year);
      const previous = byYear.get(year - 1) || null;
      const counters = [];
      for (const key of keysOf(entry)) {
        if (key === 'Year' || !isNumber(entry[key])) continue;
        const prev = previous && isNumber(previous[key]) ? previous[key] : null;
        counters.push({ key, group: wrappedGroup(key), label: wrappedLabel(key), value: entry[key], prev, ratio: ratioOf(entry[key], prev) });
      }
      const byKey = new Map(counters.map((counter) => [counter.key, counter]));
      const groups = WRAPPED_GROUPS.map(([name]) => name)
        .concat(['Other'])
        .filter((name) => counters.some((counter) => counter.group === name));
      const deaths = counters
        .filter((counter) => counter.group === 'Deaths' && counter.value > 0)
        .sort((a, b) => b.value - a.value)
        .map((counter) => ({ name: counter.label.replace(/^Died to /, ''), count: counter.value, prev: counter.prev }));
      const deathRuns = deaths.reduce((total, death) => total + death.count, 0);
      const enemies = counters.filter((counter) => counter.group === 'Enemies destroyed');
      const enemyPrev = previous ? keysOf(previous).filter((key) => key.startsWith('Killed')).reduce((total, key) => total + num(previous[key]), 0) : null;
      const enemySum = sum(enemies, (counter) => counter.value);
      const highlight = (label, key) => {
        const counter = byKey.get(key);
        return counter
          ? { label, value: counter.value, prev: counter.prev, ratio: counter.ratio, counter: key }
          : { label, value: 0, prev: null, ratio: null, counter: null };
      };
      const enemyHighlight = enemies.length
        ? { label: 'Enemies destroyed', value: enemySum, prev: enemyPrev, ratio: ratioOf(enemySum, enemyPrev), counter: 'Enemies destroyed' }
        : { label: 'Enemies destroyed', value: 0, prev: null, ratio: null, counter: null };
      const highlights = [highlight('Battles', 'GameBattlesStarted'), highlight('Waves cleared', 'GameWavesCleared'), enemyHighlight, highlight('Modules earned', 'ModulesEarnedAmount')];
      const heroStats = [];
      const hero = (label, key, gold) => {
        if (!byKey.has(key)) return;
        const stat = highlight(label, key);
        if (gold) stat.gold = true;
        heroStats.push(stat);
      };
      hero('Battles', 'GameBattlesStarted');
      hero('Waves cleared', 'GameWavesCleared');
      if (keysOf(entry).some((key) => key.startsWith('Killed'))) heroStats.push(enemyHighlight);
      hero('Golden Tower coins', 'GoldenTowerCoinAmount', true);
      hero('Modules earned', 'ModulesEarnedAmount');
      hero('Promotions', 'TournamentPromotionsAmount');
      return {
        year,
        partial: year === exported,
        prevYear: previous ? year - 1 : null,
        counters,
        groups,
        deaths,
        nemesis: deaths.length ? { name: deaths[0].name, count: deaths[0].count, share: deaths[0].count / deathRuns, deathRuns } : null,
        highlights,
        heroStats,
        tournaments: {
          played: num(entry.TournamentAmount),
          promotions: num(entry.TournamentPromotionsAmount),
          demotions: num(entry.TournamentDemotionsAmount),
          highestLeague: isNumber(entry.TournamentHighestLeague) ? leagueName(ctx, entry.TournamentHighestLeague) : null,
        },
        weapons: counters
          .filter((counter) => counter.group === 'Ultimate weapons' && counter.key.endsWith('Amount') && counter.value > 0)
          .sort((a, b) => b.value - a.value)
          .map((counter) => ({ name: counter.label.replace(/ amount$/i, ''), uses: counter.value, prev: counter.prev })),
        timeInBattle: num(entry.GameTimeInBattle),
      };
    });
  return { years, latest: years[0] || null };
}

const LIFETIME_GROUPS = [
  ['Coins', ['Coins', 'Cash', 'Interest'], 'TotalCoinsEarnedFrom'],
  ['Enemies destroyed', ['EnemiesDestroyed', 'Catches', 'Stuns'], 'TotalEnemiesDestroyedBy'],
  ['Damage', ['Damage', 'Lifesteal', 'DeathDefy'], 'TotalDamageBy'],
  ['Currencies', ['Gems', 'Stones', 'Medals', 'Cells', 'Keys', 'Tokens', 'Bits'], null],
  ['Upgrades', ['Upgrades', 'Merges', 'Modules', 'Skins', 'Research'], null],
  ['Waves', ['Waves', 'LandMinesSpawned'], null],
];
const lifetimeGroup = (key) => {
  const match = LIFETIME_GROUPS.find(([, words]) => words.some((word) => key.includes(word)));
  return match ? match[0] : 'Other';
};

export function buildLifetime(ctx) {
  const json = ctx.json;
  const rows = [];
  for (const key of keysOf(json)) {
    if (!key.startsWith('Total') || key.endsWith('ThisRound') || !isNumber(json[key])) continue;
    let label = labelFromKey(key.slice(5).replace(/_v2$/, ''));
    if (label.toLowerCase() === 'enemies destroyed normal') label = 'Enemies destroyed: basic';
    rows.push({ key, label, value: json[key], group: lifetimeGroup(key), share: null });
  }
  const groups = LIFETIME_GROUPS.map(([name, , partition]) => ({ name, partition }))
    .concat([{ name: 'Other', partition: null }])
    .map(({ name, partition }) => {
      const groupRows = rows.filter((row) => row.group === name);
      const split = partition ? groupRows.filter((row) => row.key.startsWith(partition) && row.value > 0) : [];
      let splitTotal = null;
      if (split.length >= 2) {
        splitTotal = split.reduce((total, row) => total + row.value, 0);
        for (const row of split) row.share = row.value / splitTotal;
      }
      return { name, rows: groupRows, count: groupRows.length, splitTotal };
    })
    .filter((group) => group.count > 0);
  const headline = [
    ['Coins earned', 'TotalCoinsEarned'],
    ['Enemies destroyed', 'TotalEnemiesDestroyed'],
    ['Waves completed', 'TotalWavesCompleted'],
    ['Damage dealt', 'TotalDamageDealt'],
  ].map(([label, key]) => ({ label, key, value: numberOrNull(json[key]) }));
  return { rows, groups, count: rows.length, headline };
}
