// Module slot limits and shard costs.

import { isObject, hasOwn, own, listAt, finite, frozenTable, foldName } from './helpers.js';

export const MODULE_ROWS = frozenTable({
  Generator: Object.freeze({ metric: 'econ', id: (role) => 'time.' + role + 'ModuleGenerator' }),
  Cannon: Object.freeze({ metric: 'damage', id: (role) => 'coin.' + role + 'ModuleCannon' }),
  Core: Object.freeze({ metric: 'damage', id: (role) => 'coin.' + role + 'ModuleCore' }),
  Armor: Object.freeze({ metric: 'ehp', id: (role) => role + 'ModuleArmor' }),
});
export const SHARD_FIELD = frozenTable({ Cannon: 'cannon', Armor: 'armor', Generator: 'generator', Core: 'core' });
const ASSIST_TYPES = ['Cannon', 'Armor', 'Generator', 'Core'];

// Shards from level `from` to `to`: each level's table cost less the percent off, rounded half up in
// integer arithmetic; Infinity past the table.
export const moduleShardCost = (sdk, from, to, discount = 0) => {
  const off = Math.min(100, Math.max(0, Math.floor(finite(Number(discount)) ? Number(discount) : 0)));
  const keep = 100 - off;
  const table = Array.isArray(own(sdk, 'MODULE_SHARD_COSTS')) ? sdk.MODULE_SHARD_COSTS : [];
  let total = 0;
  for (let level = Math.floor(Math.max(1, from)) + 1; level <= Math.floor(to); level += 1) {
    const base = table[level - 2];
    if (!finite(base)) return Infinity;
    total += Math.floor((base * keep * 2 + 100) / 200);
  }
  return total;
};

// The equipped slots: the kit's primaries; assist slots read here from the save's assist slots (the kit's
// module reader lists primaries only), each with the kit's catalog row and rarity label.
export function equippedSlots(sdk, root) {
  const slots = sdk.readModulesFromSaveRoot(root).equipped.map((entry) => Object.assign({}, entry, { role: 'primary' }));
  listAt(root, 'assistModuleSlots').forEach((slot, position) => {
    const module = own(slot, 'equippedModule');
    if (!isObject(module)) return;
    const type = Number.isInteger(own(slot, 'type')) ? slot.type : position;
    const infoIndex = Number.isInteger(module.infoIndex) ? module.infoIndex : null;
    const row = infoIndex === null ? null : sdk.findModuleInfoCatalogRow(infoIndex);
    slots.push({
      role: 'assist',
      category: row && row.category ? row.category : ASSIST_TYPES[type] || '',
      infoIndex,
      level: Number(module.level) || 0,
      mappedName: row && row.name ? row.name : null,
      rarityLabel: sdk.findRarityLabel(module.currentRarity),
      effects: Array.isArray(module.effects) ? module.effects.slice() : [],
    });
  });
  return slots;
}
const labLevelByFoldedName = (sdk, root, name) => {
  const reading = sdk.readLabsFromSaveRoot(root);
  const wanted = foldName(name);
  const lab = listAt(reading, 'researches').find((entry) => entry.displayName && foldName(entry.displayName) === wanted);
  return lab ? Math.max(0, Math.floor(Number(lab.level) || 0)) : 0;
};

export const moduleLimits = (sdk, root, wanted = {}) => {
  const shards = sdk.readModulesFromSaveRoot(root).shards;
  const shardDiscount = labLevelByFoldedName(sdk, root, 'Module Shard Cost');
  const slots = equippedSlots(sdk, root).filter((slot) => slot.infoIndex !== null && slot.level >= 1 && hasOwn(MODULE_ROWS, slot.category));
  const limits = slots.map((slot) => {
    const level = Math.floor(slot.level);
    const label = slot.rarityLabel;
    const rarityKnown = typeof label === 'string' && finite(own(sdk.MODULE_RARITY_LEVEL_CAPS, label));
    const rarityCap = rarityKnown ? Math.max(level, sdk.getLevelCapForRarity(label)) : level;
    const fromReader = own(shards, SHARD_FIELD[slot.category]);
    const pool = Math.max(0, finite(fromReader) ? fromReader : Number(own(root, 'module' + slot.category + 'Shards_v2')) || 0);
    let shardMax = level;
    while (shardMax < rarityCap && moduleShardCost(sdk, level, shardMax + 1, shardDiscount) <= pool) shardMax += 1;
    const key = slot.role + ':' + slot.category;
    const asked = own(wanted, key);
    const custom = asked === null || asked === undefined || asked === '' || !finite(Number(asked)) ? null : Math.min(rarityCap, Math.max(level, Math.floor(Number(asked))));
    const max = custom === null ? shardMax : custom;
    const row = MODULE_ROWS[slot.category];
    return {
      key,
      role: slot.role,
      category: slot.category,
      metric: row.metric,
      id: row.id(slot.role),
      name: slot.mappedName,
      rarity: label,
      level,
      rarityCap,
      rarityKnown,
      shards: pool,
      shardDiscount,
      shardMax,
      limitedBy: shardMax >= rarityCap ? 'rarity' : 'shards',
      shardsToMax: moduleShardCost(sdk, level, max, shardDiscount),
      sharedPool: false,
      custom,
      max,
    };
  });
  for (const limit of limits) limit.sharedPool = limits.some((other) => other !== limit && other.category === limit.category);
  return limits;
};
