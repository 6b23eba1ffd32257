// The page's security policy as the http road serves it, in headless Chromium: what the policy
// lets through and what it stops.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const http = require('node:http');
const { startShellServer } = require('./support/shell_server.js');
const { launchChromium } = require('./support/chromium.js');

let server;
let chromium;
let other;

test.before(async () => {
  server = await startShellServer();
  chromium = await launchChromium();
  // Another loopback origin: answers anything, and would accept a WebSocket upgrade's TCP connection.
  other = http.createServer((request, response) => {
    response.writeHead(200, { 'Access-Control-Allow-Origin': '*', 'Content-Type': 'text/plain' });
    response.end('reachable');
  });
  await new Promise((resolve) => other.listen(0, '127.0.0.1', resolve));
});

test.after(async () => {
  if (chromium) await chromium.close();
  if (server) await server.close();
  if (other) {
    other.closeAllConnections();
    await new Promise((resolve) => other.close(resolve));
  }
});

test('csp.html: inline script stopped once, inline style, data: and blob: images allowed', async () => {
  const { page } = await chromium.newPage();
  const response = await page.goto(server.origin + '/csp.html');
  assert.match(response.headers()['content-security-policy'], /connect-src 'self' ipc: ws:\/\/127\.0\.0\.1:\d+;/);
  await page.waitForFunction(() => document.getElementById('data-image').complete);
  const seen = await page.evaluate(async () => {
    const canvas = document.createElement('canvas');
    canvas.width = 2;
    canvas.height = 2;
    const blob = await new Promise((resolve) => canvas.toBlob(resolve, 'image/png'));
    const blobImage = new Image();
    const blobLoaded = await new Promise((resolve) => {
      blobImage.onload = () => resolve(true);
      blobImage.onerror = () => resolve(false);
      blobImage.src = URL.createObjectURL(blob);
    });
    return {
      inlineRan: window.inlineScriptRan === true,
      color: getComputedStyle(document.getElementById('styled')).color,
      dataWidth: document.getElementById('data-image').naturalWidth,
      blobLoaded,
      violations: window.violations.slice(),
    };
  });
  assert.equal(seen.inlineRan, false);
  assert.equal(seen.color, 'rgb(1, 2, 3)');
  assert.equal(seen.dataWidth, 1);
  assert.equal(seen.blobLoaded, true);
  const scripts = seen.violations.filter((v) => v.directive.startsWith('script-src'));
  assert.equal(scripts.length, 1, JSON.stringify(seen.violations));
  assert.equal(scripts[0].blocked, 'inline');
});

test('csp.html: other loopback origins, forms and plug-in objects are stopped', async () => {
  const { page } = await chromium.newPage();
  await page.goto(server.origin + '/csp.html');
  const otherPort = other.address().port;
  const seen = await page.evaluate(async (port) => {
    const fetched = await fetch('http://127.0.0.1:' + port + '/').then(() => 'fetched', () => 'refused');
    const socket = await new Promise((resolve) => {
      let ws;
      try {
        ws = new WebSocket('ws://127.0.0.1:' + port + '/');
      } catch (error) {
        resolve('refused');
        return;
      }
      ws.onopen = () => resolve('open');
      ws.onerror = () => resolve('refused');
    });
    document.getElementById('form').submit();
    await new Promise((resolve) => setTimeout(resolve, 300));
    return { fetched, socket, location: location.pathname, violations: window.violations.slice() };
  }, otherPort);
  assert.equal(seen.fetched, 'refused');
  assert.equal(seen.socket, 'refused');
  assert.equal(seen.location, '/csp.html');
  const directives = seen.violations.map((v) => v.directive);
  assert.ok(directives.includes('connect-src'), JSON.stringify(seen.violations));
  assert.ok(directives.includes('form-action'), JSON.stringify(seen.violations));
  assert.ok(directives.includes('object-src'), JSON.stringify(seen.violations));
});
