// Upgrade path setups: which loadout the Upgrade Paths page plans for. The in-game one, or
// other saved workshop, card, module and bot presets, alone or grouped as the game's global presets. A
// loadout is worn by copying the save root and rewriting its live fields from the chosen presets, so the
// planners and input readers work unchanged. The export stores presets flat, one block per preset; the
// blocks are read here. Nothing of the game-data kit is needed, nothing from the save is run, and the root
// given is never written to.
(function (scope) {
  'use strict';

  const KINDS = Object.freeze(['workshop', 'cards', 'modules', 'bots']);
  const NOUNS = Object.freeze({ workshop: 'workshop', cards: 'card', modules: 'module', bots: 'bot' });
  // Live workshop array → its flat preset array.
  const WORKSHOP_FIELDS = Object.freeze([
    ['upgradeWorkshopLevel', 'presetUpgradeWorkshopLevel'],
    ['upgradeWorkshopDefenseLevel', 'presetUpgradeWorkshopDefenseLevel'],
    ['upgradeWorkshopUtilityLevel', 'presetUpgradeWorkshopUtilityLevel'],
    ['enhancementLevel', 'presetEnhancementLevel'],
    ['enhancementDefenseLevel', 'presetEnhancementDefenseLevel'],
    ['enhancementUtilityLevel', 'presetEnhancementUtilityLevel'],
  ]);
  const BOT_FIELDS = Object.freeze(['flameBotPresets', 'thunderBotPresets', 'goldenBotPresets', 'amplifyBotPresets', 'botBotPresets']);
  const BOT_NAMES = Object.freeze(['Flame Bot', 'Thunder Bot', 'Golden Bot', 'Amplify Bot', 'Bot Bot']);
  const CURRENT_FIELDS = Object.freeze({ workshop: 'currentWorkshopPreset', cards: 'currentPreset', modules: 'currentModulePreset', bots: 'currentBotPreset' });
  const GLOBAL_FIELDS = Object.freeze({ workshop: 'workshopIndex', cards: 'cardsIndex', modules: 'modulesIndex', bots: 'botsIndex' });

  const isObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);
  const hasOwn = (value, key) => value !== null && typeof value === 'object' && Object.prototype.hasOwnProperty.call(value, key);
  const own = (value, key) => (hasOwn(value, key) ? value[key] : undefined);
  const listAt = (value, key) => {
    const found = own(value, key);
    return Array.isArray(found) ? found : [];
  };

  // An integer as it is; another finite numeric value (not null or empty) truncated; else null.
  function int(value) {
    if (typeof value === 'number') return Number.isFinite(value) ? Math.trunc(value) : null;
    if (typeof value === 'string' && value.trim() !== '') {
      const number = Number(value);
      return Number.isFinite(number) ? Math.trunc(number) : null;
    }
    return null;
  }
  const storedName = (name) => (typeof name === 'string' ? name.trim() : '');
  const displayName = (name, index) => storedName(name) || 'Preset ' + (index + 1);
  const isDefaultName = (name) => storedName(name) === '' || /^Preset \d+$/.test(storedName(name));

  // Block i of a flat preset array, or null.
  function block(list, index, stride) {
    if (!Array.isArray(list) || !(stride > 0) || index < 0 || list.length < (index + 1) * stride) return null;
    return list.slice(index * stride, (index + 1) * stride);
  }

  // Workshop: the stride of each pair is its live array's length.
  function workshopCount(root) {
    let count = Infinity;
    for (const [live, preset] of WORKSHOP_FIELDS) {
      const stride = listAt(root, live).length;
      const presets = own(root, preset);
      if (stride === 0 || !Array.isArray(presets)) return 0;
      count = Math.min(count, Math.floor(presets.length / stride));
    }
    return count === Infinity ? 0 : count;
  }
  function workshopPreset(root, index) {
    const blocks = [];
    for (const [live, preset] of WORKSHOP_FIELDS) {
      const found = block(own(root, preset), index, listAt(root, live).length);
      if (!found) return null;
      blocks.push(found.map((value) => (typeof value === 'number' && Number.isFinite(value) ? Math.max(0, value) : 0)));
    }
    return blocks;
  }

  // Cards: the slots divide evenly over the preset names, else no card preset can be read.
  function cardStride(root) {
    const slots = listAt(root, 'slotPresetCardInt').length;
    const names = listAt(root, 'presetName').length;
    return names > 0 && slots % names === 0 ? slots / names : 0;
  }
  function cardPreset(root, index) {
    const stride = cardStride(root);
    const cards = block(own(root, 'slotPresetCardInt'), index, stride);
    const assigned = block(own(root, 'slotPresetCardAssignedBool'), index, stride);
    if (!cards || !assigned) return null;
    const size = Math.max(listAt(root, 'cardActive').length, listAt(root, 'cardLevel').length);
    const flags = new Array(size).fill(false);
    cards.forEach((card, slot) => {
      if (assigned[slot] === true && Number.isInteger(card) && card >= 0 && card < size) flags[card] = true;
    });
    return flags;
  }

  // Modules: every module the save holds by GUID (first seen wins).
  function modulesByGuid(root) {
    const byGuid = new Map();
    const add = (module) => {
      if (isObject(module) && typeof module.guid === 'string' && module.guid !== '' && !byGuid.has(module.guid)) byGuid.set(module.guid, module);
    };
    listAt(root, 'moduleEquipped').forEach(add);
    listAt(root, 'assistModuleSlots').forEach((slot) => add(own(slot, 'equippedModule')));
    listAt(root, 'inventory').forEach(add);
    return byGuid;
  }
  function modulePreset(root, index, byGuid) {
    const preset = listAt(root, 'modulePresets')[index];
    if (!isObject(preset)) return null;
    let saved = 0;
    let missing = 0;
    const resolve = (guid) => {
      if (typeof guid !== 'string' || guid === '') return null;
      saved += 1;
      if (byGuid.has(guid)) return byGuid.get(guid);
      missing += 1;
      return null;
    };
    const primary = listAt(preset, 'primaryModuleGuids').map(resolve);
    const assist = listAt(preset, 'assistModuleGuids').map(resolve);
    return { name: own(preset, 'presetName'), primary, assist, saved, missing };
  }

  // Bots: one preset list per bot.
  const botLists = (root) => BOT_FIELDS.map((field) => listAt(root, field));
  const botPresetCount = (root) => Math.max(0, ...botLists(root).map((list) => list.length));
  const botFilled = (root, index) => botLists(root).some((list) => isObject(list[index]) && list[index].active === true);
  const botReadable = (root, index) => botLists(root).some((list) => isObject(list[index]));

  // A bot preset at the levels picked on each bot's slider (never above those bought); unchanged when none drops.
  function selectedLevels(preset) {
    const levels = own(preset, 'levels');
    const selected = own(preset, 'selectedLevels');
    if (!Array.isArray(levels) || !Array.isArray(selected) || levels.length !== selected.length) return preset;
    let dropped = false;
    const lowered = levels.map((level, i) => {
      const pick = selected[i];
      if (typeof level !== 'number' || typeof pick !== 'number' || !Number.isFinite(pick)) return level;
      const next = Math.max(0, Math.min(level, pick));
      if (next !== level) dropped = true;
      return next;
    });
    return dropped ? Object.assign({}, preset, { levels: lowered }) : preset;
  }

  function readable(root, kind, index, byGuid) {
    if (!Number.isInteger(index) || index < 0) return false;
    if (kind === 'workshop') return workshopPreset(root, index) !== null;
    if (kind === 'cards') return cardPreset(root, index) !== null;
    if (kind === 'modules') return modulePreset(root, index, byGuid) !== null;
    return botReadable(root, index);
  }
  function offerEntry(root, kind, index, byGuid) {
    if (kind === 'workshop') return { index, name: displayName(listAt(root, 'workshopPresetName')[index], index) };
    if (kind === 'cards') {
      const flags = cardPreset(root, index);
      return { index, name: displayName(listAt(root, 'presetName')[index], index), count: flags ? flags.filter(Boolean).length : 0 };
    }
    if (kind === 'modules') return { index, name: displayName(own(listAt(root, 'modulePresets')[index], 'presetName'), index) };
    return { index, name: displayName(listAt(root, 'botPresetName')[index], index) };
  }
  const offeredReadable = (entries, index) => Array.isArray(entries) && entries.some((entry) => entry.index === index && entry.unread !== true);

  // The catalogue: the in-game preset numbers, the presets offered per kind and the global presets.
  function presets(root) {
    const byGuid = modulesByGuid(root);
    const current = {};
    for (const kind of KINDS) current[kind] = int(own(root, CURRENT_FIELDS[kind])) ?? 0;
    const kinds = { workshop: [], cards: [], modules: [], bots: [] };
    const workshops = workshopCount(root);
    for (let i = 0; i < workshops; i += 1) {
      const preset = workshopPreset(root, i);
      if (preset && (i === current.workshop || preset.some((levels) => levels.some((level) => level > 0)))) kinds.workshop.push(offerEntry(root, 'workshop', i, byGuid));
    }
    listAt(root, 'presetName').forEach((_, i) => {
      const flags = cardPreset(root, i);
      if (flags && (i === current.cards || flags.some(Boolean))) kinds.cards.push(offerEntry(root, 'cards', i, byGuid));
    });
    listAt(root, 'modulePresets').forEach((_, i) => {
      const preset = modulePreset(root, i, byGuid);
      if (preset && (i === current.modules || preset.saved > 0)) kinds.modules.push(offerEntry(root, 'modules', i, byGuid));
    });
    const bots = botPresetCount(root);
    for (let i = 0; i < bots; i += 1) if (i === current.bots || botFilled(root, i)) kinds.bots.push(offerEntry(root, 'bots', i, byGuid));

    // A preset a global names is offered even when empty; the in-game preset is always offered.
    const globalsSaved = listAt(root, 'globalPresets');
    for (const saved of globalsSaved) {
      for (const kind of KINDS) {
        const index = int(own(saved, GLOBAL_FIELDS[kind]));
        if (index === null || kinds[kind].some((entry) => entry.index === index) || !readable(root, kind, index, byGuid)) continue;
        kinds[kind].push(offerEntry(root, kind, index, byGuid));
      }
    }
    for (const kind of KINDS) {
      kinds[kind].sort((a, b) => a.index - b.index);
      if (!kinds[kind].some((entry) => entry.index === current[kind])) {
        const entry = { index: current[kind], name: 'Preset ' + (current[kind] + 1), unread: true };
        if (kind === 'cards') entry.count = 0;
        kinds[kind].unshift(entry);
      }
    }

    const currentGlobal = int(own(root, 'currentGlobalPreset'));
    const partial = { current, kinds };
    const globals = [];
    const keptAt = new Map();
    globalsSaved.forEach((saved, i) => {
      if (!isObject(saved)) return;
      const indices = {};
      for (const kind of KINDS) indices[kind] = int(own(saved, GLOBAL_FIELDS[kind])) ?? current[kind];
      const unreadable = KINDS.filter((kind) => indices[kind] !== current[kind] && !offeredReadable(kinds[kind], indices[kind]));
      const setup = normalize(indices, partial);
      const dedupe = key(setup) + unreadable.map((kind) => '!' + kind + indices[kind]).join('');
      const entry = { index: i, name: displayName(own(saved, 'presetName'), i), indices, setup, unreadable, inGame: dedupe === 'game' };
      const defaultName = isDefaultName(own(saved, 'presetName'));
      if (!keptAt.has(dedupe)) {
        keptAt.set(dedupe, { at: globals.length, defaultName });
        globals.push(entry);
        return;
      }
      const kept = keptAt.get(dedupe);
      const replaces = (!defaultName && kept.defaultName) || (defaultName === kept.defaultName && i === currentGlobal);
      if (replaces) {
        globals[kept.at] = entry;
        kept.defaultName = defaultName;
      }
    });
    return { current, kinds, globals, currentGlobal };
  }

  // Each kind's number stays only when it differs from the in-game one and (with a catalogue) is offered readable.
  function normalize(setup, info) {
    const current = isObject(own(info, 'current')) ? info.current : {};
    const kinds = isObject(own(info, 'kinds')) ? info.kinds : null;
    const result = {};
    for (const kind of KINDS) {
      const value = int(own(setup, kind));
      result[kind] = value !== null && value !== current[kind] && (!kinds || offeredReadable(own(kinds, kind), value)) ? value : null;
    }
    const picked = int(own(setup, 'global'));
    if (picked !== null) result.global = picked;
    return result;
  }

  function key(setup) {
    const parts = [];
    for (const kind of KINDS) {
      const value = int(own(setup, kind));
      if (value !== null) parts.push(kind[0] + value);
    }
    return parts.length ? parts.join('.') : 'game';
  }
  const isInGame = (setup) => KINDS.every((kind) => own(setup, kind) === null || own(setup, kind) === undefined);
  const isStoredInGame = (setup) => KINDS.every((kind) => !Number.isInteger(own(setup, kind)));
  const marksKey = (setup) =>
    isStoredInGame(setup) ? 'game' : KINDS.map((kind) => kind[0] + (Number.isInteger(own(setup, kind)) ? own(setup, kind) : '-')).join('.');

  // The chosen bot preset (at its selected levels) goes into each bot's first slot, which the kit reads.
  function wearBots(copy, root, index, warnings) {
    const reported = [];
    BOT_FIELDS.forEach((field, b) => {
      const list = own(root, field);
      if (!Array.isArray(list)) return;
      const worn = list.slice();
      const chosen = list[index];
      if (isObject(chosen)) {
        worn[0] = selectedLevels(chosen);
      } else {
        const first = list[0];
        worn[0] = Object.assign({}, isObject(first) ? first : {}, { active: false });
        if ((isObject(first) && first.unlocked === true) || listAt(root, 'botUnlocked')[b] === true) reported.push(BOT_NAMES[b]);
      }
      copy[field] = worn;
    });
    copy.currentBotPreset = 0;
    if (reported.length) {
      warnings.push(
        'Bot preset ' + (index + 1) + ' has no record of the ' + reported.join(', ') + (reported.length === 1 ? '; it counts as switched off.' : '; they count as switched off.')
      );
    }
  }
  const botsLowered = (root, index) => BOT_FIELDS.some((field) => {
    const preset = listAt(root, field)[index];
    return isObject(preset) && selectedLevels(preset) !== preset;
  });

  function apply(root, setup, info) {
    const catalogue = info === undefined ? presets(root) : info;
    const current = isObject(own(catalogue, 'current')) ? catalogue.current : {};
    const worn = normalize(setup, catalogue);
    const warnings = [];
    for (const kind of KINDS) {
      const stored = int(own(setup, kind));
      if (stored !== null && stored !== current[kind] && worn[kind] === null) {
        warnings.push('The save has no ' + NOUNS[kind] + ' preset ' + (stored + 1) + ' any more; using the in-game ' + NOUNS[kind] + 's.');
      }
    }
    const bots = worn.bots !== null ? worn.bots : int(current.bots) ?? 0;
    if (isInGame(worn) && bots === 0 && !botsLowered(root, 0)) return { root, setup: worn, warnings };

    const copy = Object.assign({}, root);
    if (worn.workshop !== null) {
      const preset = workshopPreset(root, worn.workshop);
      if (!preset) {
        warnings.push('The save has no full workshop block for that preset; using the in-game workshop.');
        worn.workshop = null;
      } else {
        WORKSHOP_FIELDS.forEach(([live], i) => (copy[live] = preset[i]));
        copy.currentWorkshopPreset = worn.workshop;
      }
    }
    if (worn.cards !== null) {
      const flags = cardPreset(root, worn.cards);
      if (!flags) {
        warnings.push('The save has no card slots for that preset; using the in-game cards.');
        worn.cards = null;
      } else {
        copy.cardActive = flags;
        copy.currentPreset = worn.cards;
      }
    }
    if (worn.modules !== null) {
      const preset = modulePreset(root, worn.modules, modulesByGuid(root));
      if (!preset) {
        warnings.push('The save has no such module preset; using the in-game modules.');
        worn.modules = null;
      } else {
        copy.moduleEquipped = preset.primary;
        // Assist slots are matched by type (Cannon 0, Armor 1, Generator 2, Core 3), their place in the preset.
        copy.assistModuleSlots = listAt(root, 'assistModuleSlots').map((slot, position) => {
          if (!isObject(slot)) return slot;
          const type = Number.isInteger(slot.type) ? slot.type : position;
          return Object.assign({}, slot, { equippedModule: preset.assist[type] ?? null });
        });
        copy.currentModulePreset = worn.modules;
        if (preset.missing === 1) warnings.push('1 module in that preset is no longer in the save and count as empty slots.');
        else if (preset.missing > 1) warnings.push(preset.missing + ' modules in that preset are no longer in the save and count as empty slots.');
      }
    }
    wearBots(copy, root, bots, warnings);
    return { root: copy, setup: worn, warnings };
  }

  // The global a setup stands for: the picked one while it exists, else the one with the same preset numbers.
  function matchGlobal(setup, info) {
    const globals = listAt(info, 'globals');
    const current = isObject(own(info, 'current')) ? info.current : {};
    const picked = int(own(setup, 'global'));
    if (picked !== null) {
      const still = globals.find((entry) => entry.index === picked);
      if (still) return still;
      const numbers = {};
      for (const kind of KINDS) numbers[kind] = int(own(setup, kind)) ?? current[kind];
      return globals.find((entry) => KINDS.every((kind) => entry.indices[kind] === numbers[kind])) || null;
    }
    if (isInGame(setup)) return null;
    const wanted = key(normalize(setup, info));
    return globals.find((entry) => entry.unreadable.length === 0 && key(entry.setup) === wanted) || null;
  }

  const api = Object.freeze({ KINDS, NOUNS, WORKSHOP_FIELDS, BOT_FIELDS, BOT_NAMES, int, presets, normalize, apply, key, isInGame, isStoredInGame, matchGlobal, marksKey });
  scope.UpgradePathsSetup = api;
  if (typeof module === 'object' && module && typeof module.exports === 'object') module.exports = api;
})(typeof globalThis !== 'undefined' ? globalThis : this);
