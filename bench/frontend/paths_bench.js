// The upgrade path benchmark under node (measured, not asserted), on the largest fixture export: a 145-step
// planEffectiveEconomyPath ("time", inputs from UpgradePathsInputs.build), the three builds (build,
// buildDefense and buildDamage, as the page calls them: the last two reuse the eEcon inputs) and a 145-step
// planEffectiveDamagePath ("lab-time", inputs from buildDamage), each against decodeInflatedSave of the same
// export in the same run (the page decodes once per export); median of 15 after 3 warm-up runs. Goals (first
// guesses): each planner run ≤ 2× the decode; the three builds together ≤ 1×.
// Run with CORVANE_STATIC_GEN naming the release build's static-gen folder (scripts/bench does).
'use strict';
const { loadPageScript } = require('../../tests/e2e/frontend/support/load_app.js');
const { exportText } = require('../../tests/e2e/frontend/support/export_fixture.js');

const WARM_UP = 3;
const RUNS = 15;
const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];

function time(run) {
  const start = process.hrtime.bigint();
  run();
  return Number(process.hrtime.bigint() - start) / 1e6;
}

function main() {
  const sdk = loadPageScript('/vendor/towersdk.js').TowerSDK;
  const Inputs = loadPageScript('/upgrade-paths-inputs.js').UpgradePathsInputs;
  const bytes = new TextEncoder().encode(exportText('largest'));
  const root = sdk.decodeInflatedSave(bytes);
  const econ = Inputs.build(sdk, root);
  const built = Inputs.buildDamage(sdk, root, {}, econ);
  const damage = { ...built.options, config: built.config, levels: built.levels, variant: 'lab-time', steps: 145 };
  const decode = [];
  const economy = [];
  const build = [];
  const defense = [];
  const damageBuild = [];
  const builds = [];
  const damagePlan = [];
  for (let i = 0; i < WARM_UP + RUNS; i += 1) {
    const d = time(() => sdk.decodeInflatedSave(bytes));
    let inputs;
    const b = time(() => (inputs = Inputs.build(sdk, root)));
    const h = time(() => Inputs.buildDefense(sdk, root, {}, inputs));
    const a = time(() => Inputs.buildDamage(sdk, root, {}, inputs));
    const e = time(() => sdk.planEffectiveEconomyPath({ ...econ.options, config: econ.config, levels: econ.levels, variant: 'time', steps: 145 }));
    const g = time(() => sdk.planEffectiveDamagePath(damage));
    if (i >= WARM_UP) {
      decode.push(d);
      economy.push(e);
      build.push(b);
      defense.push(h);
      damageBuild.push(a);
      builds.push(b + h + a);
      damagePlan.push(g);
    }
  }
  const reference = median(decode);
  console.log(`[paths] decodeInflatedSave          ${reference.toFixed(2)} ms (reference)`);
  console.log(`[paths] UpgradePathsInputs.build    ${median(build).toFixed(2)} ms  ratio ${(median(build) / reference).toFixed(3)}`);
  console.log(`[paths] buildDefense                ${median(defense).toFixed(2)} ms  ratio ${(median(defense) / reference).toFixed(3)}`);
  console.log(`[paths] buildDamage                 ${median(damageBuild).toFixed(2)} ms  ratio ${(median(damageBuild) / reference).toFixed(3)}`);
  console.log(`[paths] the three builds together   ${median(builds).toFixed(2)} ms  ratio ${(median(builds) / reference).toFixed(3)} (goal ≤ 1)`);
  console.log(`[paths] planEffectiveEconomyPath    ${median(economy).toFixed(2)} ms  ratio ${(median(economy) / reference).toFixed(3)} (goal ≤ 2)`);
  console.log(`[paths] planEffectiveDamagePath     ${median(damagePlan).toFixed(2)} ms  ratio ${(median(damagePlan) / reference).toFixed(3)} (goal ≤ 2)`);
}

main();
