// The profile model's benchmark under node (measured, not asserted), on the largest fixture export: the
// kit's decodeInflatedSave of its bytes and GameProfileData.build of the result, each against JSON.parse of
// the same text in the same run; median of 15 after 3 warm-up runs. Goals (first guesses): decode ≤ 4× and
// build ≤ 4× the parse. Also printed: the export's size, and towersdk.js and profile-data.js raw and Brotli.
// Run with CORVANE_STATIC_GEN naming the release build's static-gen folder (scripts/bench does).
'use strict';
const fs = require('node:fs');
const zlib = require('node:zlib');
const { loadPageScript, pageScriptPath } = require('../../tests/e2e/frontend/support/load_app.js');
const { exportText } = require('../../tests/e2e/frontend/support/export_fixture.js');

const WARM_UP = 3;
const RUNS = 15;
const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];
const brotli = (file) =>
  zlib.brotliCompressSync(fs.readFileSync(file), { params: { [zlib.constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
const kib = (bytes) => (bytes / 1024).toFixed(1) + ' KiB';

function time(run) {
  const start = process.hrtime.bigint();
  run();
  return Number(process.hrtime.bigint() - start) / 1e6;
}

function main() {
  const sdk = loadPageScript('/vendor/towersdk.js').TowerSDK;
  const GameProfileData = loadPageScript('/profile-data.js').GameProfileData;
  const text = exportText('largest');
  const bytes = new TextEncoder().encode(text);
  const json = JSON.parse(text);
  const root = sdk.decodeInflatedSave(bytes);
  const options = { exportedAt: json.ExportedAt, now: Date.parse(json.ExportedAt) };
  const parse = [];
  const decode = [];
  const build = [];
  for (let i = 0; i < WARM_UP + RUNS; i += 1) {
    const p = time(() => JSON.parse(text));
    const d = time(() => sdk.decodeInflatedSave(bytes));
    const b = time(() => GameProfileData.build(sdk, root, json, options));
    if (i >= WARM_UP) {
      parse.push(p);
      decode.push(d);
      build.push(b);
    }
  }
  const reference = median(parse);
  console.log(`[profile] export ${kib(bytes.length)} (${json.BattleHistory.length} runs, ${json.Inventory.length} modules)`);
  console.log(`[profile] JSON.parse           ${reference.toFixed(2)} ms (reference)`);
  console.log(`[profile] decodeInflatedSave   ${median(decode).toFixed(2)} ms  ratio ${(median(decode) / reference).toFixed(2)} (goal ≤ 4)`);
  console.log(`[profile] GameProfileData.build ${median(build).toFixed(2)} ms  ratio ${(median(build) / reference).toFixed(2)} (goal ≤ 4)`);
  for (const key of ['/vendor/towersdk.js', '/profile-data.js']) {
    const file = pageScriptPath(key);
    console.log(`[profile] ${key} ${kib(fs.statSync(file).size)} raw, ${kib(brotli(file))} Brotli`);
  }
}

main();
