// The eDamage inputs (`buildDamage`) and their tables.

import { isObject, hasOwn, own, listAt, finite, frozenTable, foldName, baseRarity, round, weaponValue, dissonance, applyOverrides } from './helpers.js';
import { rowsTable, clone, frame, substatTotal, cardValue } from './econ.js';
import { pathReadings, econOptions, putPerks, cardNote, cardHad, slotNote, wholeLevel } from './defense.js';

export const DAMAGE_LABS = frozenTable({
  damage: 'Damage',
  damageMastery: 'Damage Mastery',
  standardPerksBonus: 'Standard Perks Bonus',
  improveTradeOffPerks: 'Improve Trade-off Perks',
  shockMultiplier: 'Shock Multiplier',
  demonModeMastery: 'Demon Mode Mastery',
  startingCash: 'Starting Cash',
  criticalChanceMastery: 'Critical Chance Mastery',
  criticalFactor: 'Critical Factor',
  superCritChance: 'Super Crit Chance',
  superCritMulti: 'Super Crit Mult',
  attackSpeed: 'Attack Speed',
  attackSpeedMastery: 'Attack Speed Mastery',
  range: 'Range',
  damagePerMeter: 'Damage / Meter',
  rangeMastery: 'Range Mastery',
  superTowerBonus: 'Super Tower Bonus',
  superTowerMastery: 'Super Tower Mastery',
  maxRendArmorMultiplier: 'Max Rend Armor Multiplier',
  spotlightMissiles: 'Spotlight Missiles',
  swampRend: 'Swamp Rend - Basic Enemies',
  deathWaveDamageAmplifier: 'Death Wave Damage Amplifier',
  missileAmplifier: 'Missile Amplifier',
  innerLandMineChronoJump: 'Inner Land Mine - Chrono Jump',
  ultimateCritMastery: 'Ultimate Crit Mastery',
  assistBonusCannon: 'Assist Module Bonus - Cannon',
  assistSubstatCannon: 'Assist Module Substats - Cannon',
  assistSubstatArmor: 'Assist Module Substats - Armor',
  assistBonusCore: 'Assist Module Bonus - Core',
  assistSubstatCore: 'Assist Module Substats - Core',
  primaryModuleBonusCannon: 'Primary Module Bonus - Cannon',
  primaryModuleBonusCore: 'Primary Module Bonus - Core',
  dissonantEchoAttack: 'Dissonant Echo - Attack',
  dissonantEchoUltimateWeapons: 'Dissonant Echo - Ultimate Weapons',
});
export const DAMAGE_LAB_WEAPONS = frozenTable({
  shockMultiplier: 'Chain Lightning',
  spotlightMissiles: 'Spotlight',
  swampRend: 'Poison Swamp',
  deathWaveDamageAmplifier: 'Death Wave',
  missileAmplifier: 'Smart Missiles',
  innerLandMineChronoJump: 'Inner Land Mines',
});
export const DAMAGE_MASTERY_CARDS = frozenTable({ damageMastery: 'dmg', demonModeMastery: 'dm', criticalChanceMastery: 'crit-chance', attackSpeedMastery: 'as', rangeMastery: 'range', superTowerMastery: 'st', ultimateCritMastery: 'uwc' });
// config stat → workshop stat, relic bonus type, enhancement code (null: none).
export const DAMAGE_STATS = rowsTable([
  ['Damage', 'Damage', 'Damage', 'WSP_DAMAGE'],
  ['Attack Speed', 'Attack Speed', 'Attack Speed', 'WSP_ATTACK_SPEED'],
  ['Critical Chance', 'Critical Chance', 'Crit Chance', null],
  ['Critical Factor', 'Critical Factor', 'Crit Factor', 'WSP_CRITICAL_FACTOR'],
  ['Range', 'Range', null, null],
  ['Damage / Meter', 'Damage / Meter', 'Damage / Meter', 'WSP_DAMAGE_PER_METER'],
  ['Multishot Chance', 'Multishot Chance', null, null],
  ['Multishot Targets', 'Multishot Targets', null, null],
  ['Rapid Fire Chance', 'Rapid Fire Chance', null, null],
  ['Rapid Fire Duration', 'Rapid Fire Duration', null, null],
  ['Bounce Shot Chance', 'Bounce Shot Chance', null, null],
  ['Bounce Shot Targets', 'Bounce Shot Targets', null, null],
  ['Super Critical Chance', 'Super Crit Chance', 'Super Critical Chance', null],
  ['Super Critical Mult', 'Super Crit Mult', 'Super Crit Mult', 'WSP_SUPER_CRIT_MULTI'],
  ['Max Rend Armor Multiplier', 'Rend Armor Mult', 'Rend Armor Mult', 'WSP_REND_ARMOR'],
]);
export const DAMAGE_KEYS = frozenTable({
  damage: 'Damage',
  criticalChance: 'Critical Chance',
  criticalFactor: 'Crit Factor',
  superCritChance: 'Super Crit Chance',
  superCritMult: 'Super Crit Mult',
  attackSpeed: 'Attack Speed',
  multishotChance: 'Multishot Chance',
  damagePerMeter: 'Damage / Meter',
  rapidFireChance: 'Rapid Fire Chance',
  bounceShotChance: 'Bounce Shot Chance',
});
export const DAMAGE_ENHANCEMENTS = frozenTable({
  enhancementDamage: 'WSP_DAMAGE',
  enhancementCriticalFactor: 'WSP_CRITICAL_FACTOR',
  enhancementSuperCritMult: 'WSP_SUPER_CRIT_MULTI',
  enhancementCashBonus: 'WSP_CASH_BONUS',
  enhancementAttackSpeed: 'WSP_ATTACK_SPEED',
  enhancementDamagePerMeter: 'WSP_DAMAGE_PER_METER',
  enhancementRendArmor: 'WSP_REND_ARMOR',
});
// config substat → module category and the game's label.
export const DAMAGE_SUBSTATS = rowsTable(
  ['Attack Speed', 'Critical Chance', 'Critical Factor', 'Attack Range', 'Damage / Meter', 'Super Crit Chance', 'Super Crit Multi', 'Max Rend Armor Multi']
    .map((name) => [name, 'Cannon', name])
    .concat([
      ['MultiShot Chance', 'Cannon', 'Multishot Chance'],
      ['Multishot Targets', 'Cannon', 'Multishot Targets'],
      ['Rapid Fire Chance', 'Cannon', 'Rapid Fire Chance'],
      ['Rapid Fire Duration', 'Cannon', 'Rapid Fire Duration'],
      ['Bounce Shot Chance', 'Cannon', 'Bounce Shot Chance'],
      ['Bounce Shot Targets', 'Cannon', 'Bounce Shot Targets'],
      ['Shockwave Frequency', 'Armor', 'Shockwave Frequency'],
      ['Land Mine Chance', 'Armor', 'Land Mine Chance'],
    ])
);
export const MODULE_CATEGORY = frozenTable({ cannon: 'Cannon', core: 'Core', armor: 'Armor', generator: 'Generator' });
export const SUBSTAT_TABLE = frozenTable({ Cannon: 'Cannon', Core: 'Core', Armor: 'Defense', Generator: 'Generator' });
export const DAMAGE_UNIQUES = Object.freeze(['Astral Deliverance', 'Being Annihilator', 'Amplifying Strike', 'Dimension Core', 'Galaxy Compressor', 'Project Funding', 'Anti-Cube Portal', 'Space Displacer', 'Tactical Barrage']);
export const PERCENT_UNIQUES = Object.freeze(['Astral Deliverance', 'Being Annihilator', 'Project Funding', 'Space Displacer']);
export const DAMAGE_CARDS = frozenTable({ Damage: 'dmg', Berserker: 'zerk', 'Attack Speed': 'as', 'Critical Chance': 'crit-chance', Range: 'range', 'Enemy Balance': 'eb', 'Super Tower': 'st', 'Ultimate Crit': 'uwc', 'Area of Effect': 'aoe' });
export const DAMAGE_MASTERY_CARD_ROWS = frozenTable({
  'Damage Mastery': 'dmg',
  'Attack Speed Mastery': 'as',
  'Critical Chance Mastery': 'crit-chance',
  'Range Mastery': 'range',
  'Super Tower Mastery': 'st',
  'Ultimate Crit Mastery': 'uwc',
  'Demon Mode Mastery': 'dm',
});
export const PERCENT_DAMAGE_CARDS = Object.freeze(['crit-chance', 'uwc', 'aoe']);
export const DAMAGE_PERKS = frozenTable({
  Damage: 1,
  'Bounce Shot': 4,
  'Boss Health Trade-off': 40,
  'Enemy Damage Trade-off': 43,
  'Death Wave Quantity': 22,
  'Spotlight Damage Bonus': 28,
  'More Smart Missiles': 20,
  'Chain Lightning Damage': 25,
  'Extra Inner Mines': 23,
});
// weapon → config key, then the stone level keys of its first three stats in screen order and its + stat.
export const DAMAGE_WEAPONS = rowsTable([
  ['Death Wave', 'deathWave', 'deathWaveDamage', 'deathWaveQuantity', 'deathWaveCooldown', null],
  ['Chain Lightning', 'chainLightning', 'chainLightningDamage', 'chainLightningQuantity', 'chainLightningChance', null],
  ['Smart Missiles', 'smartMissiles', 'smartMissileDamage', 'smartMissileQuantity', 'smartMissileCooldown', 'smartMissileCoverFire'],
  ['Spotlight', 'spotlight', 'spotlightDamage', 'spotlightAngle', 'spotlightQuantity', 'spotlightLightRange'],
  ['Poison Swamp', 'poisonSwamp', 'poisonSwampDamage', 'poisonSwampDuration', 'poisonSwampCooldown', 'poisonSwampDeathCreep'],
  ['Chrono Field', 'chronoField', null, 'chronoFieldSlow', null, 'chronoFieldChronoLoop'],
  ['Inner Land Mines', 'innerLandMines', 'innerLandMineDamage', 'innerLandMineQuantity', 'innerLandMineCooldown', 'innerLandMineChargedMines'],
]);
export const DAMAGE_DEFAULTS = frozenTable({ enemySpawnsPerSecond: 4.48, perkQuantityDamage: 5, perkQuantityBounceShot: 3, bounceShotPerkTargets: 2, heatUp: 1, areaOfEffect: 1 });

// A weapon stat's value: the kit's stone chart at the saved level (its last row past the chart), else the
// weapon screen's text.
function weaponStatValue(sdk, weapon, stat, index) {
  const chart = own(sdk.uwStoneChartData, weapon.toLowerCase().replace(/[^a-z0-9]+/g, '_'));
  const rows = chart ? listAt(listAt(chart, 'stats')[index], 'levels') : [];
  const level = wholeLevel(stat && stat.level);
  if (rows.length && level >= 1) {
    const row = rows.find((entry) => entry.level === level) || (level > rows[rows.length - 1].level ? rows[rows.length - 1] : null);
    const value = row ? weaponValue(String(row.value)) : null;
    if (value !== null) return value;
  }
  return stat ? weaponValue(stat.displayValue) : null;
}

export const buildDamage = (sdk, root, overrides = {}, econ = null) => {
  const read = pathReadings(sdk, root, econ);
  const zero = sdk.zeroEffectiveDamageConfig;
  const result = frame(clone(zero), clone(sdk.ZERO_EFFECTIVE_DAMAGE_LEVELS));
  const { put, config } = result;
  const enhancementsOn = (read.labLevel('Workshop Enhancements') || 0) >= 1;
  const enhancementLevel = (code) => wholeLevel(own(read.workshop.enhancementLevels, code));
  const relicShare = (type) => (type && read.relics ? read.relics.get(type) || 0 : 0);

  // 1. Run settings.
  put('config.runType', 'Regular', 'default', 'a farming run');
  put('config.simulatedTier', String(Math.max(1, Math.floor(Number(own(root, 'currentTier')) || 0))), 'save', 'current tier');
  const gameSpeed = read.labLevel('Game Speed');
  if (gameSpeed === undefined) put('config.gameSpeed', zero.gameSpeed, 'default', 'no Game Speed lab');
  else put('config.gameSpeed', 1.5 + 0.5 * gameSpeed, 'save', 'Game Speed lab L' + gameSpeed + ', runs at the highest speed');
  put('config.framesPerSecond', 120, 'default', 'the game runs at 120 frames a second');
  put('config.lightSpeedShots', (read.labLevel('Light Speed Shots') || 0) >= 1, 'save', 'lab level');
  put('config.enemySpawnsPerSecond', DAMAGE_DEFAULTS.enemySpawnsPerSecond, 'default', 'reference estimate');
  put('config.cash', 1e8, 'default', 'the reference data’s 100M cash estimate for Project Funding');

  // 2. Workshop stats.
  for (const stat of Object.keys(DAMAGE_STATS)) {
    const [workshopStat, relic, code] = DAMAGE_STATS[stat];
    const level = read.workshopLevel(workshopStat);
    const enhancement = code ? enhancementLevel(code) : 0;
    const entry = {
      workshopLevel: level === undefined ? 0 : level,
      workshopValue: level === undefined ? 0 : round(sdk.workshopStatValue(workshopStat, level).value, 1e9),
      enhancementLevel: enhancement,
      enhancementMultiplier: enhancementsOn ? 1 + 0.01 * enhancement : 1,
      relicPct: round(relicShare(relic)),
      vaultPct: 0,
    };
    if (level === undefined) put('config.stats.' + stat, entry, 'default', 'not in workshop');
    else put('config.stats.' + stat, entry, 'save', 'workshop L' + level + (enhancement ? ', +' + enhancement : ''));
  }
  const statOf = (name) => config.stats[name];

  // 3. Bases (the vault's Damage node is left out, as every vault bonus here).
  put('config.towerDamageBase', round(statOf('Damage').workshopValue * (1 + statOf('Damage').relicPct), 1e6), 'save', 'workshop Damage and relics');
  if (read.workshopLevel('Critical Factor') !== undefined) put('config.criticalFactorBase', statOf('Critical Factor').workshopValue, 'save', 'workshop');
  else put('config.criticalFactorBase', zero.criticalFactorBase, 'default', 'not in workshop');
  put('config.superCritChanceBase', round(statOf('Super Critical Chance').workshopValue + statOf('Super Critical Chance').relicPct, 1e6), 'save', 'workshop and relics');
  if (read.workshopLevel('Super Crit Mult') !== undefined) put('config.superCritMultiBase', statOf('Super Critical Mult').workshopValue, 'save', 'workshop');
  else put('config.superCritMultiBase', zero.superCritMultiBase, 'default', 'not in workshop');
  put('config.cashBonusEnhancementLevel', enhancementLevel('WSP_CASH_BONUS'), 'save', 'active workshop');
  if ((read.workshopLevel('Land Mine Chance') || 0) > 0) put('config.landMineChance', 0, 'default', 'Space Displacer only');
  else put('config.landMineChance', 0, 'save', 'no land mines');
  put('config.hasRendArmour', (read.workshopLevel('Rend Armor Chance') || 0) > 0, 'save', 'workshop');
  put(
    'config.shockwave',
    {
      sizeWorkshopLevel: read.workshopLevel('Shockwave Size') || 0,
      sizeLabLevel: read.labLevel('Shockwave Size') || 0,
      frequencyWorkshopLevel: read.workshopLevel('Shockwave Frequency') || 0,
      frequencyVault: 0,
    },
    'save',
    'workshop and lab'
  );

  // 4. Modules, substats and uniques.
  for (const key of Object.keys(MODULE_CATEGORY)) {
    const category = MODULE_CATEGORY[key];
    const primary = read.filled('primary', category);
    const assist = read.filled('assist', category);
    const entry = { primaryBonus: 1, hasAssist: Boolean(assist), assistBonus: 1, bonusStoneLevel: 0, substatStoneLevel: 0 };
    if (primary && primary.rarityLabel) entry.primaryRarity = primary.rarityLabel;
    if (assist && assist.rarityLabel) entry.assistRarity = assist.rarityLabel;
    put('config.modules.' + key, entry, 'save', slotNote(primary, 'primary', category));
  }
  for (const category of ['Cannon', 'Core']) {
    for (const role of ['primary', 'assist']) {
      const slot = read.filled(role, category);
      put('levels.coin.' + role + 'Module' + category, slot ? wholeLevel(slot.level) : 0, 'save', slotNote(slot, role, category));
    }
  }
  const substatEntry = (category, label) => {
    const primary = read.filled('primary', category);
    const assist = read.filled('assist', category);
    return { primary: substatTotal(sdk, primary, label), assist: substatTotal(sdk, assist, label) };
  };
  for (const name of Object.keys(DAMAGE_SUBSTATS)) {
    const [category, label] = DAMAGE_SUBSTATS[name];
    put('config.substats.' + name, substatEntry(category, label), 'save', category + ' modules');
  }
  const zeroSubstats = own(zero, 'substats');
  const otherNames = listAt(zeroSubstats, 'names').concat(Object.keys(isObject(zeroSubstats) ? zeroSubstats : {}).filter((key) => key !== 'names'));
  for (const name of otherNames) if (!hasOwn(DAMAGE_SUBSTATS, name)) put('config.substats.' + name, substatEntry('Core', name), 'save', 'Core modules');
  const uniqueTemplates = new Map(listAt(sdk, 'UNIQUE_MODULE_TEMPLATES').map((template) => [template.name, template]));
  for (const key of Object.keys(MODULE_CATEGORY)) {
    const slot = read.filled('primary', MODULE_CATEGORY[key]);
    if (!slot || !DAMAGE_UNIQUES.includes(slot.mappedName)) continue;
    const bonus = listAt(uniqueTemplates.get(slot.mappedName), 'rarityBonuses').find((entry) => entry.rarity === baseRarity(slot.rarityLabel));
    if (!bonus || !finite(bonus.value)) continue;
    const value = PERCENT_UNIQUES.includes(slot.mappedName) ? round(bonus.value / 100) : bonus.value;
    put('config.uniques.' + slot.mappedName, { primary: value, assist: 0 }, 'save', 'primary ' + slot.mappedName);
  }

  // 5. Cards.
  const cardLevel = (slug, card) => {
    if (!card || !card.unlocked) return 0;
    const template = read.template(slug);
    const count = template ? listAt(template, 'levelValues').length : 7;
    return Math.min(wholeLevel(card.level), count);
  };
  put('config.cardsEquipped', Object.keys(DAMAGE_CARDS).some((name) => cardHad(read.card(DAMAGE_CARDS[name]))), 'save', 'card preset');
  for (const name of Object.keys(DAMAGE_CARDS)) {
    const slug = DAMAGE_CARDS[name];
    const card = read.card(slug);
    const entry = { active: cardHad(card), level: cardLevel(slug, card), value: cardValue(read.template(slug), card, PERCENT_DAMAGE_CARDS.includes(slug)) };
    put('config.cards.' + name, entry, 'save', cardNote(card));
  }
  for (const name of Object.keys(DAMAGE_MASTERY_CARD_ROWS)) {
    const card = read.card(DAMAGE_MASTERY_CARD_ROWS[name]);
    const entry = Object.assign({}, clone(own(zero.cards, name)) || {}, { active: cardHad(card) && card.masteryUnlocked === true, level: 0 });
    put('config.cards.' + name, entry, 'save', cardNote(card));
  }

  // 6. Perks.
  const unlockPerks = read.labLevel('Unlock Perks');
  if (unlockPerks !== undefined) put('config.perksEquipped', unlockPerks >= 1, 'save', 'lab level');
  putPerks(sdk, root, put, 'config.perks.', DAMAGE_PERKS);
  put('config.perkQuantity', { damage: DAMAGE_DEFAULTS.perkQuantityDamage, bounceShot: DAMAGE_DEFAULTS.perkQuantityBounceShot }, 'default', 'every level of the two stacking perks');
  put('config.bounceShotPerkTargets', DAMAGE_DEFAULTS.bounceShotPerkTargets, 'default', 'Bounce Shot +2');

  // 7. Ultimate weapons.
  let plusOwned = 0;
  for (const weapon of Object.keys(DAMAGE_WEAPONS)) {
    const [configKey, ...statKeys] = DAMAGE_WEAPONS[weapon];
    const row = read.weapon(weapon);
    const zeroEntry = own(zero.ultimateWeapons, configKey) || {};
    const stats = row ? listAt(row, 'stats') : [];
    const values = [0, 1, 2].map((i) => {
      const value = row && statKeys[i] ? weaponStatValue(sdk, weapon, stats[i], i) : null;
      return value === null ? own(zeroEntry, ['damage', 'quantity', 'cooldown'][i]) : value;
    });
    const plusStat = stats[3];
    const plusOpen = Boolean(row && row.unlocked && row.advancedUnlocked && statKeys[3] && plusStat && plusStat.isPlus && !plusStat.advancedLocked);
    if (plusOpen) plusOwned += 1;
    const entry = {
      unlocked: Boolean(row && row.unlocked),
      damage: values[0] === undefined ? 0 : values[0],
      quantity: values[1] === undefined ? 0 : values[1],
      cooldown: values[2] === undefined ? 0 : values[2],
      plus: plusOpen ? weaponStatValue(sdk, weapon, plusStat, 3) : null,
      vaultPct: 0,
    };
    if (!row) put('config.ultimateWeapons.' + configKey, entry, 'default', 'not in save');
    else put('config.ultimateWeapons.' + configKey, entry, 'save', row.unlocked ? 'weapon screen' : 'not unlocked');
    statKeys.slice(0, 3).forEach((key, i) => {
      if (key) put('levels.stone.' + key, row ? wholeLevel(stats[i] && stats[i].level) : 0, 'save', 'weapon screen');
    });
    if (statKeys[3]) put('levels.stone.' + statKeys[3], plusOpen ? wholeLevel(plusStat.level) : -1, 'save', plusOpen ? 'weapon screen' : 'no + stat');
  }
  const spotlight = config.ultimateWeapons.spotlight;
  put('config.spotlightQuantity', read.weapon('Spotlight') && finite(spotlight.cooldown) ? spotlight.cooldown : 1, 'save', 'Spotlight quantity');
  put('config.chronoFieldEnabled', read.owned('Chrono Field'), 'save', 'weapon screen');
  put('config.shockMultiplierUnlocked', read.owned('Chain Lightning') && (read.labLevel('Chain Lightning Shock') || 0) >= 1, 'save', 'weapon and lab');
  put('config.ultimateWeaponDamageRelicPct', round(relicShare('Ultimate Damage')), 'save', 'unlocked relics');
  put('config.ultimateWeaponDamageVaultPct', 0, 'default', 'vault UW damage not read');
  put('config.ultimateWeaponAdditionalDamage', round(1 + relicShare('Ultimate Damage')), 'save', 'unlocked relics');
  for (const key of ['smartMissiles', 'poisonSwamp', 'innerLandMines']) {
    put('config.heatUpHits.' + key, DAMAGE_DEFAULTS.heatUp, 'default', 'reference default');
    put('config.areaOfEffect.' + key, DAMAGE_DEFAULTS.areaOfEffect, 'default', 'reference default');
  }

  // 8. Amplify Bot.
  const bots = listAt(sdk.readBotsFromSaveRoot(root), 'bots');
  const amplify = bots.find((bot) => bot && foldName(bot.label || bot.name || '') === 'amplifybot');
  const amplifyData = listAt(sdk, 'BOT_UPGRADES_DATA').find((entry) => foldName(entry.label || entry.name) === 'amplifybot');
  const zeroBot = clone(zero.amplifyBot);
  if (amplify && amplify.unlocked && amplify.active && amplifyData) {
    const statLevel = (name) => wholeLevel(listAt(amplify, 'statLevels')[amplifyData.statOrder.indexOf(name)]);
    const stat = (name) => {
      const numbers = own(amplifyData.stats, name);
      return numbers ? numbers.base + numbers.perLevel * statLevel(name) : 0;
    };
    const entry = Object.assign(zeroBot, {
      unlocked: true,
      durationSeconds: round(stat('Duration') + 0.5 * (read.labLevel('Amplify Bot - Duration') || 0)),
      cooldownSeconds: Math.max(1, round(stat('Cooldown') - (read.labLevel('Amplify Bot - Cooldown') || 0))),
      bonus: round(stat('Bonus')),
      rangeMetres: round(stat('Range')),
      echoingShotLevel: amplify.plusUnlocked ? wholeLevel(amplify.plusLevel) : -1,
      allBotsOwned: bots.length >= 4 && bots.every((bot) => bot && bot.unlocked),
    });
    put('config.amplifyBot', entry, 'save', 'Amplify Bot ' + amplifyData.statOrder.map(statLevel).join('/'));
  } else {
    put('config.amplifyBot', zeroBot, 'save', amplify && amplify.unlocked ? 'Amplify Bot off in the bot preset' : 'no Amplify Bot');
  }

  // 9. Dissonance: the attack track, with the ultimate weapons' own.
  const attack = dissonance(root, 'attack');
  const uw = dissonance(root, 'uw');
  put('config.dissonance', { attack: attack.tierPersonalBest, ultimateWeapon: uw.tierPersonalBest }, 'save', attack.note);

  // 10. Levels.
  for (const key of Object.keys(DAMAGE_LABS)) {
    const level = read.labLevel(DAMAGE_LABS[key]);
    put('levels.lab.' + key, level === undefined ? 0 : level, level === undefined ? 'default' : 'save', level === undefined ? 'lab not in save' : 'lab');
  }
  for (const key of Object.keys(DAMAGE_ENHANCEMENTS)) put('levels.coin.' + key, enhancementLevel(DAMAGE_ENHANCEMENTS[key]), 'save', 'active workshop');
  for (const key of Object.keys(DAMAGE_KEYS)) put('levels.keys.' + key, read.vaultLevel('power', 'Attack', DAMAGE_KEYS[key]), 'save', read.hasVault ? 'vault' : 'no vault in this save');
  put('levels.keys.ultimateWeaponDamage', read.vaultLevel('power', 'Ultimate Weapons', 'Ultimate Damage'), 'save', read.hasVault ? 'vault' : 'no vault in this save');
  for (const [key, category, field] of [
    ['assistBonusCannonStone', 'Cannon', 'mainEffectEfficiencyLevel'],
    ['assistSubstatCannonStone', 'Cannon', 'substatEfficiencyLevel'],
    ['assistSubstatArmorStone', 'Armor', 'substatEfficiencyLevel'],
    ['assistBonusCoreStone', 'Core', 'mainEffectEfficiencyLevel'],
    ['assistSubstatCoreStone', 'Core', 'substatEfficiencyLevel'],
  ]) {
    const slot = read.assistSlot(category);
    put('levels.stone.' + key, slot ? wholeLevel(own(slot, field)) : 0, 'save', slot ? 'assist ' + category + ' slot' : 'assist ' + category + ' slot locked');
  }

  // 11. Planner switches.
  put('options.workshopEnhancementsUnlocked', enhancementsOn, 'save', 'lab level');
  put('options.allUltimateWeaponsOwned', read.weapons.length >= 9 && read.weapons.every((row) => row && row.unlocked), 'save', 'weapon screen');
  put('options.uwPlusOwnedCount', plusOwned, 'save', 'weapon screen');
  const perHour = Number(sdk.computeCoinsPerHourFromSaveRoot(root));
  if (perHour > 0) put('options.coinsPerHour', perHour, 'save', 'recent runs');
  econOptions(put, read.econ, ['labModifiers', 'moduleDiscountPercent', 'enhancementDiscounts']);

  // 12. Exclusions.
  const reasons = {};
  const setReason = (id, reason) => {
    if (!hasOwn(reasons, id)) reasons[id] = reason;
  };
  const masteryLocked = (key) => {
    const card = read.card(DAMAGE_MASTERY_CARDS[key]);
    return !(card && card.masteryUnlocked === true);
  };
  for (const key of Object.keys(DAMAGE_LABS)) {
    if (result.levels.lab[key] > 0) continue;
    const weapon = own(DAMAGE_LAB_WEAPONS, key);
    if (weapon && !read.owned(weapon)) reasons['lab.' + key] = 'needs ' + weapon;
    else if (hasOwn(DAMAGE_MASTERY_CARDS, key) && masteryLocked(key)) reasons['lab.' + key] = 'card mastery locked';
    else {
      const unlock = read.unlockReason(DAMAGE_LABS[key]);
      if (unlock) reasons['lab.' + key] = unlock;
    }
  }
  for (const key of Object.keys(DAMAGE_MASTERY_CARDS)) {
    if (masteryLocked(key)) reasons['coin.' + key] = 'card mastery locked';
    else if (hasOwn(reasons, 'lab.' + key)) reasons['coin.' + key] = reasons['lab.' + key];
  }
  for (const key of ['dissonantEchoAttack', 'dissonantEchoUltimateWeapons']) if (hasOwn(reasons, 'lab.' + key)) reasons['coin.' + key] = reasons['lab.' + key];
  for (const weapon of Object.keys(DAMAGE_WEAPONS)) {
    if (read.owned(weapon)) continue;
    for (const key of DAMAGE_WEAPONS[weapon].slice(1)) if (key) reasons['stone.' + key] = 'needs ' + weapon;
  }
  const assistKeys = { Cannon: ['assistBonusCannon', 'assistSubstatCannon'], Armor: ['assistSubstatArmor'], Core: ['assistBonusCore', 'assistSubstatCore'] };
  for (const category of Object.keys(assistKeys)) {
    if (read.filled('assist', category)) continue;
    const reason = 'no assist ' + category + ' module';
    for (const key of assistKeys[category]) for (const id of ['lab.' + key, 'coin.' + key, 'stone.' + key + 'Stone']) setReason(id, reason);
    setReason('coin.assistModule' + category, reason);
  }
  for (const category of ['Cannon', 'Core']) if (!read.filled('primary', category)) setReason('coin.primaryModule' + category, 'no ' + category + ' module');
  result.excludeReasons = reasons;
  put('options.excludeIds', Object.keys(reasons), 'save', 'not open yet');
  put('options.excludeReasons', Object.assign({}, reasons), 'save', 'not open yet');

  // 13. Overrides; then the vault nodes the keys path prices (their bonus per level is not read).
  applyOverrides(result, overrides);
  result.vault = Object.keys(DAMAGE_KEYS)
    .map((key) => ({ name: DAMAGE_KEYS[key], level: result.levels.keys[key] }))
    .concat([{ name: 'Ultimate Damage', level: result.levels.keys.ultimateWeaponDamage }])
    .filter((node) => finite(node.level) && node.level > 0);
  delete result.put;
  return result;
};
