// The page bridge seen from the page (measured, not asserted), in headless Chromium against
// shell_bench_server: events per second reaching a `listen` handler, the median round trip of
// `invoke("echo")`, and a 3.6 MB script over the http road, with and without Brotli.
'use strict';
const http = require('node:http');
const zlib = require('node:zlib');
const path = require('node:path');
const { startShellServer } = require('../../tests/e2e/shell/support/shell_server.js');
const { launchChromium } = require('../../tests/e2e/shell/support/chromium.js');

const EVENTS = 20000;
const CALLS = 300;
const LOADS = 10;
const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];

function fetchBig(port, brotli) {
  return new Promise((resolve, reject) => {
    const started = process.hrtime.bigint();
    const headers = brotli ? { 'Accept-Encoding': 'br' } : {};
    http.get({ host: '127.0.0.1', port, path: '/big.js', headers }, (response) => {
      const chunks = [];
      response.on('data', (chunk) => chunks.push(chunk));
      response.on('end', () => {
        let body = Buffer.concat(chunks);
        const wire = body.length;
        if (response.headers['content-encoding'] === 'br') body = zlib.brotliDecompressSync(body);
        resolve({ ms: Number(process.hrtime.bigint() - started) / 1e6, wire, size: body.length });
      });
    }).on('error', reject);
  });
}

async function main() {
  process.env.CORVANE_SHELL_TEST_SERVER =
    process.env.CORVANE_SHELL_BENCH_SERVER || path.join(__dirname, '../../build/release/bench/shell/shell_bench_server');
  const server = await startShellServer();
  const chromium = await launchChromium();
  try {
    const { page } = await chromium.newPage();
    await page.addInitScript({ content: server.initScript });
    await page.goto(server.origin + '/bridge.html');
    const inPage = await page.evaluate(async ([events, calls]) => {
      const api = window.corvaneShell;
      let heard = 0;
      let done;
      const all = new Promise((resolve) => { done = resolve; });
      await api.listen('engine-event', () => {
        heard += 1;
        if (heard === events) done();
      });
      const started = performance.now();
      await api.invoke('emit', { count: events });
      await all;
      const eventsPerSecond = events / ((performance.now() - started) / 1000);
      const trips = [];
      for (let i = 0; i < calls; i += 1) {
        const t = performance.now();
        await api.invoke('echo', { i });
        trips.push(performance.now() - t);
      }
      trips.sort((a, b) => a - b);
      return { eventsPerSecond, medianInvokeMs: trips[Math.floor(trips.length / 2)] };
    }, [EVENTS, CALLS]);
    const scriptLoads = [];
    for (let i = 0; i < LOADS; i += 1) {
      scriptLoads.push(await page.evaluate(() => new Promise((resolve, reject) => {
        const t = performance.now();
        const script = document.createElement('script');
        script.src = '/big.js?' + Math.random();
        script.onload = () => resolve(performance.now() - t);
        script.onerror = reject;
        document.head.appendChild(script);
      })));
    }
    const plain = [];
    const brotli = [];
    let sizes;
    for (let i = 0; i < LOADS; i += 1) {
      const a = await fetchBig(server.port, false);
      const b = await fetchBig(server.port, true);
      plain.push(a.ms);
      brotli.push(b.ms);
      sizes = { plain: a.wire, brotli: b.wire, decoded: b.size };
    }
    console.log(`[bench] page bridge: ${Math.round(inPage.eventsPerSecond)} events/s to a listen handler, ` +
      `invoke("echo") median ${inPage.medianInvokeMs.toFixed(3)} ms`);
    console.log(`[bench] 3.6 MB script as a page script (no br over http): median ${median(scriptLoads).toFixed(1)} ms`);
    console.log(`[bench] 3.6 MB script over the http road: identity ${median(plain).toFixed(1)} ms ` +
      `(${sizes.plain} bytes), br ${median(brotli).toFixed(1)} ms with decoding (${sizes.brotli} bytes)`);
  } finally {
    await chromium.close();
    await server.close();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
