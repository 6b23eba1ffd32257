// The upgrade path benchmark under node (measured, not asserted), on the largest fixture export: a 145-step
// planEffectiveEconomyPath ("time", inputs from UpgradePathsInputs.build), that build itself and a 145-step
// planEffectiveDamagePath ("lab-time", the kit's zero eDamage inputs), each against decodeInflatedSave of the
// same export in the same run (the page decodes once per export); median of 15 after 3 warm-up runs. Goals
// (first guesses): each planner run ≤ 2× the decode; the builds together ≤ 1× (only `build` exists so far:
// buildDefense and buildDamage are not built).
// Run with CORVANE_STATIC_GEN naming the release build's static-gen folder (scripts/bench does).
'use strict';
const { loadPageScript } = require('../../tests/e2e/frontend/support/load_app.js');
const { exportText } = require('../../tests/e2e/frontend/support/export_fixture.js');

const WARM_UP = 3;
const RUNS = 15;
const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];
const copy = (value) => JSON.parse(JSON.stringify(value));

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
  const damage = { config: copy(sdk.zeroEffectiveDamageConfig), levels: copy(sdk.ZERO_EFFECTIVE_DAMAGE_LEVELS), variant: 'lab-time', steps: 145 };
  const decode = [];
  const economy = [];
  const build = [];
  const damagePlan = [];
  for (let i = 0; i < WARM_UP + RUNS; i += 1) {
    const d = time(() => sdk.decodeInflatedSave(bytes));
    const b = time(() => Inputs.build(sdk, root));
    const e = time(() => sdk.planEffectiveEconomyPath({ ...econ.options, config: econ.config, levels: econ.levels, variant: 'time', steps: 145 }));
    const g = time(() => sdk.planEffectiveDamagePath(damage));
    if (i >= WARM_UP) {
      decode.push(d);
      economy.push(e);
      build.push(b);
      damagePlan.push(g);
    }
  }
  const reference = median(decode);
  console.log(`[paths] decodeInflatedSave          ${reference.toFixed(2)} ms (reference)`);
  console.log(`[paths] UpgradePathsInputs.build    ${median(build).toFixed(2)} ms  ratio ${(median(build) / reference).toFixed(3)} (goal: the builds together ≤ 1)`);
  console.log(`[paths] planEffectiveEconomyPath    ${median(economy).toFixed(2)} ms  ratio ${(median(economy) / reference).toFixed(3)} (goal ≤ 2)`);
  console.log(`[paths] planEffectiveDamagePath     ${median(damagePlan).toFixed(2)} ms  ratio ${(median(damagePlan) / reference).toFixed(3)} (goal ≤ 2)`);
}

main();
