// The profile share images in headless Chromium on the program's own table, the stand-in page API answering
// at once, the model of the largest test export (measured, not asserted). The reference is the route's first
// paint without data (setRoute('profile') with an empty status, until #profile-status is laid out; medians of
// 15), as in profile_page_bench.js. Against it in the same run: GameProfileShare.pages for all 15 pages (goal,
// a first guess: 4x the reference or less). Reported without a goal: one capture of the profile page (median of
// 5, in ms, and its PNG bytes) and the PNG of every page, with the largest.
'use strict';
const { launchBrowser } = require('../../tests/e2e/frontend/support/browser.js');
const { pngHeader } = require('../../tests/e2e/frontend/support/png_header.js');
const { openLargestProfile, firstPaintWithoutData, median } = require('./profile_reference.js');

const RUNS = 15;
const CAPTURES = 5;
const GOAL = 4;

async function main() {
  const session = await launchBrowser({ road: 'shell' });
  try {
    const opened = await openLargestProfile(session);
    const page = opened.page;
    await page.evaluate(() => loadScriptOnce('/profile-share.js'));
    const firstPaint = await firstPaintWithoutData(page, RUNS);
    const result = await page.evaluate(
      async ([runs, captures]) => {
        const share = window.GameProfileShare;
        let pages = [];
        const built = [];
        for (let i = 0; i < runs + 3; i += 1) {
          const start = performance.now();
          pages = share.pages(app.profile.model, gameProfileEnv());
          built.push(performance.now() - start);
        }
        const host = document.createElement('div');
        host.className = 'gp-share-host';
        document.body.appendChild(host);
        const css = share.documentCss(document);
        const captureTimes = [];
        let profilePng = '';
        for (let i = 0; i < captures + 1; i += 1) {
          host.innerHTML = pages[0].html;
          const start = performance.now();
          profilePng = await share.capture(host.firstElementChild, { scale: 2, css });
          if (i > 0) captureTimes.push(performance.now() - start);
        }
        const all = [];
        for (const item of pages) {
          host.innerHTML = item.html;
          all.push({ file: item.file, data: await share.capture(host.firstElementChild, { scale: 2, css }) });
        }
        host.remove();
        return { built: built.slice(3), captureTimes, profilePng, all, count: pages.length };
      },
      [RUNS, CAPTURES]
    );
    const reference = median(firstPaint);
    const pagesMs = median(result.built);
    const ratio = pagesMs / reference;
    console.log(`${'first paint without data (reference)'.padEnd(44)} ${reference.toFixed(3).padStart(9)} ms`);
    console.log(
      `${('pages() for all ' + result.count + ' pages').padEnd(44)} ${pagesMs.toFixed(3).padStart(9)} ms  ${ratio.toFixed(2).padStart(6)}x  goal ≤ ${GOAL}x ${ratio <= GOAL ? 'met' : 'MISSED'}`
    );
    const profile = pngHeader(result.profilePng);
    console.log(`${'capture of the profile page'.padEnd(44)} ${median(result.captureTimes).toFixed(3).padStart(9)} ms  ${profile.bytes} bytes (${profile.width}×${profile.height})`);
    let largest = null;
    for (const item of result.all) {
      const header = pngHeader(item.data);
      console.log(`  ${item.file.padEnd(42)} ${String(header.bytes).padStart(9)} bytes (${header.width}×${header.height})`);
      if (!largest || header.bytes > largest.bytes) largest = Object.assign({ file: item.file }, header);
    }
    console.log(`${'largest page'.padEnd(44)} ${largest.file} ${largest.bytes} bytes (limit 16 MiB per image)`);
    await opened.close();
  } finally {
    await session.close();
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
