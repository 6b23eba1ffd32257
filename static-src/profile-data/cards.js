// Cards, their presets and masteries.

import { isPlainRecord, num, isNumber, arr, obj, sum, text, presetName, RARITY_ORDER, titleCase, max, min } from './format.js';
import { exportYear, slugOf, normalisedName, flatPresetMatrix } from './readers.js';

export function buildCards(ctx) {
  const sdk = ctx.sdk;
  const json = ctx.json;
  const reading = obj(sdk.readCardsFromSaveRoot(ctx.root));
  const templates = arr(sdk.CARD_TEMPLATES).filter(isPlainRecord);
  const maxStars = arr(sdk.CARD_LEVELS).length || 7;
  const maxMastery = arr(sdk.CARD_MASTERY_LEVELS).length || 9;
  const requirements = arr(sdk.CARD_SAVE_LEVEL_COPY_REQUIREMENTS);
  const templateByName = new Map();
  for (const template of templates) {
    const key = normalisedName(template.name);
    if (!templateByName.has(key)) templateByName.set(key, template);
  }
  const masteryLabs = new Map();
  for (const research of arr(obj(ctx.labsRead).researches)) {
    if (isPlainRecord(research) && typeof research.slug === 'string' && research.slug.endsWith('_mastery')) {
      masteryLabs.set(research.slug, research);
    }
  }
  const masteryLabOf = (slug) => {
    if (masteryLabs.has(slug + '_mastery')) return masteryLabs.get(slug + '_mastery');
    let best = null;
    for (const [labSlug, research] of masteryLabs) {
      const stem = labSlug.slice(0, -'_mastery'.length);
      if (slug.startsWith(stem + '_') && (!best || labSlug.length > best.slug.length)) best = research;
    }
    return best;
  };

  const presetCount = arr(json.PresetName).length || 5;
  const slotMatrix = flatPresetMatrix(json.SlotPresetCardInt, json.SlotPresetCardAssignedBool, presetCount);
  const startMatrix = flatPresetMatrix(json.BattleStartSlotCardInt, json.BattleStartSlotCardAssignedBool, presetCount);
  const slotsUnlocked = num(json.SlotsUnlocked);
  const currentPreset = num(json.CurrentPreset);
  const presets = slotMatrix.map((row, index) => {
    let lastFilled = -1;
    row.forEach((value, s) => {
      if (value !== null) lastFilled = s;
    });
    return {
      index,
      name: presetName(json.PresetName, index),
      current: index === currentPreset,
      slots: row.slice(0, max(slotsUnlocked, lastFilled + 1)),
      battleStart: arr(startMatrix[index]).filter((value) => value !== null),
    };
  });

  const cards = [];
  for (const entry of arr(reading.cards)) {
    if (!isPlainRecord(entry)) continue;
    const named = typeof entry.name === 'string' && entry.name !== '';
    if (!named && !entry.unlocked && !num(entry.count) && !entry.active) continue;
    const template = named ? templateByName.get(normalisedName(entry.name)) : undefined;
    if (entry.unlocked && !template) ctx.unknown('Card', entry.index, 'unlocked in the save');
    const level = num(entry.level);
    const atMax = level >= maxStars;
    const name = template ? template.name : named ? entry.name : 'Card #' + entry.index;
    const lab = masteryLabOf(slugOf(name));
    const masteryLevel = lab ? num(lab.level) : 0;
    const levelValues = template ? arr(template.levelValues) : [];
    const masteryValues = template ? arr(template.masteryValues) : [];
    cards.push({
      index: entry.index,
      name,
      rarity: template && template.rarity ? titleCase(template.rarity) : 'Common',
      unlocked: entry.unlocked === true,
      stars: level,
      maxStars,
      atMax,
      copies: num(entry.count),
      spare: atMax ? num(entry.count) : 0,
      nextCopies: atMax ? 0 : num(requirements[level + 1]) - num(requirements[level]),
      active: entry.active === true,
      description: template ? text(template.description) : '',
      valueType: template ? text(template.levelType) : '',
      masteryName: template ? text(template.masteryName) : '',
      value: level > 0 && levelValues.length ? levelValues[min(level, levelValues.length) - 1] : null,
      masteryUnlocked: entry.masteryUnlocked === true,
      masteryLevel,
      masteryMax: maxMastery,
      masteryValue: masteryLevel > 0 && masteryValues[masteryLevel - 1] !== undefined ? masteryValues[masteryLevel - 1] : null,
      inPresets: presets.filter((preset) => preset.slots.includes(entry.index)).map((preset) => preset.index),
      known: Boolean(template),
    });
  }
  const unlocked = cards.filter((card) => card.unlocked);
  const year = exportYear(ctx);
  const yearStats = year === null ? null : arr(json.WrappedStats).find((stats) => isPlainRecord(stats) && num(stats.Year) === year);
  return {
    cards,
    total: templates.length || cards.length,
    unlocked: unlocked.length,
    atMax: unlocked.filter((card) => card.atMax).length,
    masteriesUnlocked: cards.filter((card) => card.masteryUnlocked).length,
    masteriesMaxed: cards.filter((card) => card.masteryLevel >= maxMastery).length,
    slotsUnlocked,
    spare: sum(cards, (card) => card.spare),
    boughtTotal: num(json.CardsBoughtTotal),
    pulledThisYear: yearStats && isNumber(yearStats.CardsPulledAmount) ? yearStats.CardsPulledAmount : null,
    presets,
    currentPreset,
    rarities: RARITY_ORDER.filter((rarity) => cards.some((card) => card.rarity === rarity)),
  };
}
