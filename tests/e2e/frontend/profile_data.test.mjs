// The profile data model, the modules of /profile-data.js, on Corvane's reference data: its formatters, the build
// frame and the sections of battle, current run, tiers, tournaments, year, lifetime, wallet, meta and overview.
// Dates are read under TZ=UTC.
import { createRequire } from 'node:module';
const require = createRequire(import.meta.url);
const test = require('node:test');
const assert = require('node:assert/strict');
const { importPageModule } = require('./support/page_modules.js');
const { loadPageScript } = require('./support/load_app.js');
const { makeExport, EXPORTED_AT } = require('./support/export_fixture.js');

const sdk = (await importPageModule('towersdk')).TowerSDK;
const GameProfileData = (await importPageModule('profile-data')).GameProfileData;
// The served script: the bundle of the modules, publishing the same object as its one global.
const served = loadPageScript('/profile-data.js').GameProfileData;
const { format } = GameProfileData;
const plain = (value) => JSON.parse(JSON.stringify(value));
const NOW = Date.parse('2025-05-21T00:00:00Z');

// Builds the model of an export object the way the page does: the kit's root and the plain JSON.
function buildFrom(json, options, kit) {
  const text = JSON.stringify(json);
  const root = sdk.decodeInflatedSave(new TextEncoder().encode(text));
  return GameProfileData.build(kit || sdk, root, JSON.parse(text), Object.assign({ exportedAt: json.ExportedAt || null, now: NOW }, options));
}
const minimal = (overrides) => makeExport('minimal', overrides);
const throwingKit = (member) => Object.assign({}, sdk, { [member]: () => { throw new Error('boom'); } });

test('the script publishes one frozen object, the one the modules export', () => {
  assert.ok(Object.isFrozen(served));
  assert.deepEqual(Object.keys(served), Object.keys(GameProfileData));
  assert.deepEqual(Object.keys(GameProfileData).sort(), ['SECTIONS', 'build', 'format']);
});

test('formatters', () => {
  const d = (text) => new Date(text);
  const cases = [
    ['fmt', [999999], '999,999'],
    ['fmt', [1e6], '1.00M'],
    ['fmt', [-2500000], '-2.50M'],
    ['fmt', [1234567], '1.23M'],
    ['fmt', [0], '0'],
    ['fmt', [-0.4], '0'],
    ['fmt', ['x'], '0'],
    ['fmt', [999999999], '1.00B'],
    ['fmt', [-999999999], '-1.00B'],
    ['fmt', [1e60], '1000000.00ag'],
    ['fmtInt', [1234.5], '1,235'],
    ['fmtMult', [1.5], '×1.5'],
    ['fmtMult', [12.345], '×12.3'],
    ['fmtMult', [150.4], '×150'],
    ['fmtMult', [1.99], '×1.99'],
    ['fmtMult', [1.2345], '×1.235'],
    ['fmtDuration', [59], '59s'],
    ['fmtDuration', [61], '1m 01s'],
    ['fmtDuration', [3661], '1h 01m'],
    ['fmtDuration', [90061], '1d 1h 1m'],
    ['fmtDuration', [-5], '0s'],
    ['fmtHm', [360000], '100h 00m'],
    ['fmtDate', [d('2025-03-07T10:00:00Z')], 'Mar 7, 2025'],
    ['fmtDate', ['2025-03-07'], ''],
    ['fmtMonthYear', [d('2025-03-07T10:00:00Z')], 'Mar 2025'],
    ['fmtShortDate', [d('2025-03-07T10:00:00Z')], 'Mar 7'],
    ['fmtTime', [d('2025-03-07T00:05:00Z')], '12:05 AM'],
    ['fmtTime', [d('2025-03-07T13:30:00Z')], '1:30 PM'],
    ['fmtDateTime', [d('2025-03-07T12:00:00Z')], 'Mar 7, 2025, 12:00 PM'],
    ['fmtAge', [d('2025-05-21T00:00:00Z'), NOW + 59000], 'just now'],
    ['fmtAge', [d('2025-05-21T00:00:00Z'), NOW + 120000], '2 min ago'],
    ['fmtAge', [d('2025-05-21T00:00:00Z'), NOW + 7200000], '2 h ago'],
    ['fmtAge', [d('2025-05-21T00:00:00Z'), NOW + 86400000], '1 day ago'],
    ['fmtAge', [d('2025-05-21T00:00:00Z'), NOW + 3 * 86400000], '3 days ago'],
    ['fmtSpan', [d('2025-01-31'), d('2025-02-28')], '0 months'],
    ['fmtSpan', [d('2023-03-15'), d('2025-05-20')], '2 years, 2 months'],
    ['fmtSpan', [d('2023-03-15'), d('2024-03-15')], '1 year'],
    ['fmtSpan', [d('2025-01-01'), d('2025-02-01')], '1 month'],
    ['fmtSpan', [d('2025-05-20'), d('2023-03-15')], '0 months'],
    ['pct', [1, 0], 0],
    ['pct', [1, 3], 33],
    ['monogram', [''], '··'],
    ['monogram', ['Ab'], 'AB'],
    ['monogram', ['McDonald'], 'MD'],
    ['monogram', ['dark knight'], 'DK'],
    ['monogram', ['!!'], '··'],
    ['monogram', ['ébène'], 'ÉB'],
    ['labelFromKey', ['CoinsEarnedCPWThisRound'], 'Coins earned per wave'],
    ['labelFromKey', ['TotalCellsEarned_v2'], 'Total cells earned'],
    ['labelFromKey', ['ILMDamage'], 'Inner land mine damage'],
    ['labelFromKey', ['UWDamageUlt'], 'Ultimate weapon damage ultimate'],
    ['titleCase', ['smart_missiles-plus'], 'Smart Missiles Plus'],
  ];
  for (const [name, args, expected] of cases) {
    assert.equal(format[name](...args), expected, `${name}(${args.map((a) => String(a)).join(', ')})`);
  }
  assert.equal(format.parseDate(''), null);
  assert.equal(format.parseDate('not a date'), null);
  assert.equal(format.parseDate(42), null);
  assert.equal(format.parseDate(EXPORTED_AT).toISOString(), '2025-05-20T12:00:00.000Z');
});

test('build frame', async (t) => {
  await t.test('SECTIONS is the 22 keys in build order, each a member of the model', () => {
    assert.deepEqual(Array.from(GameProfileData.SECTIONS), [
      'meta', 'labs', 'battle', 'currentRun', 'tiers', 'tournaments', 'cards', 'modules', 'ultimateWeapons', 'relics', 'themes',
      'workshop', 'guardian', 'bots', 'perks', 'vault', 'milestones', 'presets', 'year', 'lifetime', 'wallet', 'overview',
    ]);
    const model = buildFrom(makeExport('full'));
    assert.deepEqual(plain(model.errors), []);
    for (const key of GameProfileData.SECTIONS) assert.notEqual(model[key], null, key);
    assert.equal(model.format, format);
  });
  await t.test('a kit whose module reader throws blanks modules only', () => {
    const model = buildFrom(makeExport('full'), {}, throwingKit('readModulesFromSaveRoot'));
    assert.equal(model.modules, null);
    assert.deepEqual(plain(model.errors), [{ section: 'modules', message: 'boom' }]);
    assert.ok(!model.overview.rings.some((ring) => ring.label === 'Modules'));
    assert.equal(model.wallet.coinSpending.find((row) => row.name === 'Modules').value, 0);
    assert.equal(model.wallet.shards, null);
    for (const key of GameProfileData.SECTIONS.slice(GameProfileData.SECTIONS.indexOf('modules') + 1)) assert.notEqual(model[key], null, key);
  });
  await t.test('a throwing perk catalog is a "perks" error and perks go by their index', () => {
    const model = buildFrom(makeExport('full'), {}, throwingKit('listPerkCatalogRows'));
    assert.deepEqual(plain(model.errors), [{ section: 'perks', message: 'boom' }]);
    assert.equal(model.perks.ranking[0].name, 'Perk #5');
    assert.equal(model.perks.catalogSize, 0);
  });
  await t.test('a throwing lab reader is a "labs" error and labsRead is null', () => {
    const kit = throwingKit('readLabsFromSaveRoot');
    const seen = [];
    const spyKit = Object.assign({}, kit, {
      readCardsFromSaveRoot: (root) => {
        seen.push('cards');
        return kit.readCardsFromSaveRoot(root);
      },
    });
    const model = buildFrom(makeExport('full'), {}, spyKit);
    assert.deepEqual(plain(model.errors), [{ section: 'labs', message: 'boom' }]);
    assert.equal(model.labs.total, 0);
    assert.ok(model.cards.cards.every((card) => card.masteryLevel === 0), 'no lab reading, no mastery levels');
    assert.deepEqual(seen, ['cards']);
  });
  await t.test('json that is no object counts as {}', () => {
    const root = sdk.decodeInflatedSave(new TextEncoder().encode(JSON.stringify(minimal())));
    for (const json of [42, null, [], 'text']) {
      const model = GameProfileData.build(sdk, root, json, { now: NOW });
      assert.deepEqual(plain(model.errors), [], JSON.stringify(json));
      assert.equal(model.lifetime.count, 0);
      assert.equal(model.meta.name, '');
    }
  });
  await t.test('options.now that is not finite uses the clock', () => {
    const before = Date.now();
    const model = buildFrom(minimal({ ExportedAt: null }), { now: NaN, exportedAt: null });
    assert.ok(model.labs.now.getTime() >= before && model.labs.now.getTime() <= Date.now());
    assert.equal(buildFrom(minimal(), { now: 'soon' }).errors.length, 0);
  });
  await t.test('exportedAt as a date or a text', () => {
    assert.equal(buildFrom(minimal(), { exportedAt: new Date(EXPORTED_AT) }).meta.exportedAt.toISOString(), '2025-05-20T12:00:00.000Z');
    assert.equal(buildFrom(minimal(), { exportedAt: EXPORTED_AT }).meta.exportedAt.toISOString(), '2025-05-20T12:00:00.000Z');
    assert.equal(buildFrom(minimal(), { exportedAt: 'garbage' }).meta.exportedAt, null);
  });
  await t.test('unknown keeps the first note of a kind and id', () => {
    const model = buildFrom(minimal({ PerksPicked: [{ Wave: 1, Perk: 999 }], BannedPerksIndex: [999] }));
    assert.deepEqual(plain(model.unknowns.filter((item) => item.kind === 'Perk')), [{ kind: 'Perk', id: 999, note: 'picked in the current run' }]);
  });
  await t.test('the model holds no markup-building functions, only data and the formatters', () => {
    const model = buildFrom(makeExport('hostile'));
    assert.equal(model.meta.name, '<img src=x onerror=alert(1)>');
    assert.equal(model.cards.presets[1].name, '"><b>bold');
  });
});

// One farm run of the battle history.
const run = (fields) => Object.assign({ Tier: 5, Wave: 100, RealTime: 3600, GameTime: 7200, IsTournament: false, CoinsEarned: 100 }, fields);

test('sections', async (t) => {
  const rows = [
    [
      'no BattleHistory: no runs, best null, zeros, reference of 0 runs',
      () => {
        const model = buildFrom(minimal({ CurrentTier: 5, CurrentWave: 50 }));
        assert.equal(model.battle.runs.length, 0);
        assert.equal(model.battle.best, null);
        for (const key of ['avgCph', 'avgCellsPerHour', 'avgCoins', 'medianFarmSeconds', 'medianFarmWave', 'totalCoins']) assert.equal(model.battle[key], 0, key);
        assert.deepEqual(plain(model.currentRun.reference), { runs: 0, sameTier: false, medianSeconds: 0, medianWave: 0, projectedCoins: 0, progress: 0 });
      },
    ],
    [
      'avgCph weights runs by their length',
      () => {
        const model = buildFrom(minimal({ BattleHistory: [run({ RealTime: 3600, CoinsEarned: 100 }), run({ RealTime: 1800, CoinsEarned: 200 })] }));
        assert.equal(model.battle.avgCph, 200);
        assert.equal(model.battle.runs[1].cph, 400);
      },
    ],
    [
      '"Other" share above 0.001 only',
      () => {
        const model = buildFrom(
          minimal({ BattleHistory: [run({ CoinsEarned: 1000, CoinsFromOrbs: 998.5 }), run({ CoinsEarned: 1000, CoinsFromOrbs: 999.5 })] })
        );
        const [first, second] = model.battle.runs;
        const other = first.coinSources.find((row) => row.name === 'Other');
        assert.ok(Math.abs(other.value - 1.5) < 1e-9);
        assert.ok(Math.abs(other.share - 0.0015) < 1e-9);
        assert.equal(first.coinSources.at(-1).name, 'Other');
        assert.equal(second.coinSources.some((row) => row.name === 'Other'), false);
        assert.equal(first.enemyTypes.length, 0);
      },
    ],
    [
      'best on a tie is the earlier run',
      () => {
        const model = buildFrom(minimal({ BattleHistory: [run({ Wave: 50 }), run({ Wave: 90, CoinsEarned: 1 }), run({ Wave: 90, CoinsEarned: 2 })] }));
        assert.equal(model.battle.best.n, 2);
      },
    ],
    [
      'killers: most frequent first, ties in order of first appearance',
      () => {
        const model = buildFrom(minimal({ BattleHistory: [run({ KilledBy: 2 }), run({ KilledBy: 0 }), run({ KilledBy: 0 }), run({ KilledBy: 2 }), run({ KilledBy: 4 }), run({})] }));
        assert.deepEqual(plain(model.battle.killers), [
          { name: 'Tank', count: 2 },
          { name: 'Basic', count: 2 },
          { name: 'Boss', count: 1 },
          { name: 'Unknown', count: 1 },
        ]);
        assert.equal(buildFrom(minimal({ BattleHistory: [run({ KilledBy: 77 })] })).battle.runs[0].killedBy, 'Enemy type 77');
      },
    ],
    [
      'fewer than 3 same-tier farm runs use all farm runs',
      () => {
        const history = [run({ Tier: 5, RealTime: 1000 }), run({ Tier: 5, RealTime: 2000 }), run({ Tier: 6, RealTime: 9000 }), run({ Tier: 5, IsTournament: true })];
        const few = buildFrom(minimal({ CurrentTier: 5, BattleHistory: history }));
        assert.equal(few.currentRun.reference.sameTier, false);
        assert.equal(few.currentRun.reference.runs, 3);
        const enough = buildFrom(minimal({ CurrentTier: 5, BattleHistory: history.concat([run({ Tier: 5, RealTime: 3000 })]) }));
        assert.equal(enough.currentRun.reference.sameTier, true);
        assert.equal(enough.currentRun.reference.medianSeconds, 2000);
      },
    ],
    [
      'projectedCoins with and without a longer reference',
      () => {
        const history = [run({ RealTime: 7200, Wave: 400 }), run({ RealTime: 7200, Wave: 400 }), run({ RealTime: 7200, Wave: 400 })];
        const longer = buildFrom(minimal({ CurrentTier: 5, CurrentWave: 100, RealTimeThisRound: 3600, CoinsEarnedThisRound: 500, BattleHistory: history }));
        assert.equal(longer.currentRun.reference.projectedCoins, 1000);
        assert.equal(longer.currentRun.reference.progress, 0.25);
        const shorter = buildFrom(minimal({ CurrentTier: 5, CurrentWave: 900, RealTimeThisRound: 9000, CoinsEarnedThisRound: 500, BattleHistory: history }));
        assert.equal(shorter.currentRun.reference.projectedCoins, 500);
        assert.equal(shorter.currentRun.reference.progress, 1);
      },
    ],
    [
      'current-run perks sorted by wave, unnamed ones by index',
      () => {
        const model = buildFrom(minimal({ PerksPicked: [{ Wave: 20, Perk: 1 }, { Wave: 5, Perk: 999 }, 'junk'] }));
        assert.deepEqual(plain(model.currentRun.perks), [
          { wave: 5, index: 999, name: 'Perk #999', pool: 'unknown' },
          { wave: 20, index: 1, name: 'Perk 2', pool: 'standard' },
        ]);
        assert.equal(model.currentRun.perksPicked, 2);
      },
    ],
    [
      'tiers: a met requirement opens a tier above the current one; at or below the current is always open',
      () => {
        const waves = new Array(22).fill(0);
        waves[1] = 400;
        const model = buildFrom(minimal({ CurrentTier: 4, HighestWaveThisTier: waves }));
        const row = (tier) => model.tiers.rows.find((entry) => entry.tier === tier);
        assert.equal(row(2).unlocked, true, 'tier 1 reached wave 350');
        assert.equal(row(3).unlocked, true, 'below the current tier');
        assert.equal(row(4).unlocked, true, 'the current tier');
        assert.equal(row(4).current, true);
        assert.deepEqual(plain(row(5)), { tier: 5, unlocked: false, requirement: { tier: 4, wave: 350 }, coinBonus: sdk.TIER_COIN_BONUS_ROWS[4].coinBonus });
        assert.equal(model.tiers.highest.tier, 1);
        assert.equal(model.tiers.currentRow.tier, 4);
        assert.equal(model.tiers.unlockedCount, 4);
      },
    ],
    [
      'tournaments: move, league names and bests',
      () => {
        const model = buildFrom(
          minimal({
            HighestLeague: 1,
            LeagueID: 9,
            TournamentRecords: [
              { TournamentNumber: 1, Date: '2025-01-01T00:00:00Z', LeagueID: 0, Wave: 300, Rank: 3 },
              { TournamentNumber: 2, Date: '2025-01-08T00:00:00Z', LeagueID: 1, Wave: 500, Rank: 0 },
              { TournamentNumber: 3, Date: '2025-01-15T00:00:00Z', LeagueID: 1, Wave: 500, Rank: 4 },
              { TournamentNumber: 4, Date: '2025-01-22T00:00:00Z', LeagueID: 0, Wave: 200, Rank: 1 },
              { TournamentNumber: 5, Date: '2025-01-29T00:00:00Z', LeagueID: 1, Wave: 100, Rank: 2 },
            ],
          })
        );
        assert.deepEqual(plain(model.tournaments.records.map((record) => record.move)), ['promoted', 'stayed', 'demoted', 'promoted', 'latest']);
        assert.equal(model.tournaments.currentLeague, 'League 10');
        assert.equal(model.tournaments.highestLeague, 'Silver');
        assert.equal(model.tournaments.bestRank.number, 5);
        assert.equal(model.tournaments.bestWave.number, 2);
        assert.equal(model.tournaments.firstPlaces, 1);
        assert.equal(model.tournaments.promotionsThisYear, 2);
        assert.equal(buildFrom(minimal({ TournamentRecords: [{ TournamentNumber: 1, LeagueID: 0 }, { TournamentNumber: 2, LeagueID: 1 }] }), { exportedAt: null }).tournaments.promotionsThisYear, 0);
      },
    ],
    [
      'tournaments: dated and undated records sort by number, the same on every run',
      () => {
        const records = [
          { TournamentNumber: 3, Date: '2025-01-01T00:00:00Z', LeagueID: 0 },
          { TournamentNumber: 1, Date: '2025-03-01T00:00:00Z', LeagueID: 0 },
          { TournamentNumber: 2, LeagueID: 0 },
        ];
        for (let i = 0; i < 3; i += 1) {
          const order = buildFrom(minimal({ TournamentRecords: records.slice(i).concat(records.slice(0, i)) })).tournaments.records.map((record) => record.number);
          assert.deepEqual(plain(order), [1, 2, 3]);
        }
        const dated = buildFrom(minimal({ TournamentRecords: records.slice(0, 2) })).tournaments.records.map((record) => record.number);
        assert.deepEqual(plain(dated), [3, 1], 'all dated: by date');
      },
    ],
    [
      'year: hero stats, labels, groups and comparisons',
      () => {
        const model = buildFrom(
          minimal({
            WrappedStats: [
              { Year: 2025, GameBattlesStarted: 10, GameWavesCleared: 100, KilledBasic: 5, KilledSmartMissils: 2, ModulesEarnedAmount: 3, TournamentPromotionsAmount: 1, IsCount: 7, DiedToBoss: 4, DiedToTank: 6, ChainLightningAmount: 9 },
              { Year: 2024, GameBattlesStarted: 5, KilledBasic: 1 },
              { Year: 0, GameBattlesStarted: 99 },
            ],
          })
        );
        const year = model.year.latest;
        assert.equal(model.year.years.length, 2);
        assert.equal(year.year, 2025);
        assert.equal(year.partial, true);
        assert.equal(year.prevYear, 2024);
        assert.deepEqual(plain(year.heroStats.map((stat) => stat.label)), ['Battles', 'Waves cleared', 'Enemies destroyed', 'Modules earned', 'Promotions']);
        const counter = (key) => year.counters.find((entry) => entry.key === key);
        assert.equal(counter('IsCount').label, 'Wave skip (IS) count');
        assert.equal(counter('KilledSmartMissils').label, 'Smart missiles');
        assert.equal(counter('KilledSmartMissils').group, 'Enemies destroyed');
        assert.equal(counter('GameBattlesStarted').ratio, 2);
        assert.equal(counter('GameWavesCleared').prev, null);
        assert.deepEqual(plain(year.nemesis), { name: 'tank', count: 6, share: 0.6, deathRuns: 10 });
        const enemies = year.highlights.find((entry) => entry.label === 'Enemies destroyed');
        assert.deepEqual([enemies.value, enemies.prev, enemies.ratio], [7, 1, 7]);
        assert.deepEqual(plain(year.weapons), [{ name: 'Chain lightning', uses: 9, prev: null }]);
        assert.deepEqual(Array.from(year.groups), ['Battles', 'Tournaments', 'Ultimate weapons', 'Modules', 'Enemies destroyed', 'Deaths', 'Other']);
        const golden = buildFrom(minimal({ WrappedStats: [{ Year: 2025, GoldenTowerCoinAmount: 5, GameBattlesStarted: 1 }] })).year.latest.heroStats;
        assert.deepEqual(plain(golden.find((stat) => stat.gold)), { label: 'Golden Tower coins', value: 5, prev: null, ratio: null, counter: 'GoldenTowerCoinAmount', gold: true });
      },
    ],
    [
      'lifetime: groups, the partition and its shares',
      () => {
        const model = buildFrom(minimal());
        const coins = model.lifetime.groups.find((group) => group.name === 'Coins');
        const split = coins.rows.filter((row) => row.share !== null);
        assert.deepEqual(plain(split.map((row) => row.key).sort()), ['TotalCoinsEarnedFromBlackHole', 'TotalCoinsEarnedFromGoldenTower']);
        assert.equal(coins.splitTotal, 3.5e12);
        assert.equal(model.lifetime.rows.find((row) => row.key === 'TotalEnemiesDestroyedNormal').label, 'Enemies destroyed: basic');
        assert.equal(model.lifetime.rows.find((row) => row.key === 'TotalCellsEarned_v2').label, 'Cells earned');
        assert.deepEqual(plain(model.lifetime.groups.map((group) => group.name)), ['Coins', 'Enemies destroyed', 'Damage', 'Currencies', 'Upgrades', 'Waves']);
        assert.equal(buildFrom(minimal({ TotalMysteries: 3 })).lifetime.groups.at(-1).name, 'Other');
        const one = buildFrom({ ExportVersion: 1, CardLevel: [], TotalCoinsEarnedFromOrbs: 5, TotalCoinsEarnedFromSpotlight: 0, TotalCoinsEarned: 9 });
        const group = one.lifetime.groups.find((entry) => entry.name === 'Coins');
        assert.equal(group.splitTotal, null);
        assert.ok(group.rows.every((row) => row.share === null));
        assert.deepEqual(plain(one.lifetime.headline[0]), { label: 'Coins earned', key: 'TotalCoinsEarned', value: 9 });
      },
    ],
    [
      'wallet: values null for a non-number, coin spending summed',
      () => {
        const model = buildFrom(minimal({ Coins: 'lots', Gems: 12 }));
        const currency = (key) => model.wallet.currencies.find((entry) => entry.key === key);
        assert.equal(currency('coins').balance, null);
        assert.equal(currency('gems').balance, 12);
        assert.equal(currency('tokens').earned, 300);
        assert.equal(currency('coins').spent, 4.1e12 + 6.5e11 + 2.2e12);
        assert.equal(currency('gems').spentNote, 'on modules only');
        assert.equal(model.wallet.rerollShards, null);
      },
    ],
    [
      'meta: name trimmed, playingFor empty without an export time',
      () => {
        const full = buildFrom(makeExport('full'));
        assert.deepEqual([full.meta.name, full.meta.monogram, full.meta.playingFor, full.meta.inGuild], ['Dark Knight', 'DK', '2 years, 2 months', true]);
        assert.equal(buildFrom(makeExport('full'), { exportedAt: null }).meta.playingFor, '');
      },
    ],
    [
      'overview over the full export',
      () => {
        const model = buildFrom(makeExport('full'));
        assert.deepEqual(plain(model.overview.rings.map((ring) => ring.key)), ['cards', 'modules', 'uws', 'labs', 'relics', 'themes']);
        assert.equal(model.overview.chart.length, 30);
        assert.equal(model.overview.chart.at(-1).n, 40);
        assert.equal(model.overview.tournaments.length, 10);
        assert.equal(model.overview.playSeconds, 9000000);
        assert.equal(model.overview.chartAverage, model.battle.avgCph);
        assert.equal(model.overview.researching.length, 4);
      },
    ],
  ];
  for (const [name, check] of rows) await t.test(name, check);
});

test('the largest export builds without errors and within its lists', () => {
  const model = buildFrom(makeExport('largest'));
  assert.deepEqual(plain(model.errors), []);
  assert.equal(model.battle.runs.length, 2000);
  assert.equal(model.tournaments.count, 200);
  assert.equal(model.year.years.length, 8);
  assert.equal(model.labs.historyCount, 2000);
  assert.equal(model.labs.history.length, 40);
});
