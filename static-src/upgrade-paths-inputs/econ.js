// The eEcon tables.

import { isObject, hasOwn, own, listAt, frozenTable, foldName, baseRarity, round, parseSubstat, LAB_PLANNER_IDS, lockedLabs, dissonance, farmingRuns, perkRule, segmentsOf, safePath, applyOverrides } from './helpers.js';
import { equippedSlots } from './modules.js';

export const rowsTable = (rows) => frozenTable(Object.fromEntries(rows.map(([key, ...rest]) => [key, Object.freeze(rest)])));
export const SUBSTATS = rowsTable([
  ['coinsPerKill', 'Generator', 'Coins / Kill Bonus'],
  ['freeUpgradeAttack', 'Generator', 'Free Attack Upgrade'],
  ['freeUpgradeDefense', 'Generator', 'Free Defense Upgrade'],
  ['freeUpgradeUtility', 'Generator', 'Free Utility Upgrade'],
  ['packageChance', 'Generator', 'Package Chance'],
  ['goldenTowerBonus', 'Core', 'Golden Tower - Bonus'],
  ['goldenTowerDuration', 'Core', 'Golden Tower - Duration'],
  ['goldenTowerCooldown', 'Core', 'Golden Tower - Cooldown'],
  ['blackHoleDuration', 'Core', 'Black Hole - Duration'],
  ['blackHoleCooldown', 'Core', 'Black Hole - Cooldown'],
  ['spotlightAngle', 'Core', 'Spotlight - Angle'],
  ['deathWaveQuantity', 'Core', 'Death Wave - Quantity'],
  ['deathWaveCooldown', 'Core', 'Death Wave - Cooldown'],
]);
export const UNIQUES = rowsTable([
  ['blackHoleDigestor', 'Black Hole Digestor', 100],
  ['galaxyCompressor', 'Galaxy Compressor', 1],
  ['multiverseNexus', 'Multiverse Nexus', 1],
]);
export const CARDS = frozenTable({ coins: 'coins', freeUpgrades: 'freeups', waveSkip: 'ws', introSprint: 'is', recoveryPackage: 'rpc' });
export const MASTERIES = frozenTable({ coinsMastery: 'coins', extraOrbMastery: 'x-orb', waveSkipMastery: 'ws', introSprintMastery: 'is', waveAcceleratorMastery: 'wa' });
export const PERCENT_CARDS = Object.freeze(['freeups', 'ws', 'rpc']);
export const PERK_INDEX = frozenTable({ coins: 3, freeUpgrades: 8, coinsTradeOff: 41, goldenTowerBonus: 24, blackHoleDuration: 27, deathWaveQuantity: 22 });
export const PERK_WEAPON = frozenTable({ goldenTowerBonus: 'goldenTower', blackHoleDuration: 'blackHole', deathWaveQuantity: 'deathWave' });
export const RELIC_ROWS = frozenTable({ coinsPerKill: 'Coins', freeUpgradeAttack: 'Free Attack Upgrade', freeUpgradeDefense: 'Free Defense Upgrade', freeUpgradeUtility: 'Free Utility Upgrade' });
export const WORKSHOP_ROWS = frozenTable({ freeUpgradeAttack: 'Free Attack Upgrade', freeUpgradeDefense: 'Free Defense Upgrade', freeUpgradeUtility: 'Free Utility Upgrade', recoveryPackageChance: 'Package Chance' });
export const VAULT_NODES = frozenTable({
  'config.coinsPerKill.vaultPct': Object.freeze(['power', 'Utility', 'Coins / Kill']),
  'config.freeUpgradeAttack.vaultPct': Object.freeze(['power', 'Utility', 'Free Attack Upgrade']),
  'config.freeUpgradeDefense.vaultPct': Object.freeze(['power', 'Utility', 'Free Defense Upgrade']),
  'config.freeUpgradeUtility.vaultPct': Object.freeze(['power', 'Utility', 'Free Utility Upgrade']),
  'config.weapons.goldenTower.vaultPct': Object.freeze(['power', 'Ultimate Weapons', 'Golden Tower Bonus']),
  'options.enhancementDiscounts.globalDiscountPct': Object.freeze(['harmony', 'Workshop', 'Enhancements Discount']),
});

// A deep copy of the plain data the kit gives (objects and lists), so the build never writes to the kit's.
export function clone(value) {
  if (Array.isArray(value)) return value.map(clone);
  if (value === null || typeof value !== 'object') return value;
  const copy = {};
  for (const key of Object.keys(value)) copy[key] = clone(value[key]);
  return copy;
}
// A result frame and its input writer: nothing is stored for undefined, null or a non-finite number;
// otherwise the value goes at its dot path (intermediate objects created) with its provenance.
export function frame(config, levels) {
  const result = { config, levels, options: {}, provenance: {} };
  result.put = (path, value, source, note) => {
    if (value === undefined || value === null || (typeof value === 'number' && !Number.isFinite(value))) return false;
    const segments = segmentsOf(path);
    if (!safePath(segments)) return false;
    let node = result;
    for (const segment of segments.slice(0, -1)) {
      if (!hasOwn(node, segment) || node[segment] === null || typeof node[segment] !== 'object') node[segment] = {};
      node = node[segment];
    }
    node[segments[segments.length - 1]] = value;
    result.provenance[path] = note === undefined ? { source } : { source, note };
    return true;
  };
  return result;
}

// Lab levels by folded display name (only labs the save holds).
export function labLevels(sdk, root) {
  const levels = new Map();
  for (const lab of listAt(sdk.readLabsFromSaveRoot(root), 'researches')) {
    if (lab && typeof lab.displayName === 'string') levels.set(foldName(lab.displayName), Math.max(0, Math.floor(Number(lab.level) || 0)));
  }
  return (name) => levels.get(foldName(name));
}
// Relic sums by bonus type over the unlocked relics; null without a relic list.
export function relicSums(sdk, root) {
  const states = own(root, 'relicsUnlocked');
  if (!Array.isArray(states)) return null;
  const labels = new Map(listAt(sdk, 'RELIC_ENUM').map((entry) => [entry.value, entry.label]));
  const templates = new Map(Object.keys(sdk.RELIC_TEMPLATES).map((key) => [sdk.RELIC_TEMPLATES[key].name, sdk.RELIC_TEMPLATES[key]]));
  const sums = new Map();
  states.forEach((state, index) => {
    if (!(Number(state) >= 1)) return;
    const template = templates.get(labels.get(index));
    const value = template ? parseSubstat(String(template.value)) : null;
    if (value === null) return;
    sums.set(template.bonusType, (sums.get(template.bonusType) || 0) + value);
  });
  return sums;
}
// The substat total of a module for a label: the chart value of each rolled effect with that label.
export function substatTotal(sdk, module, label) {
  if (!module) return 0;
  const chartOf = (data, category) => {
    const entry = own(data, category === 'Armor' ? 'Defense' : category) || own(data, category);
    return Array.isArray(entry) ? entry : listAt(entry, 'substats');
  };
  const rows = chartOf(sdk.MODULE_SUBSTAT_CANONICAL_DATA, module.category).concat(chartOf(sdk.MODULE_SUBSTATS_MISSING_FROM_CHART, module.category));
  const row = rows.find((entry) => entry && entry.label === label);
  let total = 0;
  for (const id of Array.isArray(module.effects) ? module.effects : []) {
    const effect = sdk.findModuleEffect(id);
    if (!effect || effect.label !== label || !row) continue;
    const value = parseSubstat(own(row.valuesByRarity, effect.rarityName));
    if (value !== null) total += value;
  }
  return round(total);
}
export const cardValue = (template, card, percent) => {
  if (!template || !card || !card.unlocked || !(card.level >= 1)) return 0;
  const values = listAt(template, 'levelValues');
  const text = values[Math.min(card.level, values.length) - 1];
  const number = parseFloat(String(text).replace(/[^0-9.+-]/g, ''));
  if (!Number.isFinite(number)) return 0;
  return round(percent ? number / 100 : number);
};
const plural = (count, word) => count + ' ' + word + (count === 1 ? '' : 's');

// eEcon inputs.
export const build = (sdk, root, overrides = {}) => {
  const base = sdk.buildEffectiveEconomyInputsFromSave(root);
  const result = frame(clone(base.config), clone(base.levels));
  const { put, config } = result;
  const labLevel = labLevels(sdk, root);
  const labInput = (path, name, transform, note) => {
    const level = labLevel(name);
    if (level !== undefined) put(path, transform ? transform(level) : level, 'save', note || 'lab level');
    return level;
  };

  // 2. Workshop.
  const workshop = sdk.readWorkshopFromSaveRoot(root).active;
  const workshopLevels = new Map(Object.keys(workshop.levels).map((name) => [foldName(name), workshop.levels[name]]));
  const coinsPerKillLevel = workshopLevels.get(foldName('Coins / Kill Bonus'));
  if (coinsPerKillLevel !== undefined) put('config.coinsPerKill.value', sdk.coinsPerKillWorkshopValue(coinsPerKillLevel), 'save', 'workshop L' + coinsPerKillLevel);
  for (const row of Object.keys(WORKSHOP_ROWS)) {
    const level = workshopLevels.get(foldName(WORKSHOP_ROWS[row]));
    if (level !== undefined) put('config.' + row + '.value', round(sdk.workshopStatValue(WORKSHOP_ROWS[row], level).value, 1e6), 'save', 'workshop L' + level);
  }

  // 3. Relics.
  const relics = relicSums(sdk, root);
  if (relics) {
    for (const row of Object.keys(RELIC_ROWS)) put('config.' + row + '.relicPct', round(relics.get(RELIC_ROWS[row]) || 0), 'save', 'unlocked relics');
    put('options.labModifiers.labSpeedRelicPct', round(relics.get('Lab Speed') || 0), 'save', 'unlocked relics');
  }

  // 4. Vault: a bought node's bonus is the player's to enter (the reference vault has key costs only).
  const hasVault = isObject(own(root, 'vault')) && typeof sdk.readVaultFromSaveRoot === 'function';
  const vaultLevels = hasVault ? sdk.readVaultFromSaveRoot(root).v29.levels : {};
  result.vault = [];
  for (const path of Object.keys(VAULT_NODES)) {
    const [tree, group, node] = VAULT_NODES[path];
    const level = Math.floor(Number(own(vaultLevels, sdk.vaultV29RowKey(tree, group, node))) || 0);
    if (!hasVault) put(path, 0, 'default', 'no vault in this save');
    else if (level <= 0) put(path, 0, 'save', 'vault ' + node + ' not bought');
    else {
      put(path, 0, 'default', 'vault ' + node + ' L' + level + ': enter its bonus');
      result.vault.push({ path, name: node, level });
    }
  }
  put('config.recoveryPackageChance.vaultPct', 0, 'save', 'no vault node');

  // 5. Labs.
  labInput('config.packageAfterBossLevel', 'Package After Boss');
  labInput('config.goldBotCooldownLabSeconds', 'Golden Bot - Cooldown', (level) => -level);
  labInput('levels.time.goldBotDuration', 'Golden Bot - Duration', null, 'lab (the kit used the bot stat)');
  labInput('levels.time.primaryModuleBonusGenerator', 'Primary Module Bonus - Generator');
  labInput('options.labModifiers.coinDiscountLabLevel', 'Labs Coin Discount');
  if (labInput('options.labModifiers.labSpeedLabLevel', 'Labs Speed') === undefined) labInput('options.labModifiers.labSpeedLabLevel', 'Lab Speed');
  labInput('options.moduleDiscountPercent', 'Module Coin Cost');
  labInput('options.enhancementDiscounts.attackDiscountLabLevel', 'Enhancement Attack - Coin Discount');
  labInput('options.enhancementDiscounts.defenseDiscountLabLevel', 'Enhancement Defense - Coin Discount');
  labInput('options.enhancementDiscounts.utilityDiscountLabLevel', 'Enhancement Utility - Coin Discount');
  labInput('options.workshopEnhancementsUnlocked', 'Workshop Enhancements', (level) => level >= 1);
  put('options.enhancementLevels', clone(workshop.enhancementLevels), 'save', 'active workshop');

  // 6. Golden Bot: stat levels become values.
  const bots = listAt(sdk.readBotsFromSaveRoot(root), 'bots');
  const goldenBot = bots.find((bot) => bot && foldName(bot.label || bot.name || '') === 'goldenbot');
  const botData = listAt(sdk, 'BOT_UPGRADES_DATA').find((entry) => foldName(entry.label || entry.name) === 'goldenbot');
  if (goldenBot) {
    if (goldenBot.unlocked && !goldenBot.active) put('config.weapons.goldBot.unlocked', false, 'save', 'Golden Bot off in the bot preset');
    if (botData) {
      for (const stat of ['Bonus', 'Duration', 'Cooldown']) {
        const place = botData.statOrder.indexOf(stat);
        const numbers = own(botData.stats, stat);
        if (place < 0 || !numbers) continue;
        const level = Math.floor(Number(listAt(goldenBot, 'statLevels')[place]) || 0);
        put('config.weapons.goldBot.' + stat.toLowerCase(), round(numbers.base + numbers.perLevel * level), 'save', 'bot ' + stat + ' L' + level);
      }
    }
  }

  // 7. Golden Combo: −1 while its advanced stat is locked (or the reference data has none).
  const weapons = sdk.buildUltimateWeaponSaveRows(sdk.readUltimateWeaponsFromSaveRoot(root));
  const goldenTower = weapons.find((weapon) => weapon && weapon.name === 'Golden Tower');
  const combo = goldenTower ? listAt(goldenTower, 'stats').find((stat) => /golden combo/i.test(stat.name)) : null;
  if (goldenTower) {
    if (!combo || combo.advancedLocked) put('config.weapons.goldenTower.goldenCombo', -1, 'save', 'Golden Combo locked');
    else put('config.weapons.goldenTower.goldenCombo', Math.floor(Number(combo.level) || 0), 'save', 'Golden Combo L' + combo.level);
  }

  // 8. Modules.
  const slots = equippedSlots(sdk, root);
  const filled = (role, category) => slots.find((slot) => slot.role === role && slot.category === category && slot.infoIndex !== null) || null;
  put('config.generator.hasAssist', Boolean(filled('assist', 'Generator')), 'save', filled('assist', 'Generator') ? 'assist Generator' : 'no assist Generator');
  put('config.generator.coreHasAssist', Boolean(filled('assist', 'Core')), 'save', filled('assist', 'Core') ? 'assist Core' : 'no assist Core');
  for (const row of Object.keys(SUBSTATS)) {
    const [category, label] = SUBSTATS[row];
    for (const role of ['primary', 'assist']) {
      const module = filled(role, category);
      put('config.substats.' + row + '.' + role, substatTotal(sdk, module, label), 'save', (module ? '' : 'no ') + role + ' ' + category);
    }
  }
  const uniqueTemplates = new Map(listAt(sdk, 'UNIQUE_MODULE_TEMPLATES').map((template) => [template.name, template]));
  for (const row of Object.keys(UNIQUES)) {
    const [name, divisor] = UNIQUES[row];
    for (const role of ['primary', 'assist']) {
      const module = slots.find((slot) => slot.role === role && slot.infoIndex !== null && slot.mappedName === name);
      const template = uniqueTemplates.get(name);
      const bonus = module && template ? listAt(template, 'rarityBonuses').find((entry) => entry.rarity === baseRarity(module.rarityLabel)) : null;
      put('config.uniques.' + row + '.' + role, bonus ? round(bonus.value / divisor) : 0, 'save', module ? role + ' ' + name : 'no ' + role + ' ' + name);
    }
  }

  // 9. Cards and masteries.
  const cards = listAt(sdk.readCardsFromSaveRoot(root), 'cards');
  const templates = new Map(listAt(sdk, 'CARD_TEMPLATES').map((template) => [template.id, template]));
  const cardInput = (key, slug, mastery) => {
    const card = cards.find((entry) => entry && entry.slug === slug) || null;
    const percent = PERCENT_CARDS.includes(slug);
    if (!card) {
      put('config.cards.' + key, { active: false, level: 0, value: 0, masteryUnlocked: false }, 'save', 'no card');
      return;
    }
    const active = Boolean(card.unlocked && card.active) && (!mastery || card.masteryUnlocked === true);
    const note = 'card L' + card.level + (card.active ? ', in preset' : '') + (mastery ? (card.masteryUnlocked ? ', mastery unlocked' : ', mastery locked') : '');
    put('config.cards.' + key, { active, level: card.level, value: cardValue(templates.get(slug), card, percent), masteryUnlocked: card.masteryUnlocked === true }, 'save', note);
  };
  for (const key of Object.keys(CARDS)) cardInput(key, CARDS[key], false);
  for (const key of Object.keys(MASTERIES)) cardInput(key, MASTERIES[key], true);

  // 10. Perks: a weapon perk needs its weapon; else the perk rule (auto-pick, else the last run's picks).
  const perk = perkRule(sdk, root);
  for (const key of Object.keys(PERK_INDEX)) {
    const weapon = own(PERK_WEAPON, key);
    const pick = perk(PERK_INDEX[key]);
    if (weapon && !(config.weapons && config.weapons[weapon] && config.weapons[weapon].unlocked)) put('config.perks.' + key, false, 'save', 'weapon not unlocked');
    else if (pick) put('config.perks.' + key, pick.value, 'save', pick.note);
  }
  labInput('config.perksEquipped', 'Unlock Perks', (level) => level >= 1);

  // 11. Locked labs and empty Generator slots.
  const reasons = {};
  const locked = lockedLabs(root, (name) => labLevel(name) || 0);
  for (const lab of locked) for (const id of LAB_PLANNER_IDS[lab.name]) reasons[id] = 'unlocks at wave ' + lab.wave + ' on Tier ' + lab.tier;
  for (const role of ['primary', 'assist']) {
    const id = 'time.' + role + 'ModuleGenerator';
    if (!filled(role, 'Generator') && !hasOwn(reasons, id)) reasons[id] = 'no Generator module';
  }
  const excluded = Object.keys(reasons);
  if (excluded.length) {
    const note = locked.length ? 'labs not unlocked yet' : 'empty module slots';
    put('options.excludeIds', excluded, 'save', note);
    put('options.excludeReasons', reasons, 'save', note);
  }

  // 12. Dissonance (the utility track) and 13. coins per hour.
  const utility = dissonance(root, 'utility');
  put('config.dissonance', utility.tierPersonalBest, 'save', utility.note);
  const perHour = Number(sdk.computeCoinsPerHourFromSaveRoot(root));
  if (perHour > 0) put('options.coinsPerHour', perHour, 'save', 'battle history');
  else put('options.coinsPerHour', sdk.SHEET_DEFAULT_COINS_PER_HOUR, 'default', 'reference default');

  // 14. Estimates: the reference defaults, then the recent farming runs.
  for (const key of Object.keys(sdk.SHEET_DEFAULT_ECONOMY_ESTIMATES)) put('config.estimates.' + key, sdk.SHEET_DEFAULT_ECONOMY_ESTIMATES[key], 'default', 'reference default');
  const farm = farmingRuns(root);
  if (farm.count > 0) {
    const runs = plural(farm.count, 'recent Tier ' + farm.tier + ' run');
    if (farm.bosses > 0) put('config.estimates.bossWaveInterval', round(farm.waves / farm.bosses, 100), 'save', 'waves per boss, ' + runs);
    if (farm.gameSeconds > 0) put('config.estimates.killsPerSecond', round(farm.kills / farm.gameSeconds, 100), 'save', 'kills per game second, ' + runs);
  }
  for (const key of ['baseCoinsPerKill', 'waveDurationSeconds', 'timeMultiplier']) put('config.' + key, config[key], 'default', 'reference default');

  // 15. Discount path totals.
  const researches = listAt(sdk.readLabsFromSaveRoot(root), 'researches');
  const bySlug = new Map(researches.filter((lab) => lab && lab.slug).map((lab) => [lab.slug, lab.level]));
  const remaining = sdk.labCoinsRemainingDetailed((slug) => bySlug.get(slug) || 0, { basis: 'current-catalog' });
  const enhancementLevels = workshop.enhancementLevels;
  const slotLevel = (role, category) => {
    const slot = slots.find((entry) => entry.role === role && entry.category === category);
    return slot ? Math.max(0, Math.floor(Number(slot.level) || 0)) : 0;
  };
  const moduleLevels = [];
  for (const category of ['Cannon', 'Armor', 'Generator', 'Core']) moduleLevels.push(slotLevel('primary', category), slotLevel('assist', category));
  const excludeIds = listAt(result.options, 'excludeIds');
  result.discount = {
    totals: {
      labCoins: Number(remaining.coins) || 0,
      enhancementAttackCoins: sdk.workshopEnhancementCoinsInvested('attack', enhancementLevels),
      enhancementDefenseCoins: sdk.workshopEnhancementCoinsInvested('defense', enhancementLevels),
      enhancementUtilityCoins: sdk.workshopEnhancementCoinsInvested('utility', enhancementLevels),
      moduleCoins: sdk.moduleCoinsInvested(moduleLevels),
    },
    omittedLabs: listAt(remaining, 'omittedLabs').slice(),
    excludeKeys: excludeIds.filter((id) => id.startsWith('discount.')).map((id) => id.slice('discount.'.length)),
  };

  // 16. Overrides last.
  applyOverrides(result, overrides);
  result.discount.levels = result.levels.discount;
  result.mapped = listAt(base, 'mapped').slice();
  result.unmapped = listAt(base, 'unmapped').slice();
  delete result.put;
  return result;
};
