// The global presets and which of them the game picks by itself.

import { num, isNumber, arr, obj } from './format.js';

export function buildPresets(ctx, model) {
  const json = ctx.json;
  const current = num(json.CurrentGlobalPreset);
  const partOf = (section, index) => {
    const presets = section && Array.isArray(section.presets) ? section.presets : [];
    return Number.isInteger(index) && index >= 0 && index < presets.length ? presets[index] : null;
  };
  const globals = arr(json.GlobalPresets).map((preset, index) => {
    const record = obj(preset);
    const indexes = {
      workshop: num(record.WorkshopIndex),
      cards: num(record.CardsIndex),
      modules: num(record.ModulesIndex),
      bots: num(record.BotsIndex),
      guardian: num(record.GuardiansIndex),
    };
    return {
      index,
      name: typeof record.PresetName === 'string' && record.PresetName.trim() ? record.PresetName.trim() : 'Preset ' + (index + 1),
      current: index === current,
      indexes,
      parts: {
        workshop: partOf(model.workshop, indexes.workshop),
        cards: partOf(model.cards, indexes.cards),
        modules: partOf(model.modules, indexes.modules),
        bots: partOf(model.bots, indexes.bots),
        guardian: partOf(model.guardian, indexes.guardian),
      },
    };
  });
  const auto = [
    ['TierPreset', 'Tier runs'],
    ['TournamentPreset', 'Tournaments'],
    ['DissonantPreset', 'Battle conditions'],
  ].map(([key, label]) => {
    const index = isNumber(json[key]) ? json[key] : -1;
    const preset = globals[index];
    return { key, label, index, preset: preset ? preset.name : null, set: index >= 0 };
  });
  return { global: globals, current, auto };
}
