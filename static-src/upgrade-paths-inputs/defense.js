// The eHP and eRegen inputs (`buildDefense`) and what the eDamage inputs share with them: the save
// readings both builders take, the assist slot capacities, card readings and the lab unlock rule.

import { isObject, hasOwn, own, listAt, finite, frozenTable, foldName, baseRarity, round, tierBests, dissonance, perkRule, applyOverrides } from './helpers.js';
import { rowsTable, clone, frame, labLevels, relicSums, substatTotal, cardValue, build } from './econ.js';
import { equippedSlots } from './modules.js';

export const HEALTH_LABS = frozenTable({
  health: 'Health',
  defenseAbsolute: 'Defense Absolute',
  defensePercent: 'Defense %',
  wallHealth: 'Wall Health',
  wallFortification: 'Wall Fortification',
  recoveryPackageMax: 'Recovery Package Max',
  standardPerksBonus: 'Standard Perks Bonus',
  improveTradeOffPerks: 'Improve Trade-off Perks',
  chronoFieldReduction: 'Chrono Field Reduction %',
  deathWaveHealth: 'Death Wave Health',
  chainThunder: 'Chain Thunder',
  healthMastery: 'Health Mastery',
  extraDefenseMastery: 'Extra Defense Mastery',
  assistSubstatArmorLab: 'Assist Module Substats - Armor',
  assistSubstatGeneratorLab: 'Assist Module Substats - Generator',
  assistBonusArmorLab: 'Assist Module Bonus - Armor',
  primaryModuleBonusArmor: 'Primary Module Bonus - Armor',
  dissonantEchoDefense: 'Dissonant Echo - Defense',
});
export const REGEN_LABS = frozenTable({ healthRegen: 'Health Regen', wallRegen: 'Wall Regen', healthRegenMastery: 'Health Regen Mastery', secondWindMastery: 'Second Wind Mastery' });
export const HEALTH_ENHANCEMENTS = frozenTable({
  enhancementHealth: 'WSP_HEALTH',
  enhancementDefenseAbsolute: 'WSP_DEFENSE_ABSOLUTE',
  enhancementWallHealth: 'WSP_WALL_HEALTH',
  enhancementRecoveryPackage: 'WSP_RECOVERY_PACKAGE',
});
// config key → workshop stat, relic bonus type, Defense vault node, substat category and label (null: none).
export const HEALTH_STATS = rowsTable([
  ['health', 'Health', 'Health', 'Health', null, null],
  ['defenseAbsolute', 'Defense Absolute', 'Defense Absolute', 'Defense Absolute', 'Defense', 'Defense Absolute'],
  ['defensePercent', 'Defense Percent', 'Defense %', 'Defense %', 'Defense', 'Defense %'],
  ['wallHealth', 'Wall Health', null, 'Wall Health', 'Defense', 'Wall Health'],
  ['maxRecovery', 'Max Recovery', null, null, 'Generator', 'Max Recovery'],
]);
export const REGEN_STAT = Object.freeze(['Health Regen', 'Health Regen', 'Health Regen', 'Defense', 'Health Regen']);
export const HEALTH_PERKS = frozenTable({ health: 0, healthRegen: 2, extraDefense: 9, absoluteDefense: 14, enemyDamageTradeOff: 43, enemyHealthTradeOff: 42, coinTradeOff: 41, regenTradeOff: 47 });
export const HEALTH_LAB_WEAPONS = frozenTable({ chronoFieldReduction: 'Chrono Field', deathWaveHealth: 'Death Wave', chainThunder: 'Chain Lightning' });
export const ASSIST_SLOT_TYPES = frozenTable({ Cannon: 0, Armor: 1, Generator: 2, Core: 3 });

// The save readings both path builders take, read once per build.
export function pathReadings(sdk, root, econ) {
  const labLevel = labLevels(sdk, root);
  const workshop = sdk.readWorkshopFromSaveRoot(root).active;
  const workshopLevels = new Map(Object.keys(workshop.levels).map((name) => [foldName(name), workshop.levels[name]]));
  const slots = equippedSlots(sdk, root);
  const cards = listAt(sdk.readCardsFromSaveRoot(root), 'cards');
  const cardBySlug = new Map(cards.filter((card) => card && card.slug).map((card) => [card.slug, card]));
  const templates = new Map(listAt(sdk, 'CARD_TEMPLATES').map((template) => [template.id, template]));
  const weapons = sdk.buildUltimateWeaponSaveRows(sdk.readUltimateWeaponsFromSaveRoot(root));
  const weaponByName = new Map(weapons.filter((row) => row && row.name).map((row) => [row.name, row]));
  const hasVault = isObject(own(root, 'vault')) && typeof sdk.readVaultFromSaveRoot === 'function';
  const vaultLevels = hasVault ? sdk.readVaultFromSaveRoot(root).v29.levels : {};
  const bests = tierBests(root);
  return {
    econ: econ || build(sdk, root),
    labLevel,
    workshop,
    workshopLevel: (name) => workshopLevels.get(foldName(name)),
    relics: relicSums(sdk, root),
    filled: (role, category) => slots.find((slot) => slot.role === role && slot.category === category && slot.infoIndex !== null && slot.level > 0) || null,
    card: (slug) => cardBySlug.get(slug) || null,
    template: (slug) => templates.get(slug),
    weapons,
    owned: (name) => Boolean(weaponByName.has(name) && weaponByName.get(name).unlocked),
    weapon: (name) => weaponByName.get(name) || null,
    hasVault,
    vaultLevel: (tree, group, node) => Math.floor(Number(own(vaultLevels, sdk.vaultV29RowKey(tree, group, node))) || 0),
    // The kit's unlock rule for a lab at level 0: its campaign best, unless it opens with a weapon.
    unlockReason: (name) => {
      const rule = own(sdk.LAB_UNLOCKS, name);
      if (!isObject(rule) || rule.tier === sdk.UNLOCKED_BY_ULTIMATE) return null;
      return (bests[rule.tier] || 0) < rule.wave ? 'unlocks at wave ' + rule.wave + ' on Tier ' + rule.tier : null;
    },
    // A stone-bought assist capacity: the unlocked slot whose type is the category's number.
    assistSlot: (category) =>
      listAt(root, 'assistModuleSlots').find((slot) => isObject(slot) && slot.unlocked === true && own(slot, 'type') === ASSIST_SLOT_TYPES[category]) || null,
  };
}
// The eEcon options both builders reuse: lab modifiers and discounts.
export function econOptions(put, econ, keys) {
  for (const key of keys) {
    if (!hasOwn(econ.options, key)) continue;
    const saved = own(econ.provenance, 'options.' + key);
    put('options.' + key, clone(econ.options[key]), saved ? saved.source : 'save', saved && saved.note ? saved.note : 'eEcon inputs');
  }
}
// Perks by the eEcon rule without weapon gating: the auto-pick order minus the banned, else the last run's
// picks, else unset.
export function putPerks(sdk, root, put, prefix, table) {
  const perk = perkRule(sdk, root);
  for (const key of Object.keys(table)) {
    const pick = perk(table[key]);
    if (pick) put(prefix + key, pick.value, 'save', pick.note);
  }
}
export const cardNote = (card) => (card ? 'card L' + card.level + (card.active ? ', in preset' : ', not in preset') + (card.masteryUnlocked ? ', mastery unlocked' : '') : 'no card');
export const cardHad = (card) => Boolean(card && card.unlocked && card.active);
export const slotNote = (slot, role, category) => (slot ? (role === 'assist' ? 'assist L' + slot.level : (slot.mappedName || category) + ' L' + slot.level) : role === 'assist' ? 'no assist ' + category : 'no ' + category + ' module');
export const wholeLevel = (value) => Math.max(0, Math.floor(Number(value) || 0));

// eHP and eRegen inputs.
export const buildDefense = (sdk, root, overrides = {}, econ = null) => {
  const read = pathReadings(sdk, root, econ);
  const levels = Object.assign(clone(sdk.ZERO_EFFECTIVE_HEALTH_LEVELS), clone(sdk.ZERO_EFFECTIVE_REGEN_LEVELS));
  const result = frame(clone(sdk.zeroEffectiveHealthConfig), levels);
  result.regen = clone(sdk.zeroEffectiveRegenConfigSource);
  const { put } = result;
  const labKeys = Object.assign({}, HEALTH_LABS, REGEN_LABS);

  // 1. Levels: labs, enhancements, the Armor slots and the stone-bought assist capacities.
  for (const key of Object.keys(labKeys)) {
    const level = read.labLevel(labKeys[key]);
    if (level === undefined) put('levels.' + key, 0, 'default', 'lab not in save');
    else put('levels.' + key, level, 'save', 'lab');
  }
  for (const key of Object.keys(HEALTH_ENHANCEMENTS)) {
    put('levels.' + key, wholeLevel(own(read.workshop.enhancementLevels, HEALTH_ENHANCEMENTS[key])), 'save', 'active workshop');
  }
  const armor = { primary: read.filled('primary', 'Armor'), assist: read.filled('assist', 'Armor') };
  const assistGenerator = read.filled('assist', 'Generator');
  for (const role of ['primary', 'assist']) {
    put('levels.' + role + 'ModuleArmor', armor[role] ? wholeLevel(armor[role].level) : 0, 'save', slotNote(armor[role], role, 'Armor'));
  }
  for (const [key, category, field] of [
    ['assistSubstatArmor', 'Armor', 'substatEfficiencyLevel'],
    ['assistSubstatGenerator', 'Generator', 'substatEfficiencyLevel'],
    ['assistBonusArmor', 'Armor', 'mainEffectEfficiencyLevel'],
  ]) {
    const slot = read.assistSlot(category);
    put('levels.' + key, slot ? wholeLevel(own(slot, field)) : 0, 'save', slot ? 'assist ' + category + ' slot' : 'assist ' + category + ' slot locked');
  }

  // 2. Stat sources.
  const statSources = (prefix, [workshopStat, relic, node, category, label]) => {
    const level = read.workshopLevel(workshopStat);
    if (level === undefined) put(prefix + '.workshopValue', 0, 'default', 'not in workshop');
    else put(prefix + '.workshopValue', round(sdk.workshopStatValue(workshopStat, level).value, 1e6), 'save', 'workshop L' + level);
    if (!relic) put(prefix + '.relicPct', 0, 'default', 'no relic');
    else if (!read.relics) put(prefix + '.relicPct', 0, 'default', 'no relic list in this save');
    else put(prefix + '.relicPct', round(read.relics.get(relic) || 0), 'save', 'unlocked relics');
    if (!node) put(prefix + '.vaultPct', 0, 'save', 'no vault node');
    else if (!read.hasVault) put(prefix + '.vaultPct', 0, 'default', 'no vault in this save');
    else {
      const vaultLevel = read.vaultLevel('power', 'Defense', node);
      if (vaultLevel <= 0) put(prefix + '.vaultPct', 0, 'save', 'vault ' + node + ' not bought');
      else {
        put(prefix + '.vaultPct', 0, 'default', 'vault ' + node + ' L' + vaultLevel + ': enter its bonus');
        result.vault.push({ path: prefix + '.vaultPct', name: node, level: vaultLevel });
      }
    }
    if (category) {
      const moduleCategory = category === 'Defense' ? 'Armor' : category;
      for (const role of ['primary', 'assist']) {
        const module = read.filled(role, moduleCategory);
        put(prefix + '.' + role + 'Substat', substatTotal(sdk, module, label), 'save', (module ? '' : 'no ') + role + ' ' + moduleCategory);
      }
    }
  };
  result.vault = [];
  for (const key of Object.keys(HEALTH_STATS)) statSources('config.' + key, HEALTH_STATS[key]);
  statSources('regen.healthRegen', REGEN_STAT);
  put('regen.healthRegen.enhancementLevel', wholeLevel(own(read.workshop.enhancementLevels, 'WSP_HEALTH_REGEN')), 'save', 'active workshop');

  // 3. Cards.
  const percentCard = (slug) => slug === 'def';
  const cardEntry = (slug) => {
    const card = read.card(slug);
    const had = cardHad(card);
    return { card, had, value: cardValue(read.template(slug), card, percentCard(slug)), mastery: Boolean(card && card.masteryUnlocked === true) };
  };
  for (const [key, slug] of [['health', 'hp'], ['defenseAbsolute', 'fort'], ['defensePercent', 'def']]) {
    const entry = cardEntry(slug);
    put('config.cards.' + key, { has: entry.had, value: entry.value, hasMastery: entry.had && entry.mastery, masteryEquipped: entry.mastery }, 'save', cardNote(entry.card));
  }
  const regenCard = cardEntry('regen');
  put('regen.card', { has: regenCard.had, value: regenCard.value, hasMastery: regenCard.had && regenCard.mastery }, 'save', cardNote(regenCard.card));
  const secondWind = cardEntry('sw');
  put('regen.hasSecondWindMastery', secondWind.had && secondWind.mastery, 'save', cardNote(secondWind.card));

  // 4. Modules: the planner recomputes the Armor bonus from rarity and level; 1 is only its fallback.
  const armorConfig = { primaryBonus: 1, hasAssist: Boolean(armor.assist), assistBonus: 1 };
  if (armor.primary && armor.primary.rarityLabel) armorConfig.primaryRarity = armor.primary.rarityLabel;
  if (armor.assist && armor.assist.rarityLabel) armorConfig.assistRarity = armor.assist.rarityLabel;
  put('config.armor', armorConfig, 'save', slotNote(armor.primary, 'primary', 'Armor'));
  const fortitude = listAt(sdk, 'UNIQUE_MODULE_TEMPLATES').find((template) => template.name === 'Sharp Fortitude');
  const fortitudeEffect = (slot) => {
    if (!slot || slot.mappedName !== 'Sharp Fortitude' || !fortitude) return 0;
    const bonus = listAt(fortitude, 'rarityBonuses').find((entry) => entry.rarity === baseRarity(slot.rarityLabel));
    return bonus && finite(bonus.value) ? bonus.value : 0;
  };
  const wallBought = (read.workshopLevel('Wall Health') || 0) > 0;
  const wall = { has: wallBought, primaryEffect: fortitudeEffect(armor.primary), assistEffect: fortitudeEffect(armor.assist) };
  const wallEffect = wall.primaryEffect || wall.assistEffect;
  put('config.wall', wall, 'save', wallBought ? 'wall bought' + (wallEffect ? ', Sharp Fortitude ×' + wallEffect : '') : 'no wall yet');
  const recoveryLevels = (read.workshopLevel('Max Recovery') || 0) + (read.workshopLevel('Package Chance') || 0);
  put('config.recovery', { has: recoveryLevels > 0 }, 'save', 'workshop');

  // 5. Perks.
  const unlockPerks = read.labLevel('Unlock Perks');
  if (unlockPerks !== undefined) put('config.perks.apply', unlockPerks >= 1, 'save', 'lab level');
  putPerks(sdk, root, put, 'config.perks.', HEALTH_PERKS);
  putPerks(sdk, root, put, 'regen.perks.', { healthRegen: HEALTH_PERKS.healthRegen, regenTradeOff: HEALTH_PERKS.regenTradeOff });

  // 6. Ultimate weapons: Chrono Field counts with its reduction lab, read by its table name.
  const chronoLab = read.labLevel(HEALTH_LABS.chronoFieldReduction) || 0;
  put('config.chronoField', { unlocked: read.owned('Chrono Field') && chronoLab >= 1 }, 'save', read.owned('Chrono Field') ? 'Chrono Field, reduction lab L' + chronoLab : 'no Chrono Field');
  put('config.deathWave', { hasHealth: read.owned('Death Wave') }, 'save', read.owned('Death Wave') ? 'Death Wave' : 'no Death Wave');
  put('config.chainThunder', { has: read.owned('Chain Lightning'), damageShare: 0 }, 'default', 'enter the share of damage taken that Chain Lightning blocks');
  put('config.enemiesAttackingTogether', 1, 'default', 'reference default');
  const defense = dissonance(root, 'defense');
  put('config.dissonance', defense.tierPersonalBest, 'save', defense.note);

  // 7. Exclusions: weapon labs, campaign unlocks, then the rules that need a module, a wall or a mastery.
  const reasons = {};
  for (const key of Object.keys(labKeys)) {
    if (result.levels[key] > 0) continue;
    const weapon = own(HEALTH_LAB_WEAPONS, key);
    if (weapon && !read.owned(weapon)) reasons[key] = 'needs ' + weapon;
    else {
      const unlock = read.unlockReason(labKeys[key]);
      if (unlock) reasons[key] = unlock;
    }
  }
  const setReason = (keys, reason) => {
    for (const key of keys) if (!hasOwn(reasons, key)) reasons[key] = reason;
  };
  if (!((read.labLevel('Workshop Enhancements') || 0) >= 1)) for (const key of Object.keys(HEALTH_ENHANCEMENTS)) reasons[key] = 'needs the Workshop Enhancements lab';
  if (!armor.assist) setReason(['assistSubstatArmor', 'assistBonusArmor', 'assistSubstatArmorLab', 'assistBonusArmorLab'], 'no assist Armor module');
  if (!assistGenerator) setReason(['assistSubstatGenerator', 'assistSubstatGeneratorLab'], 'no assist Generator module');
  if (!wallBought) setReason(['wallHealth', 'wallFortification', 'wallRegen'], 'no wall yet');
  const masteryOf = (slug) => Boolean(read.card(slug) && read.card(slug).masteryUnlocked === true);
  if (!masteryOf('hp')) setReason(['healthMastery'], 'Health card mastery locked');
  if (!masteryOf('def')) setReason(['extraDefenseMastery'], 'Extra Defense card mastery locked');
  if (!masteryOf('regen')) setReason(['healthRegenMastery'], 'Health Regen card mastery locked');
  if (!result.regen.hasSecondWindMastery) setReason(['secondWindMastery'], 'Second Wind card mastery locked');

  econOptions(put, read.econ, ['labModifiers', 'moduleDiscountPercent', 'enhancementDiscounts', 'enhancementLevels']);
  put('options.excludeKeys', Object.keys(reasons), 'save', 'labs not open yet');
  result.excludeReasons = reasons;
  result.reasonsByName = {};
  for (const key of Object.keys(reasons)) {
    const name = own(labKeys, key);
    if (name && !hasOwn(result.reasonsByName, name)) result.reasonsByName[name] = reasons[key];
  }

  applyOverrides(result, overrides);
  delete result.put;
  return result;
};
