  // The eEcon tables of Part 11.122 (the `build` that reads them is not built yet).
  const rowsTable = (rows) => frozenTable(Object.fromEntries(rows.map(([key, ...rest]) => [key, Object.freeze(rest)])));
  api.SUBSTATS = rowsTable([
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
  api.UNIQUES = rowsTable([
    ['blackHoleDigestor', 'Black Hole Digestor', 100],
    ['galaxyCompressor', 'Galaxy Compressor', 1],
    ['multiverseNexus', 'Multiverse Nexus', 1],
  ]);
  api.CARDS = frozenTable({ coins: 'coins', freeUpgrades: 'freeups', waveSkip: 'ws', introSprint: 'is', recoveryPackage: 'rpc' });
  api.MASTERIES = frozenTable({ coinsMastery: 'coins', extraOrbMastery: 'x-orb', waveSkipMastery: 'ws', introSprintMastery: 'is', waveAcceleratorMastery: 'wa' });
  api.PERCENT_CARDS = Object.freeze(['freeups', 'ws', 'rpc']);
  api.PERK_INDEX = frozenTable({ coins: 3, freeUpgrades: 8, coinsTradeOff: 41, goldenTowerBonus: 24, blackHoleDuration: 27, deathWaveQuantity: 22 });
  api.PERK_WEAPON = frozenTable({ goldenTowerBonus: 'goldenTower', blackHoleDuration: 'blackHole', deathWaveQuantity: 'deathWave' });
  api.RELIC_ROWS = frozenTable({ coinsPerKill: 'Coins', freeUpgradeAttack: 'Free Attack Upgrade', freeUpgradeDefense: 'Free Defense Upgrade', freeUpgradeUtility: 'Free Utility Upgrade' });
  api.WORKSHOP_ROWS = frozenTable({ freeUpgradeAttack: 'Free Attack Upgrade', freeUpgradeDefense: 'Free Defense Upgrade', freeUpgradeUtility: 'Free Utility Upgrade', recoveryPackageChance: 'Package Chance' });
  api.VAULT_NODES = frozenTable({
    'config.coinsPerKill.vaultPct': Object.freeze(['power', 'Utility', 'Coins / Kill']),
    'config.freeUpgradeAttack.vaultPct': Object.freeze(['power', 'Utility', 'Free Attack Upgrade']),
    'config.freeUpgradeDefense.vaultPct': Object.freeze(['power', 'Utility', 'Free Defense Upgrade']),
    'config.freeUpgradeUtility.vaultPct': Object.freeze(['power', 'Utility', 'Free Utility Upgrade']),
    'config.weapons.goldenTower.vaultPct': Object.freeze(['power', 'Ultimate Weapons', 'Golden Tower Bonus']),
    'options.enhancementDiscounts.globalDiscountPct': Object.freeze(['harmony', 'Workshop', 'Enhancements Discount']),
  });
