// Game tool exports for the front-end tests and benchmarks: the game's PascalCase keys, deterministic (one
// seeded generator per call, no clock). Variants:
//   minimal  one main list and the Total counters (overview and lifetime only)
//   full     every field the profile model reads, farm and tournament runs, two years of WrappedStats
//   largest  2,000 runs with every coin, damage and enemy key, 200 tournaments, 8 years, 1,500 inventory
//            modules, every card, 2,000 completed labs, all presets (about 8 MB, under the 16 MiB cap)
//   unknowns a perk, card, module, substat, relic, lab, bot and vault ID the reference data lacks
//   hostile  names holding markup, entities, a right-to-left mark and 300 characters
// The counts below follow Corvane's reference data (static-src/towersdk/).
'use strict';

const EXPORTED_AT = '2025-05-20T12:00:00Z';
const CARD_SAVE_SLOTS = 31; // slot 7 is a retired card
const LAB_COUNT = 72;
const WEAPON_COUNT = 9;
const MODULE_INFO = { Cannon: [1, 2, 3, 4, 5], Armor: [6, 7, 8, 9, 10], Generator: [11, 12, 13, 14, 15], Core: [16, 17, 18, 19, 20] };
const MODULE_TYPES = ['Cannon', 'Armor', 'Generator', 'Core'];
const RELIC_COUNT = 36;
const BOT_NAMES = ['Flame Bot', 'Thunder Bot', 'Golden Bot', 'Amplify Bot'];
const HOSTILE_NAMES = ['<img src=x onerror=alert(1)>', '"><b>bold', 'Fish &amp; Chips', '\u200Fright to left', 'x'.repeat(300)];

const COIN_HISTORY_KEYS = [
  'CoinsFromGoldenTower',
  'CoinsFromGoldenTowerPlus',
  'CoinsFromBlackHole',
  'CoinsFromDeathWave',
  'CoinsFromSpotlight',
  'GoldenBotCoinsEarned',
  'CoinsFromOrbs',
  'CoinsFromCritCoin',
  'CoinsFromCoinUpgrade',
  'CoinsEarnedWaveSkip',
  'CoinsEarnedCPW',
  'GuardianCoinsStolen',
  'GuardianCoinsFetched',
];
const DAMAGE_HISTORY_KEYS = [
  'ProjectilesDamage',
  'ThornDamage',
  'OrbDamage',
  'RendArmorDamage',
  'DeathRayDamage',
  'LandMineDamage',
  'InnerLandMineDamage',
  'SmartMissileDamage',
  'ChainLightningDamage',
  'DeathWaveDamage',
  'SwampDamage',
  'BlackHoleDamage',
  'ElectronsDamage',
  'FlameBotDamage',
  'GuardianDamage',
];
const ENEMY_HISTORY_KEYS = [
  'TotalBasic',
  'TotalFast',
  'TotalTank',
  'TotalRanged',
  'TotalBoss',
  'TotalProtector',
  'TotalElites',
  'TotalVampires',
  'TotalRays',
  'TotalScatters',
  'TotalSaboteurs',
  'TotalCommanders',
  'TotalOvercharges',
];
const COIN_CURRENT_KEYS = [
  'GoldenTowerCoinsThisRound',
  'GoldenTowerPlusCoinsThisRound',
  'BlackHoleCoinsThisRound',
  'DeathWaveCoinsThisRound',
  'SpotlightCoinsThisRound',
  'TotalCoinsByBotThisRound',
  'OrbCoinsThisRound',
  'CritCoinCoinsThisRound',
  'CoinsBonusUpgradeCoinsThisRound',
  'CoinsEarnedWaveSkipThisRound',
  'CoinsEarnedCPWThisRound',
  'TotalCoinsStolenByGuardianThisRound',
  'TotalCoinsFetchedByGuardianThisRound',
];
const DAMAGE_CURRENT_KEYS = [
  'DamageByProjectilesThisRound',
  'DamageByThornThisRound',
  'DamageByOrbsThisRound',
  'DamageByRenderArmorThisRound',
  'DamageByDeathRayThisRound',
  'DamageByDroppedLandMineThisRound',
  'TotalDamageByInnerLandMinesThisRound',
  'TotalDamageBySmartMissilesThisRound',
  'TotalDamageByChainLightningThisRound',
  'TotalDamageByDeathWaveThisRound',
  'TotalDamageBySwampThisRound',
  'TotalDamageByBlackHoleThisRound',
  'TotalDamageByBotThisRound',
  'TotalDamageByGuardianThisRound',
];
const ENEMY_CURRENT_KEYS = [
  'TotalEnemiesDestroyedNormalThisRound',
  'TotalEnemiesDestroyedFastThisRound',
  'TotalEnemiesDestroyedTankThisRound',
  'TotalEnemiesDestroyedRangedThisRound',
  'TotalEnemiesDestroyedBossThisRound',
  'TotalEnemiesDestroyedProtectorThisRound',
  'TotalEnemiesDestroyedElitesThisRound',
  'TotalEnemiesDestroyedVampiresThisRound',
  'TotalEnemiesDestroyedRaysThisRound',
  'TotalEnemiesDestroyedScattersThisRound',
  'TotalEnemiesDestroyedSaboteursThisRound',
  'TotalEnemiesDestroyedCommandersThisRound',
  'TotalEnemiesDestroyedOverchargesThisRound',
];
// Further per-run counters of the largest export (the game writes many such per run).
const EXTRA_RUN_COUNTERS = [];
for (const family of ['DestroyedBy', 'EnemiesHitBy', 'TaggedBy', 'DamageBlockedBy', 'HealthFrom', 'CashFrom', 'Economy']) {
  for (let i = 1; i <= 9; i += 1) EXTRA_RUN_COUNTERS.push(family + 'Source' + i);
}

function seeded(seed) {
  let state = seed >>> 0;
  const next = () => {
    state = (state * 1664525 + 1013904223) >>> 0;
    return state / 4294967296;
  };
  return {
    next,
    int: (low, high) => low + Math.floor(next() * (high - low + 1)),
    pick: (list) => list[Math.floor(next() * list.length)],
    amount: (scale) => Math.round(next() * scale * 1000) / 1000,
  };
}

const day = (offsetDays) => new Date(Date.parse(EXPORTED_AT) - offsetDays * 86400000).toISOString();
const guid = (n) => '00000000-0000-4000-8000-' + String(n).padStart(12, '0');

function totals() {
  return {
    TotalCoinsEarned: 9.5e12,
    TotalEnemiesDestroyed: 4.2e7,
    TotalWavesCompleted: 310000,
    TotalDamageDealt: 7.7e18,
    TotalCoinsEarnedFromGoldenTower: 2.1e12,
    TotalCoinsEarnedFromBlackHole: 1.4e12,
    TotalEnemiesDestroyedByOrbs: 1.1e7,
    TotalEnemiesDestroyedByProjectiles: 2.6e7,
    TotalEnemiesDestroyedNormal: 3.0e7,
    TotalDamageByProjectiles: 5e18,
    TotalDamageByOrbs: 2.7e18,
    TotalGemsEarned: 42000,
    TotalGemsSpentOnModules: 30000,
    TotalStonesEarned: 9000,
    TotalStonesSpent: 8200,
    TotalMedalsEarned: 12000,
    TotalMedalsSpent: 11000,
    TotalCellsEarned_v2: 550000,
    TotalCellsSpent_v2: 500000,
    TotalKeysEarned: 900,
    TotalKeysSpent: 700,
    TotalTokensEarned: 300,
    TotalTokensSpent: 250,
    TotalBitsEarned: 5000,
    TotalBitsSpent: 4200,
    TotalUpgradesBought: 88000,
    TotalMergesDone: 640,
    TotalModulesShattered: 210,
    TotalSkinsBought: 14,
    TotalCoinsSpentWorkshop: 4.1e12,
    TotalCoinsSpentEnhancements: 6.5e11,
    TotalCoinsSpentAttackEnhancements: 3e11,
    TotalCoinsSpentDefenseEnhancements: 2e11,
    TotalCoinsSpentUtilityEnhancements: 1.5e11,
    TotalCoinsSpentOnResearch: 2.2e12,
    TotalWorkshopUpgradesBought: 61000,
    TotalLandMinesSpawned: 99000,
  };
}

function battleEntry(random, i, count, options) {
  const tournament = i % 5 === 4;
  const tier = tournament ? random.int(7, 13) : options.tier;
  const coins = random.amount(5e10) + 1e9;
  const damage = random.amount(1e17) + 1e15;
  const entry = {
    BattleDate: day(count - i),
    Tier: tier,
    Wave: random.int(800, 4200),
    GameTime: random.int(20000, 90000),
    RealTime: random.int(3600, 30000),
    KilledBy: random.int(0, 4),
    IsTournament: tournament,
    SelectedTower: random.int(0, 3),
    DissonanceType: tournament ? random.int(0, 3) : 0,
    CoinsEarned: coins,
    CellsEarned: random.amount(5000),
    CashEarned: random.amount(1e9),
    GemsThisRound: random.int(0, 40),
    WavesSkipped: random.int(0, 400),
    TotalEnemies: random.int(10000, 90000),
    DamageDealt: damage,
    ThunderBotStuns: random.int(0, 900),
    GuardianGems: random.int(0, 5),
    GuardianCommonModules: random.int(0, 3),
    GuardianRareModules: random.int(0, 1),
    DestroyedInBlackhole: random.int(0, 5000),
  };
  for (const key of COIN_HISTORY_KEYS) entry[key] = Math.round((coins / COIN_HISTORY_KEYS.length) * random.next() * 100) / 100;
  for (const key of DAMAGE_HISTORY_KEYS) entry[key] = Math.round((damage / DAMAGE_HISTORY_KEYS.length) * random.next());
  for (const key of ENEMY_HISTORY_KEYS) entry[key] = random.int(0, 9000);
  if (options.extraCounters) for (const key of EXTRA_RUN_COUNTERS) entry[key] = random.amount(1e12);
  return entry;
}

function moduleRecord(random, n, type) {
  const rarity = random.int(3, 14);
  return {
    Guid: guid(n),
    InfoIndex: random.pick(MODULE_INFO[type]),
    Level: random.int(1, 300),
    CurrentRarity: rarity,
    Effects: [1, 2, 3, 4, 5, 6, 7, 8].map((s) => 1 + MODULE_TYPES.indexOf(type) * 100 + (s % 6) * 10 + random.int(0, 5)),
    CoinsSpent: random.amount(1e10),
    ShardsSpent: random.int(0, 50000),
    Favorite: random.next() < 0.1,
    IsNew: false,
  };
}

function makeFull(random, sizes) {
  const json = totals();
  Object.assign(json, {
    ExportVersion: 3,
    ExportedAt: EXPORTED_AT,
    UserName: '  Dark Knight  ',
    GameStartedDate: '2023-03-15T10:00:00Z',
    InGuild: true,
    PlayTime: 9000000,
    Coins: 1.25e12,
    Gems: 4321,
    Stones: 812,
    Medals: 950,
    Cells: 25000,
    Keys: 120,
    Tokens: 40,
    Bits: 700,
    RerollShards: 4400,
  });

  const runs = sizes.runs;
  json.BattleHistory = Array.from({ length: runs }, (_, i) => battleEntry(random, i, runs, { tier: 11, extraCounters: sizes.extraCounters }));

  // The current run.
  Object.assign(json, {
    RoundActiveBool: true,
    CurrentTier: 11,
    CurrentWave: 2400,
    HighestWaveReachedThisRound: 2400,
    RealTimeThisRound: 12000,
    GameplayTimeThisRound: 40000,
    CoinsEarnedThisRound: 3.3e10,
    CellsEarnedThisRound: 1800,
    CashEarnedThisRound: 8e8,
    CashEarnedFromInterestThisRound: 2e8,
    GemsThisRound: 12,
    AdGemsThisRound: 3,
    RerollCurrencyEarnedThisRound: 45,
    WavesSkippedThisRound: 210,
    TotalEnemiesDestroyedThisRound: 48000,
    DamageDealtThisRound: 4e16,
    DamageTakenThisRound: 2e9,
    DeathDefyThisRound: 2,
    SecondWindsUsedThisRound: 1,
    PerksPickedCount: 4,
    PerksPicked: [
      { Wave: 30, Perk: 3 },
      { Wave: 1, Perk: 0 },
      { Wave: 60, Perk: 25 },
      { Wave: 90, Perk: 34 },
    ],
  });
  for (const key of COIN_CURRENT_KEYS) json[key] = random.amount(2e9);
  for (const key of DAMAGE_CURRENT_KEYS) json[key] = random.amount(2e15);
  for (const key of ENEMY_CURRENT_KEYS) json[key] = random.int(0, 4000);

  // Tiers, indexed by the tier number.
  const tierList = (pick) => Array.from({ length: 22 }, (_, tier) => (tier === 0 || tier > 12 ? 0 : pick(tier)));
  json.HighestWaveThisTier = tierList((tier) => 5000 - tier * 250);
  json.HighestWavePerTierThisCycle = tierList((tier) => 4000 - tier * 200);
  json.RoundsStartedThisTier = tierList((tier) => 40 - tier);
  json.HighestCoinsEarnedThisTier = tierList((tier) => tier * 1e10);
  json.HighestCellsEarnedThisTier = tierList((tier) => tier * 200);
  json.DissonanceDamageBoost = tierList((tier) => tier * 0.1);
  json.DissonanceHealthBoost = tierList((tier) => tier * 0.2);
  json.DissonanceCoinBoost = tierList((tier) => tier * 0.05);
  json.DissonanceUltDamageBoost = tierList((tier) => tier * 0.01);
  json.DissonanceActive = false;
  json.DissonanceSelected = 0;

  json.TournamentRecords = Array.from({ length: sizes.tournaments }, (_, i) => ({
    TournamentNumber: i + 1,
    Date: day((sizes.tournaments - i) * 3.5),
    LeagueID: Math.min(5, Math.floor(i / 4)),
    Wave: random.int(300, 2500),
    Rank: random.int(1, 30),
  }));
  json.LeagueID = Math.min(5, Math.floor((sizes.tournaments - 1) / 4));
  json.HighestLeague = json.LeagueID;

  // Cards.
  json.CardLevel = Array.from({ length: CARD_SAVE_SLOTS }, (_, i) => (i === 7 ? 1 : (i % 7) + 1));
  json.CardCount = Array.from({ length: CARD_SAVE_SLOTS }, (_, i) => (i === 7 ? 0 : random.int(0, 60)));
  json.CardUnlocked = Array.from({ length: CARD_SAVE_SLOTS }, (_, i) => i !== 7 && i < sizes.cards);
  json.CardActive = Array.from({ length: CARD_SAVE_SLOTS }, (_, i) => i < 5);
  json.CardMasteryUnlocked = Array.from({ length: CARD_SAVE_SLOTS }, (_, i) => i < 5);
  json.SlotsUnlocked = 10;
  json.CurrentPreset = 1;
  json.PresetName = ['Farm', '', 'Tournament', '', ''];
  json.SlotPresetCardInt = Array.from({ length: 5 * 20 }, (_, i) => i % 20);
  json.SlotPresetCardAssignedBool = Array.from({ length: 5 * 20 }, (_, i) => i % 20 < 6 + Math.floor(i / 20));
  json.BattleStartSlotCardInt = Array.from({ length: 5 * 3 }, (_, i) => i % 3);
  json.BattleStartSlotCardAssignedBool = Array.from({ length: 5 * 3 }, (_, i) => i % 3 !== 2);
  json.CardsBoughtTotal = 1200;

  // Labs.
  json.ResearchLevel = Array.from({ length: LAB_COUNT }, (_, i) => (i < sizes.labsStarted ? random.int(1, 30) : 0));
  json.ResearchPercentComplete = Array.from({ length: LAB_COUNT }, () => random.amount(1));
  json.LabResearchInt = [0, 3, 7, -1, 11];
  json.LabActiveBool = [true, true, true, false, true];
  json.LabSpeedUpSpeed = [2, 2, 1, 0, 0];
  json.LabSpeedUpRemainingSeconds = [3600, 1800, 0, 0, 0];
  json.LabRemainingSeconds = [7200, 30000, 400, 0, 86400];
  json.ResearchesComplete = sizes.completedLabs;
  json.CompletedLabs = Array.from({ length: sizes.completedLabs }, (_, i) => ({
    LabNumber: i % LAB_COUNT,
    Level: 1 + Math.floor(i / LAB_COUNT),
    DateCompleted: day(sizes.completedLabs - i),
  }));

  // Modules.
  let serial = 1;
  json.ModuleEquipped = MODULE_TYPES.map((type) => moduleRecord(random, serial++, type));
  json.Inventory = Array.from({ length: sizes.inventory }, (_, i) => moduleRecord(random, serial++, MODULE_TYPES[i % 4]));
  const equippedGuids = json.ModuleEquipped.map((module) => module.Guid);
  json.ModuleCannonShards = 1200;
  json.ModuleArmorShards = 900;
  json.ModuleGeneratorShards_v2 = 700;
  json.ModuleCoreShards_v2 = 600;
  json.ModuleRerollCurrency = 5400;
  json.ModuleTickets = 7;
  json.ModuleCannonShardsLifetime = 90000;
  json.ModuleArmorShardsLifetime = 80000;
  json.ModuleGeneratorShardsLifetime = 70000;
  json.ModuleCoreShardsLifetime = 60000;
  json.ModuleRerollCurrencyLifetime = 30000;
  json.ModulePity = 40;
  json.ModuleRarePity = 4;
  json.CommonModulesObtained = 3000;
  json.RareModulesObtained = 900;
  json.EpicModulesObtained = 120;
  json.CurrentModulePreset = 0;
  json.ModulePresets = Array.from({ length: sizes.presets }, (_, p) => ({
    PresetName: p === 0 ? 'Main' : '',
    PrimaryModuleGuids: p === 0 ? equippedGuids : equippedGuids.map((g, i) => (i === p % 4 ? guid(9000 + p) : g)),
    AssistModuleGuids: ['', json.Inventory.length ? json.Inventory[0].Guid : '', '', ''],
  }));
  json.AssistModulesAvailable = true;
  json.AssistModuleSlots = MODULE_TYPES.map((type, i) => ({
    Type: i,
    Unlocked: i < 2,
    Level: i < 2 ? 5 : 0,
    UniqueEffectEfficiencyLevel: i,
    MainEffectEfficiencyLevel: i + 1,
    SubstatEfficiencyLevel: i + 2,
    CoinsSpent: 1e9 * i,
    ShardsSpent: 100 * i,
    EquippedModule: i === 0 ? moduleRecord(random, 8000, 'Cannon') : i === 1 && json.Inventory.length ? { Guid: json.Inventory[1].Guid } : null,
  }));
  json.SlotLevels = [12, 10, 8, 6];
  json.SlotShardsSpent = [4000, 3000, 2000, 1000];
  json.SlotCoinsSpent = [5e10, 4e10, 3e10, 2e10];

  // Ultimate weapons.
  json.UltimateWeaponUnlocked = Array.from({ length: WEAPON_COUNT }, (_, i) => i < sizes.weapons);
  json.UltimateWeaponLevel = Array.from({ length: WEAPON_COUNT }, (_, i) => (i < sizes.weapons ? [random.int(1, 20), random.int(1, 20), random.int(1, 20)] : [0, 0, 0]));
  json.UltimateWeaponPlusUnlocked = Array.from({ length: WEAPON_COUNT }, (_, i) => i < 3);
  json.UltimateWeaponPlusLevel = Array.from({ length: WEAPON_COUNT }, (_, i) => (i < 3 ? random.int(1, 10) : 0));

  // Relics and themes.
  json.RelicsUnlocked = Array.from({ length: RELIC_COUNT }, (_, i) => i % 3 !== 1);
  json.ProfileRelics = [0, 3, -1];
  json.TowerUnlocked = Array.from({ length: 24 }, (_, i) => i < 10);
  json.DiceTowers = Array.from({ length: 24 }, (_, i) => (i === 12 ? 1 : 0));
  json.BackgroundUnlocked = Array.from({ length: 20 }, (_, i) => i < 5);
  json.DiceBackgrounds = [];
  json.MenuUnlocked = Array.from({ length: 12 }, (_, i) => i < 4);
  json.ProfileBannerUnlocked = Array.from({ length: 16 }, (_, i) => i < 2);
  json.GuardianSkinUnlocked = Array.from({ length: 10 }, (_, i) => i < 3);
  json.TrackAvailable = Array.from({ length: 8 }, (_, i) => i < 6);
  json.SelectedTower = 2;
  json.SelectedBackground = 1;
  json.SelectedMenu = 0;
  json.SelectedProfileBanner = 1;

  // Workshop: eight stats and two enhancements per category, five presets.
  json.UpgradeWorkshopLevel = Array.from({ length: 8 }, () => random.int(10, 120));
  json.UpgradeWorkshopDefenseLevel = Array.from({ length: 8 }, () => random.int(10, 120));
  json.UpgradeWorkshopUtilityLevel = Array.from({ length: 8 }, () => random.int(10, 120));
  json.EnhancementLevel = [3, 4];
  json.EnhancementDefenseLevel = [2, 1];
  json.EnhancementUtilityLevel = [5, 0];
  const presetLevels = (count) => Array.from({ length: 5 * count }, (_, i) => (Math.floor(i / count) < 2 ? random.int(5, 100) : 0));
  json.PresetUpgradeWorkshopLevel = presetLevels(8);
  json.PresetUpgradeWorkshopDefenseLevel = presetLevels(8);
  json.PresetUpgradeWorkshopUtilityLevel = presetLevels(8);
  json.PresetEnhancementLevel = presetLevels(2);
  json.PresetEnhancementDefenseLevel = presetLevels(2);
  json.PresetEnhancementUtilityLevel = presetLevels(2);
  json.WorkshopPresetName = ['Economy', 'Push', '', '', ''];
  json.CurrentWorkshopPreset = 0;
  json.UpgradeTierUnlocked = [true, true, false];

  // Guardian.
  json.GuardianUnlocked = true;
  json.GuardianChipType = [0, 1, 2, 3];
  json.GuardianChipUnlocked = [true, true, true, false];
  json.GuardianChipLevels = [3, 2, 1, 5, 0, 4, 2, 2, 2, 0, 0, 0];
  json.GuardianEquippedChips = [0, 1];
  json.GuardianSlotsUnlocked = 2;
  json.GuardianSkinIndex = 1;
  json.GuardianTotalDamage = 3e15;
  json.GuardianTotalCoins = 4e10;
  json.GuardianTotalCatches = 900;
  json.CurrentGuardianPreset = 0;
  json.GuardianPresets = Array.from({ length: sizes.presets }, (_, p) => ({
    PresetName: p === 0 ? 'Guard' : '',
    Unlocked: p < 2,
    SlotsUnlocked: 2,
    ChipSlot: [0, 1, 2],
    ChipLevel: [3, 2, 1, 5, 0, 4, 2, 2, 2],
    SkinIndex: p % 3,
  }));

  // Bots: the live levels in the data's stat order, the presets in the save's order.
  json.BotUnlocked = [true, true, true, false];
  json.BotActive = [true, false, true, false];
  json.BotLevels = [
    [10, 8, 5, 3],
    [6, 6, 4, 2],
    [12, 10, 9, 5],
    [0, 0, 0, 0],
  ];
  json.BotPlusUnlocked = [true, false, false, false];
  json.BotPlusLevel = [4, 0, 0, 0];
  json.CurrentBotPreset = 0;
  json.BotPresetName = ['Bots A', '', '', '', ''];
  for (const [b, name] of BOT_NAMES.entries()) {
    json[name.replace(/\s+/g, '') + 'Presets'] = Array.from({ length: 5 }, (_, p) => ({
      Unlocked: b < 3,
      Active: b < 3 && p !== 1,
      Levels: [5 + p, 3, 4, 10 + p],
      SelectedLevels: [5 + p, 3, 4, 9 + p],
      PlusUnlocked: b === 0,
      PlusLevel: b === 0 ? 2 : 0,
    }));
  }
  json.BotSynchronicityUnlocked = true;
  json.BotSynchronicityLevel = 3;
  json.BotSynchronicitySlots = 2;
  json.BotSynchronicityBots = ['Flame Bot', 'Golden Bot'];
  json.BotTotalCoins = 2e11;
  json.BotTotalDamage = 5e16;
  json.BotTotalStuns = 40000;

  // Perks.
  json.AutoPickPerk = true;
  json.AutoPickOrder = [5, 5, 7, 9, 1, 2];
  json.BannedPerksIndex = [7, -1];
  json.FirstPerkIndex = 2;
  json.FirstTradeOffPerkIndex = 35;

  // Vault of game version 29.
  json.Vault = {
    Upgrades: [
      { VaultId: 1001, Level: 3 },
      { VaultId: 1005, Level: 1 },
      { VaultId: 2001, Level: 2 },
      { VaultId: 3001, Level: 4 },
    ],
    UnlockedGroups: ['Ultimate Weapons'],
    FreeRespecsAvailable: 1,
    LastRespecDate: '2025-01-10T08:00:00Z',
    HasViewedVault: true,
  };

  // Milestones: 23 per tier, flags at tier × 23 + position.
  json.MilestonesRewardClaimed = Array.from({ length: 25 * 23 }, (_, i) => i < 8 * 23 && i % 2 === 0);
  json.MilestonesRewardPremiumClaimed = Array.from({ length: 25 * 23 }, (_, i) => i < 4 * 23 && i % 3 === 0);
  json.MilestonesPremiumUnlocked = [true, true, false, false, false, false, false, false];

  // Global presets.
  json.CurrentGlobalPreset = 0;
  json.GlobalPresets = Array.from({ length: Math.min(sizes.presets, 4) }, (_, p) => ({
    PresetName: p === 0 ? 'Daily farm' : '',
    WorkshopIndex: p === 3 ? 4 : p,
    CardsIndex: p,
    ModulesIndex: 0,
    BotsIndex: p,
    GuardiansIndex: 0,
  }));
  json.TierPreset = 0;
  json.TournamentPreset = 1;
  json.DissonantPreset = -1;

  // Year in review, newest first in no particular order.
  json.WrappedStats = Array.from({ length: sizes.years }, (_, y) => {
    const year = 2025 - y;
    return {
      Year: year,
      GameBattlesStarted: 300 - y * 20,
      GameWavesCleared: 600000 - y * 50000,
      GameTimeInBattle: 3.6e6,
      CardsPulledAmount: 400 - y * 10,
      TournamentAmount: 50,
      TournamentPromotionsAmount: 6,
      TournamentDemotionsAmount: 2,
      TournamentHighestLeague: 4,
      ChainLightningAmount: 9000 - y,
      BlackHoleAmount: 4000 - y,
      SmartMissilsAmount: 1200,
      GoldenTowerCoinAmount: 3e11,
      ModulesEarnedAmount: 80,
      KilledBasic: 2e6,
      KilledFast: 6e5,
      KilledSmartMissils: 3000,
      DiedToBoss: 120,
      DiedToRanged: 40,
      IsCount: 77,
      DailyMissionsCompleted: 300,
    };
  });
  return json;
}

const SIZES = {
  full: { runs: 40, tournaments: 12, years: 2, inventory: 24, cards: 20, labsStarted: 40, completedLabs: 60, weapons: 6, presets: 5 },
  largest: {
    runs: 2000,
    tournaments: 200,
    years: 8,
    inventory: 1500,
    cards: CARD_SAVE_SLOTS,
    labsStarted: LAB_COUNT,
    completedLabs: 2000,
    weapons: WEAPON_COUNT,
    presets: 5,
    extraCounters: true,
  },
};

function makeExport(variant, overrides) {
  const random = seeded(
    Array.from(String(variant)).reduce((hash, ch) => (hash * 31 + ch.charCodeAt(0)) >>> 0, 7)
  );
  let json;
  if (variant === 'minimal') {
    json = Object.assign({ ExportVersion: 1, ExportedAt: EXPORTED_AT, CardLevel: [1, 2, 3] }, totals());
  } else if (variant === 'full' || variant === 'largest') {
    json = makeFull(random, SIZES[variant]);
  } else if (variant === 'unknowns') {
    json = makeFull(random, SIZES.full);
    json.PerksPicked.push({ Wave: 120, Perk: 999 });
    json.CardLevel.push(4);
    json.CardCount.push(3);
    json.CardUnlocked.push(true);
    json.CardActive.push(false);
    json.CardMasteryUnlocked.push(false);
    json.Inventory.push(Object.assign(moduleRecord(random, 7000, 'Core'), { InfoIndex: 999, Effects: [9999, 0] }));
    json.Inventory.push(Object.assign(moduleRecord(random, 7001, 'Core'), { InfoIndex: 17, CurrentRarity: 5, Effects: [9998, 301] }));
    json.RelicsUnlocked[99] = true;
    json.ResearchLevel[400] = 3;
    json.BotUnlocked.push(true);
    json.BotActive.push(true);
    json.BotLevels.push([1, 1, 1, 1]);
    json.Vault.Upgrades.push({ VaultId: 99999, Level: 2 });
    json.Vault.UnlockedGroups.push('Mystery group');
  } else if (variant === 'hostile') {
    json = makeFull(random, SIZES.full);
    json.UserName = HOSTILE_NAMES[0];
    json.PresetName = HOSTILE_NAMES.slice();
    json.WorkshopPresetName = HOSTILE_NAMES.slice();
    json.BotPresetName = HOSTILE_NAMES.slice();
    json.ModulePresets.forEach((preset, i) => {
      preset.PresetName = HOSTILE_NAMES[i % HOSTILE_NAMES.length];
    });
    json.GuardianPresets.forEach((preset, i) => {
      preset.PresetName = HOSTILE_NAMES[(i + 1) % HOSTILE_NAMES.length];
    });
    json.GlobalPresets.forEach((preset, i) => {
      preset.PresetName = HOSTILE_NAMES[(i + 2) % HOSTILE_NAMES.length];
    });
  } else {
    throw new Error('unknown export variant ' + variant);
  }
  return Object.assign(json, overrides || {});
}

const exportText = (variant, overrides) => JSON.stringify(makeExport(variant, overrides));

module.exports = { makeExport, exportText, EXPORTED_AT, HOSTILE_NAMES };
