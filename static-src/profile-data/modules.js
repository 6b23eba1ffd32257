// Modules: the rows of every list, presets, assist slots, slot upgrades and the unique collection.

import { isPlainRecord, hasOwn, num, isNumber, arr, obj, sum, text, own, RARITY_ORDER, monogram } from './format.js';
import { rarityIndex, rarityBaseOf, starsOf } from './readers.js';

const MODULE_TYPES = ['Cannon', 'Armor', 'Generator', 'Core'];
const SUBSTAT_LEVELS = [41, 101, 141, 161, 201, 241];

function moduleRow(ctx, module, extra) {
  const sdk = ctx.sdk;
  let catalog = null;
  try {
    catalog = typeof sdk.findModuleInfoCatalogRow === 'function' ? sdk.findModuleInfoCatalogRow(module.infoIndex) : null;
  } catch (error) {
    catalog = null;
  }
  catalog = isPlainRecord(catalog) ? catalog : null;
  const rarity = typeof module.rarityLabel === 'string' && module.rarityLabel ? module.rarityLabel : 'Unknown';
  const rarityBase = rarityBaseOf(rarity);
  const caps = sdk.MODULE_RARITY_LEVEL_CAPS;
  const maxLevel = hasOwn(caps, rarity) ? num(caps[rarity]) : null;
  const category = module.category || (catalog && catalog.category) || '';
  let name = module.mappedName || (catalog && catalog.name) || '';
  if (!name) {
    ctx.unknown('Module', module.infoIndex, category || 'module');
    name = 'Module #' + module.infoIndex;
  }
  const unique = Boolean(catalog && catalog.unique);
  let effect = '';
  if (unique) {
    const template = arr(sdk.UNIQUE_MODULE_TEMPLATES).find((row) => isPlainRecord(row) && row.name === name);
    if (template) {
      let bonus = null;
      for (const entry of arr(template.rarityBonuses)) {
        if (isPlainRecord(entry) && rarityIndex(entry.rarity) <= rarityIndex(rarityBase)) bonus = entry;
      }
      if (bonus && typeof template.description === 'function') {
        try {
          effect = text(template.description(bonus.value));
        } catch (error) {
          effect = '';
        }
      }
    }
  }
  const level = num(module.level);
  const substatSlots = rarityBase === 'Common' ? 1 : 2 + SUBSTAT_LEVELS.filter((threshold) => level >= threshold).length;
  const canonical = obj(own(sdk.MODULE_SUBSTAT_CANONICAL_DATA, category));
  const subs = arr(module.effects)
    .slice(0, substatSlots)
    .filter((id) => num(id) > 0)
    .map((id) => {
      let found = null;
      try {
        found = sdk.findModuleEffect(id);
      } catch (error) {
        found = null;
      }
      if (!isPlainRecord(found)) {
        ctx.unknown('Module substat', id, name || 'module');
        return { id, label: 'Substat #' + id, rarity: '', value: '' };
      }
      const row = arr(canonical.substats).find((substat) => isPlainRecord(substat) && substat.label === found.label);
      const byRarity = row ? own(row.valuesByRarity, found.rarityName) : undefined;
      const value = typeof byRarity === 'string' ? byRarity : found.benefitValue !== undefined && found.benefitValue !== null ? '+' + found.benefitValue : '';
      return { id, label: text(found.label), rarity: text(found.rarityName), value };
    });
  return Object.assign(
    {
      guid: module.guid || '',
      category,
      infoIndex: module.infoIndex,
      name,
      initials: module.mappedInitials || (catalog && catalog.initials) || monogram(name),
      unique,
      rarity,
      rarityBase,
      stars: starsOf(rarity),
      level,
      maxLevel,
      coinsSpent: num(module.coinsSpent),
      shardsSpent: num(module.shardsSpent),
      favorite: module.favorite === true,
      isNew: module.isNew === true,
      effect,
      subs,
      substatSlots,
    },
    extra
  );
}

const isModuleEntry = (entry) => isPlainRecord(entry) && (Boolean(entry.guid) || (entry.infoIndex !== null && entry.infoIndex !== undefined));
const moduleScore = (row) => rarityIndex(row.rarityBase) * 10 + row.stars;

export function buildModules(ctx) {
  const sdk = ctx.sdk;
  const json = ctx.json;
  const reading = obj(sdk.readModulesFromSaveRoot(ctx.root));
  const equipped = arr(reading.equipped)
    .filter(isModuleEntry)
    .map((entry) => moduleRow(ctx, entry, { slot: entry.category, role: entry.role || 'primary', equipped: true }));
  const equippedGuids = new Set(equipped.map((row) => row.guid).filter(Boolean));
  const inventory = arr(reading.inventory)
    .filter(isModuleEntry)
    .map((entry) => moduleRow(ctx, entry, { recordIndex: entry.recordIndex, equipped: equippedGuids.has(entry.guid || '') }));
  const byGuid = new Map();
  for (const row of equipped.concat(inventory)) if (row.guid && !byGuid.has(row.guid)) byGuid.set(row.guid, row);

  const currentPreset = num(json.CurrentModulePreset);
  const presetSlots = (guids) =>
    MODULE_TYPES.map((type, i) => {
      const guid = typeof arr(guids)[i] === 'string' ? guids[i] : '';
      const module = guid && byGuid.has(guid) ? byGuid.get(guid) : null;
      return { type, guid, module, missing: Boolean(guid) && !module };
    });
  const presets = arr(json.ModulePresets)
    .map((preset, index) => {
      const record = obj(preset);
      const slots = presetSlots(record.PrimaryModuleGuids);
      const assistSlots = presetSlots(record.AssistModuleGuids);
      return {
        index,
        name: typeof record.PresetName === 'string' && record.PresetName.trim() ? record.PresetName.trim() : 'Preset ' + (index + 1),
        current: index === currentPreset,
        slots,
        assistSlots,
        filled: slots.filter((slot) => slot.module).length,
        missing: slots.concat(assistSlots).filter((slot) => slot.missing).length,
      };
    });

  const catalogRow = (infoIndex) => {
    try {
      const row = sdk.findModuleInfoCatalogRow(infoIndex);
      return isPlainRecord(row) ? row : null;
    } catch (error) {
      return null;
    }
  };
  const rarityLabel = (value) => {
    try {
      return sdk.findRarityLabel(value) || null;
    } catch (error) {
      return null;
    }
  };
  const assists = arr(json.AssistModuleSlots)
    .filter(isPlainRecord)
    .map((slot, index) => {
      const installed = isPlainRecord(slot.EquippedModule) ? slot.EquippedModule : null;
      let module = null;
      if (installed && typeof installed.Guid === 'string' && byGuid.has(installed.Guid)) module = byGuid.get(installed.Guid);
      else if (installed) {
        const infoIndex = isNumber(installed.InfoIndex) ? installed.InfoIndex : null;
        const catalog = catalogRow(infoIndex);
        module = moduleRow(
          ctx,
          {
            guid: typeof installed.Guid === 'string' ? installed.Guid : '',
            infoIndex,
            category: catalog ? catalog.category : '',
            level: installed.Level,
            rarityLabel: rarityLabel(installed.CurrentRarity),
            effects: arr(installed.Effects),
            coinsSpent: installed.CoinsSpent,
            shardsSpent: installed.ShardsSpent,
            favorite: installed.Favorite === true,
            mappedName: catalog ? catalog.name : null,
            mappedInitials: catalog ? catalog.initials : null,
          },
          { equipped: true }
        );
      }
      const typeIndex = slot.Type;
      return {
        index,
        type: Number.isInteger(typeIndex) && typeIndex >= 0 && typeIndex < MODULE_TYPES.length ? MODULE_TYPES[typeIndex] : 'Type ' + typeIndex,
        unlocked: slot.Unlocked === true,
        level: num(slot.Level),
        efficiency: { unique: num(slot.UniqueEffectEfficiencyLevel), main: num(slot.MainEffectEfficiencyLevel), substat: num(slot.SubstatEfficiencyLevel) },
        coinsSpent: num(slot.CoinsSpent),
        shardsSpent: num(slot.ShardsSpent),
        module,
      };
    });
  const slots = MODULE_TYPES.map((type, i) => ({
    type,
    level: num(arr(json.SlotLevels)[i]),
    shardsSpent: num(arr(json.SlotShardsSpent)[i]),
    coinsSpent: num(arr(json.SlotCoinsSpent)[i]),
    assistShards: sum(
      assists.filter((assist) => assist.type === type),
      (assist) => assist.shardsSpent
    ),
  }));

  const owned = inventory.slice();
  const ownedGuids = new Set(owned.map((row) => row.guid).filter(Boolean));
  for (const row of equipped.concat(assists.map((assist) => assist.module).filter(Boolean))) {
    if (!row.guid) owned.push(row);
    else if (!ownedGuids.has(row.guid)) {
      ownedGuids.add(row.guid);
      owned.push(row);
    }
  }
  const collection = arr(sdk.MODULE_INFO_CATALOG)
    .filter((row) => isPlainRecord(row) && row.unique && row.name)
    .map((row) => {
      const copies = owned.filter((module) => module.infoIndex === row.infoIndex || module.name === row.name);
      let best = null;
      for (const module of copies) {
        if (!best || moduleScore(module) > moduleScore(best) || (moduleScore(module) === moduleScore(best) && module.level > best.level)) best = module;
      }
      return { name: row.name, initials: row.initials, type: row.category, owned: copies.length > 0, copies: copies.length, best };
    });
  const shardsOf = (key, type) => {
    const fromReader = own(obj(reading.shards), key);
    if (isNumber(fromReader)) return fromReader;
    if (isNumber(json['Module' + type + 'Shards_v2'])) return json['Module' + type + 'Shards_v2'];
    return num(json['Module' + type + 'Shards']);
  };
  const collected = collection.filter((entry) => entry.owned);
  return {
    equipped,
    inventory,
    presets,
    currentPreset,
    assists,
    assistsAvailable: json.AssistModulesAvailable === true,
    slots,
    owned,
    collection,
    collected: collected.length,
    uniqueTotal: collection.length,
    ancestral: collected.filter((entry) => entry.best && entry.best.rarityBase === 'Ancestral').length,
    ancestralFive: collected.filter((entry) => entry.best && entry.best.rarityBase === 'Ancestral' && entry.best.stars >= 5).length,
    shards: {
      cannon: shardsOf('cannon', 'Cannon'),
      armor: shardsOf('armor', 'Armor'),
      generator: shardsOf('generator', 'Generator'),
      core: shardsOf('core', 'Core'),
      reroll: num(json.ModuleRerollCurrency),
      tickets: num(json.ModuleTickets),
    },
    lifetimeShards: {
      cannon: num(json.ModuleCannonShardsLifetime),
      armor: num(json.ModuleArmorShardsLifetime),
      generator: num(json.ModuleGeneratorShardsLifetime),
      core: num(json.ModuleCoreShardsLifetime),
      reroll: num(json.ModuleRerollCurrencyLifetime),
    },
    pity: { epic: num(json.ModulePity), rare: num(json.ModuleRarePity) },
    obtained: { common: num(json.CommonModulesObtained), rare: num(json.RareModulesObtained), epic: num(json.EpicModulesObtained) },
    merges: num(json.TotalMergesDone),
    shattered: num(json.TotalModulesShattered),
    gemsSpent: num(json.TotalGemsSpentOnModules),
    shardsInvested: sum(slots, (slot) => slot.shardsSpent + slot.assistShards),
    types: MODULE_TYPES.slice(),
    rarities: RARITY_ORDER.slice().reverse(),
  };
}
