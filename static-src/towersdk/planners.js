// The planners: Corvane's own greedy routine over the tables of planner-tables.js. These formulas are
// the stand-in's own, not the game's and not any published planner's:
// - A metric (eEcon, eDamage, eHP, eRegen) is BASE × the configuration's factor × the product over the
//   plannable upgrades of (1 + bonus × level). The configuration's factor is the product over its numeric
//   leaves of (1 + 0.01 × sign(v) × ln(1 + |v|)) and over its true flags of 1.01, so every input moves it.
// - An upgrade's next level costs, in the variant's currency: research days from labDurationDaysToReachLevel
//   (labs), lab coins, coins, stones or keys from a growth curve of its own, less the discounts the options
//   give. The farming path buys labs with their lab coins (ranked per coin, which is per day of farming at
//   any rate), so its costs are coins like the other coin paths'.
// - Ids are "band.key"; the eEcon stone path's are "stone:" and "band.key", so the card masteries it
//   unlocks keep apart from the same labs' research levels on the time path (marks and caps are filed by id).
// - A level key the caller fills that no table holds is an upgrade of its band's currency (eHP and eRegen:
//   lab time or lab coins) with bonus 0.01 and 25 levels, so the builders' own keys move the plan too.
// - The discount path buys the discount lab that saves the most coins per research day: a level saves
//   1 % of its total (lab coins, enhancement coins of a kind, module coins).
// - Each step buys the candidate with the best ln(value gain) per cost (ties: table order). An id at its
//   maxLevels entry, refused by available(step, id, planned) or listed in excludeIds (or "variant:id") or
//   excludeKeys is not bought; excluded ids are reported with the caller's reason.

import { hasOwn, isObject, asList, asNumber, own, slugOf } from './base.js';
import { LAB_BY_SLUG } from './tables-progress.js';
import { ECON_ROWS, ECON_MASTERY_KEYS, DISCOUNT_ROWS, HEALTH_LEVEL_ROWS, REGEN_LEVEL_ROWS, DAMAGE_LEVEL_ROWS } from './planner-tables.js';

const PLAN_STEPS = 145;
const PLAN_BASE = 100;
const leafFactor = (value) => {
  if (value === true) return 1.01;
  if (typeof value !== 'number' || !Number.isFinite(value)) return 1;
  return 1 + 0.01 * Math.sign(value) * Math.log1p(Math.abs(value));
};
function configFactor(config, depth = 0) {
  if (config === null || typeof config !== 'object' || depth > 8) return leafFactor(config);
  let factor = 1;
  for (const key of Object.keys(config)) factor *= configFactor(config[key], depth + 1);
  return factor;
}
const levelOf = (levels, row) => {
  const band = row.band ? own(levels, row.band) : levels;
  return Math.max(0, Math.floor(asNumber(own(band, row.key))));
};
const labDays = (name, level, modifiers) => asNumber(labDurationDaysToReachLevel(name, level, modifiers));
const growth = (base, rate, level) => base * Math.pow(rate, level);

// The research days of one lab level: the catalog's duration where the lab is in it, else a curve; faster
// with the lab speed lab and relics.
export const labDurationDaysToReachLevel = (name, level, modifiers) => {
  const lab = LAB_BY_SLUG.get(slugOf(String(name)));
  const row = lab ? lab.levels.find((entry) => entry.level === level) : null;
  let seconds;
  if (row) {
    const [h, m, s] = row.duration.split(':').map(Number);
    seconds = h * 3600 + m * 60 + s;
  } else {
    seconds = growth(1800, 1.16, Math.max(0, level - 1));
  }
  const speed = 1 + 0.02 * asNumber(own(modifiers, 'labSpeedLabLevel')) + asNumber(own(modifiers, 'labSpeedRelicPct'));
  return seconds / 86400 / Math.max(0.1, speed);
};

// A level key the caller fills that no table here holds still counts: it becomes an upgrade of the band's
// currency with a small bonus, so every input the page shows moves the plan.
const EXTRA_MAX_LEVEL = 25;
const EXTRA_BONUS = 0.01;
function extraKeys(levels, band, known) {
  const source = band ? own(levels, band) : levels;
  if (!isObject(source)) return [];
  return Object.keys(source).filter((key) => !known.has(key) && Number.isFinite(Number(source[key])));
}

const CURRENCY_NAMES = { time: 'research days', coin: 'coins', stone: 'stones', 'lab-time': 'lab time', 'lab-coins': 'lab coins', 'farm-time': 'farm time', keys: 'keys' };

// The greedy routine. rows: {id, name, sheetName, band?, key, maxLevel, bonus, cost(level)}; a row of another
// currency is given in `foreign` with its reason.
function greedyPlan(input) {
  const { rows, levels, config, options } = input;
  const settings = isObject(options) ? options : {};
  const stepCount = Number.isInteger(input.steps) && input.steps >= 0 ? input.steps : PLAN_STEPS;
  const maxLevels = isObject(settings.maxLevels) ? settings.maxLevels : {};
  const available = typeof settings.available === 'function' ? settings.available : null;
  // excludeKeys: the eHP and eRegen callers' level keys, reported with their generic reason.
  const excludeIds = new Set(asList(settings.excludeIds).concat(asList(settings.excludeKeys)));
  const reasons = isObject(settings.excludeReasons) ? settings.excludeReasons : {};
  const planned = new Map(rows.map((row) => [row.id, levelOf(levels, row)]));
  const excluded = [];
  const candidates = [];
  for (const row of rows) {
    const cap = hasOwn(maxLevels, row.id) && Number.isFinite(Number(maxLevels[row.id])) ? Math.min(row.maxLevel, Math.floor(maxLevels[row.id])) : row.maxLevel;
    const ruledOut = excludeIds.has(row.id) || excludeIds.has(input.variant + ':' + row.id);
    const level = planned.get(row.id);
    if (ruledOut) {
      const reason = own(reasons, row.id) || own(reasons, input.variant + ':' + row.id) || 'left out';
      excluded.push({ id: row.id, sheetName: row.sheetName, reason: String(reason) });
    } else if (level >= row.maxLevel) excluded.push({ id: row.id, sheetName: row.sheetName, reason: 'already at max level' });
    else if (level >= cap) excluded.push({ id: row.id, sheetName: row.sheetName, reason: 'already at its cap of ' + cap });
    else candidates.push({ row, cap });
  }
  for (const row of asList(input.foreign)) excluded.push({ id: row.id, sheetName: row.sheetName, reason: row.reason });
  const termOf = (row, level) => 1 + row.bonus * level;
  let value = PLAN_BASE * configFactor(config);
  for (const row of rows) value *= termOf(row, planned.get(row.id));
  const start = value;
  const steps = [];
  let cumulativeCost = 0;
  for (let step = 1; step <= stepCount; step += 1) {
    let best = null;
    for (const candidate of candidates) {
      const level = planned.get(candidate.row.id);
      if (level >= candidate.cap) continue;
      if (available && !available(step, candidate.row.id, planned)) continue;
      const cost = candidate.row.cost(level + 1);
      if (!Number.isFinite(cost) || cost < 0) continue;
      const ratio = termOf(candidate.row, level + 1) / termOf(candidate.row, level);
      const score = Math.log(ratio) / Math.max(cost, 1e-9);
      if (!best || score > best.score) best = { candidate, cost, ratio, score, level: level + 1 };
    }
    if (!best) break;
    planned.set(best.candidate.row.id, best.level);
    value *= best.ratio;
    cumulativeCost += best.cost;
    steps.push({
      step,
      id: best.candidate.row.id,
      name: best.candidate.row.name,
      sheetName: best.candidate.row.sheetName,
      level: best.level,
      cost: best.cost,
      cumulativeCost,
      gain: best.ratio - 1,
      value,
    });
  }
  return { steps, excluded, issues: [], start, final: value };
}

const discountFactor = (options) => {
  const discounts = isObject(own(options, 'enhancementDiscounts')) ? options.enhancementDiscounts : {};
  const lab = asNumber(own(discounts, 'utilityDiscountLabLevel')) + asNumber(own(discounts, 'globalDiscountPct')) * 100;
  return Math.max(0.2, 1 - 0.005 * lab - 0.005 * asNumber(own(options, 'moduleDiscountPercent')));
};
const labCoinFactor = (options) => Math.max(0.2, 1 - 0.01 * asNumber(own(own(options, 'labModifiers'), 'coinDiscountLabLevel')));

export const planEffectiveEconomyPath = (input) => {
  const request = isObject(input) ? input : {};
  const variant = request.variant;
  if (variant === 'discount') throw new Error('The discount path is planned by planEffectiveEconomyDiscountPath.');
  if (!['time', 'coin', 'stone'].includes(variant)) throw new Error('Unknown eEcon variant "' + variant + '".');
  const modifiers = own(request, 'labModifiers');
  const rows = [];
  const foreign = [];
  const econRows = ECON_ROWS.concat(
    ['time', 'coin', 'stone'].flatMap((band) =>
      extraKeys(request.levels, band, new Set(ECON_ROWS.filter((row) => row.band === band).map((row) => row.key))).map((key) => ({
        band,
        key,
        sheetName: key,
        maxLevel: EXTRA_MAX_LEVEL,
        bonus: EXTRA_BONUS,
      }))
    )
  );
  econRows.forEach((row, order) => {
    const key = row.band + '.' + row.key;
    const mastery = row.band === 'time' && ECON_MASTERY_KEYS.has(row.key);
    const bought = row.band === variant || (variant === 'stone' && mastery);
    if (row.band === 'discount') return;
    if (!bought) {
      foreign.push({ id: key, sheetName: row.sheetName, reason: 'not bought with ' + CURRENCY_NAMES[variant] });
      return;
    }
    const id = variant === 'stone' ? 'stone:' + key : key;
    let cost;
    if (variant === 'time') cost = (level) => labDays(row.sheetName, level, modifiers);
    else if (variant === 'coin') cost = (level) => growth(1000 + order * 37, 1.09, level) * discountFactor(request);
    else cost = (level) => growth(5 + (order % 7), 1.12, level);
    rows.push({ id, name: row.sheetName, sheetName: row.sheetName, band: row.band, key: row.key, maxLevel: row.maxLevel, bonus: row.bonus, cost });
  });
  const plan = greedyPlan({ rows, foreign, levels: request.levels, config: request.config, variant, steps: request.steps, options: request });
  return { steps: plan.steps, excluded: plan.excluded, issues: plan.issues, startingEffectiveEconomy: plan.start, finalEffectiveEconomy: plan.final };
};

export const planEffectiveEconomyDiscountPath = (input) => {
  const request = isObject(input) ? input : {};
  const totals = isObject(request.totals) ? request.totals : {};
  const excludeKeys = new Set(asList(request.excludeKeys));
  const hideRetro = request.hideRetroactiveDiscountLabs === true;
  const levels = isObject(request.levels) ? request.levels : {};
  const planned = new Map(DISCOUNT_ROWS.map((row) => [row.key, Math.max(0, Math.floor(asNumber(own(levels, row.key))))]));
  const excluded = [];
  const offered = DISCOUNT_ROWS.filter((row) => {
    if (excludeKeys.has(row.key)) excluded.push({ sheetName: row.name, reason: 'left out' });
    else if (hideRetro && row.retroactive) excluded.push({ sheetName: row.name, reason: 'only discounts coins already spent' });
    else if (planned.get(row.key) >= row.maxLevel) excluded.push({ sheetName: row.name, reason: 'already at max level' });
    else return true;
    return false;
  });
  const stepCount = Number.isInteger(request.steps) && request.steps >= 0 ? request.steps : PLAN_STEPS;
  const steps = [];
  let cumulativeCost = 0;
  let totalCoinsSaved = 0;
  for (let step = 1; step <= stepCount; step += 1) {
    let best = null;
    for (const row of offered) {
      const level = planned.get(row.key);
      if (level >= row.maxLevel) continue;
      const cost = labDays(row.name, level + 1, request.labModifiers);
      const saved = asNumber(own(totals, row.total)) * row.perLevel;
      const score = saved / Math.max(cost, 1e-9);
      if (!best || score > best.score) best = { row, cost, saved, score, level: level + 1 };
    }
    if (!best) break;
    planned.set(best.row.key, best.level);
    cumulativeCost += best.cost;
    totalCoinsSaved += best.saved;
    steps.push({
      step,
      id: 'discount.' + best.row.key,
      name: best.row.name,
      level: best.level,
      cost: best.cost,
      cumulativeCost,
      gain: best.row.perLevel,
      coinsSaved: best.saved,
      value: 1 - best.row.perLevel * planned.get('workshopUtilityDiscount'),
    });
  }
  return { steps, totalCoinsSaved, excluded };
};

// eDamage, eHP and eRegen over their level maps: which currency each variant buys, and the cost curves.
const defenseCost = (variant, row, order, request) => {
  const modifiers = own(request, 'labModifiers');
  if (variant === 'lab-time') return (level) => labDays(row.sheetName, level, modifiers);
  if (variant === 'lab-coins' || variant === 'farm-time') return (level) => growth(2000 + order * 53, 1.1, level) * labCoinFactor(request);
  if (variant === 'coin') return (level) => growth(1500 + order * 41, 1.08, level) * discountFactor(request);
  if (variant === 'stone') return (level) => growth(6 + (order % 5), 1.13, level);
  return (level) => growth(3 + (order % 4), 1.2, level);
};
// Level keys of the merged eHP and eRegen map that no table holds go to eRegen when they name regeneration.
const REGEN_KEY = /regen|secondwind/i;
function defensePlan(request, variant, ownTable, accepts, keyFilter) {
  const rows = [];
  const foreign = [];
  const extra = ownTable[0] && ownTable[0].band
    ? ['lab', 'coin', 'stone', 'keys'].flatMap((band) =>
        extraKeys(request.levels, band, new Set(ownTable.filter((entry) => entry.band === band).map((entry) => entry.key))).map((key) => ({ band, key, sheetName: key, maxLevel: EXTRA_MAX_LEVEL, bonus: EXTRA_BONUS }))
      )
    : extraKeys(request.levels, null, new Set(ownTable.map((entry) => entry.key)))
        .filter(keyFilter)
        .map((key) => ({ key, sheetName: key, currency: 'lab', maxLevel: EXTRA_MAX_LEVEL, bonus: EXTRA_BONUS }));
  const table = ownTable.concat(extra);
  table.forEach((entry, order) => {
    const row = entry.band
      ? { id: entry.band + '.' + entry.key, band: entry.band, key: entry.key, sheetName: entry.sheetName, currency: entry.band, maxLevel: entry.maxLevel, bonus: entry.bonus }
      : { id: entry.key, key: entry.key, sheetName: entry.sheetName, currency: entry.currency, maxLevel: entry.maxLevel, bonus: entry.bonus };
    if (!accepts(row.currency)) {
      foreign.push({ id: row.id, sheetName: row.sheetName, reason: 'not bought with ' + CURRENCY_NAMES[variant] });
      return;
    }
    rows.push(Object.assign(row, { name: row.sheetName, cost: defenseCost(variant, row, order, request) }));
  });
  return greedyPlan({ rows, foreign, levels: request.levels, config: request.config, variant, steps: request.steps, options: request });
}
const tableOf = (rows) => rows.map(([key, sheetName, currency, maxLevel, bonus]) => ({ key, sheetName, currency, maxLevel, bonus }));
const HEALTH_TABLE = tableOf(HEALTH_LEVEL_ROWS);
const REGEN_TABLE = tableOf(REGEN_LEVEL_ROWS);
const DAMAGE_TABLE = DAMAGE_LEVEL_ROWS.map(([band, key, sheetName, maxLevel, bonus]) => ({ band, key, sheetName, maxLevel, bonus }));
const labVariant = (variant) => variant === 'lab-time' || variant === 'lab-coins' || variant === 'farm-time';
const variantCheck = (variant, allowed, metric) => {
  if (!allowed.includes(variant)) throw new Error('Unknown ' + metric + ' variant "' + variant + '".');
};

export const planEffectiveDamagePath = (input) => {
  const request = isObject(input) ? input : {};
  const variant = request.variant;
  variantCheck(variant, ['lab-time', 'lab-coins', 'farm-time', 'stone', 'coin', 'keys'], 'eDamage');
  const plan = defensePlan(request, variant, DAMAGE_TABLE, (band) => (band === 'lab' ? labVariant(variant) : band === variant));
  return { steps: plan.steps, excluded: plan.excluded, issues: plan.issues, startingEffectiveDamage: plan.start, finalEffectiveDamage: plan.final };
};
export const planEffectiveHealthPath = (input) => {
  const request = isObject(input) ? input : {};
  const variant = request.variant;
  variantCheck(variant, ['lab-time', 'lab-coins', 'stone', 'coin'], 'eHP');
  const plan = defensePlan(request, variant, HEALTH_TABLE, (currency) => (currency === 'lab' ? labVariant(variant) : currency === variant), (key) => !REGEN_KEY.test(key) && !REGEN_TABLE.some((row) => row.key === key));
  return { steps: plan.steps, excluded: plan.excluded, issues: plan.issues, startingEffectiveHealth: plan.start, finalEffectiveHealth: plan.final };
};
export const planEffectiveRegenPath = (input) => {
  const request = isObject(input) ? input : {};
  const variant = request.variant;
  variantCheck(variant, ['lab-time', 'lab-coins'], 'eRegen');
  // eRegen grows with the health it regenerates: the eHP configuration joins the regeneration source.
  const plan = defensePlan(Object.assign({}, request, { config: { regen: request.config, health: request.eHealth } }), variant, REGEN_TABLE, (currency) => currency === 'lab', (key) => REGEN_KEY.test(key) && !HEALTH_TABLE.some((row) => row.key === key));
  return { steps: plan.steps, excluded: plan.excluded, issues: plan.issues, startingEffectiveRegen: plan.start, finalEffectiveRegen: plan.final };
};
