// The page API in headless Chromium against the real page bridge (shell_test_server): calls,
// rejections, channels, events, reconnection, and who may connect at all.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const http = require('node:http');
const { startShellServer } = require('./support/shell_server.js');
const { launchChromium } = require('./support/chromium.js');

let server;
let chromium;

test.before(async () => {
  server = await startShellServer();
  chromium = await launchChromium();
});

test.after(async () => {
  if (chromium) await chromium.close();
  if (server) await server.close();
});

async function openBridgePage(extraInit) {
  const opened = await chromium.newPage();
  await opened.page.addInitScript({ content: server.initScript });
  if (extraInit) await opened.page.addInitScript({ content: extraInit });
  await opened.page.goto(server.origin + '/bridge.html');
  return opened;
}

test('the page API is frozen and shaped as the transport expects', async () => {
  const { page } = await openBridgePage();
  const shape = await page.evaluate(() => {
    const api = window.corvaneShell;
    const descriptor = Object.getOwnPropertyDescriptor(window, 'corvaneShell');
    const channel = new api.Channel();
    const second = new api.Channel();
    let idWritable = true;
    try {
      channel.id = 999;
      idWritable = channel.id === 999;
    } catch (error) {
      idWritable = false;
    }
    window.corvaneShell = null;
    return {
      frozen: Object.isFrozen(api),
      writable: descriptor.writable,
      configurable: descriptor.configurable,
      stillThere: window.corvaneShell === api,
      keys: Object.keys(api).sort(),
      bridgeInvoke: window.corvaneBridge.invoke === api.invoke,
      bridgeKeys: Object.keys(window.corvaneBridge),
      onmessage: channel.onmessage,
      idWritable,
      distinctIds: channel.id !== second.id,
      serialised: JSON.stringify({ onEvent: channel }),
      id: channel.id,
    };
  });
  assert.equal(shape.frozen, true);
  assert.equal(shape.writable, false);
  assert.equal(shape.configurable, false);
  assert.equal(shape.stillThere, true);
  assert.deepEqual(shape.keys, ['Channel', 'invoke', 'listen']);
  assert.equal(shape.bridgeInvoke, true);
  assert.deepEqual(shape.bridgeKeys, ['invoke']);
  assert.equal(shape.onmessage, null);
  assert.equal(shape.idWritable, false);
  assert.equal(shape.distinctIds, true);
  assert.equal(shape.serialised, JSON.stringify({ onEvent: { $channel: shape.id } }));
});

test('invoke resolves with the reply and rejects with a string', async () => {
  const { page } = await openBridgePage();
  const outcomes = await page.evaluate(async () => {
    const api = window.corvaneShell;
    const settle = (promise) => promise.then((value) => ({ value }), (error) => ({ error, type: typeof error }));
    return {
      echo: await settle(api.invoke('echo', { value: 'hello', nested: [1, { a: null }] })),
      noArgs: await settle(api.invoke('echo')),
      nullReply: await settle(api.invoke('slow', { ms: 1 })),
      rejected: await settle(api.invoke('reject', { message: 'no such thing' })),
      acl: await settle(api.invoke('window:set_title', { title: 'x' })),
      caseAcl: await settle(api.invoke('Get_App_Info')),
      notFound: await settle(api.invoke('never_handled')),
      program: await settle(api.invoke('get_app_info')),
      array: await settle(api.invoke('echo', [1, 2])),
      text: await settle(api.invoke('echo', 'text')),
      nullArgs: await settle(api.invoke('echo', null)),
      channelArgs: await settle(api.invoke('echo', new api.Channel())),
      noReply: await settle(api.invoke('drop_reply')),
    };
  });
  assert.deepEqual(outcomes.echo, { value: { value: 'hello', nested: [1, { a: null }] } });
  assert.deepEqual(outcomes.noArgs, { value: {} });
  assert.deepEqual(outcomes.nullReply, { value: null });
  assert.deepEqual(outcomes.rejected, { error: 'no such thing', type: 'string' });
  assert.deepEqual(outcomes.acl, { error: 'Command window:set_title not allowed by ACL', type: 'string' });
  assert.deepEqual(outcomes.caseAcl, { error: 'Command Get_App_Info not allowed by ACL', type: 'string' });
  assert.deepEqual(outcomes.notFound, { error: 'Command never_handled not found', type: 'string' });
  assert.deepEqual(outcomes.program, { value: { command: 'get_app_info' } });
  for (const key of ['array', 'text', 'nullArgs', 'channelArgs'])
    assert.deepEqual(outcomes[key], { error: 'Command arguments must be an object', type: 'string' }, key);
  assert.deepEqual(outcomes.noReply, { error: 'Command drop_reply got no reply', type: 'string' });
});

test('arguments over the cap are refused at once, without sending', async () => {
  const { page } = await openBridgePage();
  const error = await page.evaluate(async () => {
    const big = 'x'.repeat(272 * 1024 * 1024 + 10);
    return window.corvaneShell.invoke('echo', { big }).then(() => 'sent', (e) => e);
  });
  assert.equal(error, 'The arguments of echo are too large to send (273 MiB; the limit is 272 MiB)');
  // The connection is still good.
  assert.deepEqual(await page.evaluate(() => window.corvaneShell.invoke('echo', { a: 1 })), { a: 1 });
});

test('a call made before the socket opens goes when it opens', async () => {
  const early = `window.early = window.corvaneShell.invoke('echo', { early: true });`;
  const { page } = await openBridgePage(early);
  assert.deepEqual(await page.evaluate(() => window.early), { early: true });
});

test('channel messages arrive in send order: JSON parsed, binary as a view of the frame', async () => {
  const { page } = await openBridgePage();
  const result = await page.evaluate(async () => {
    const api = window.corvaneShell;
    const channel = new api.Channel();
    const messages = [];
    const count = 3000;
    const done = new Promise((resolve) => {
      channel.onmessage = (message) => {
        messages.push(message);
        if (messages.length === count) resolve();
      };
    });
    const reply = await api.invoke('channel_burst', { onEvent: channel, count, binary_size: 8 });
    await done;
    const problems = [];
    messages.forEach((message, i) => {
      if (i % 3 === 2) {
        if (!(message instanceof Uint8Array)) return problems.push(i + ': not bytes');
        if (message.byteOffset !== 4 || message.buffer.byteLength !== message.length + 4)
          problems.push(i + ': copied');
        const seq = new DataView(message.buffer, message.byteOffset, 4).getUint32(0);
        if (seq !== i || message.length !== 12 || message[11] !== (i & 0xff)) problems.push(i + ': bytes');
      } else if (!message || message.seq !== i) {
        problems.push(i + ': ' + JSON.stringify(message));
      }
    });
    return { reply, problems: problems.slice(0, 5), count: messages.length };
  });
  assert.deepEqual(result.reply, { count: 3000 });
  assert.equal(result.count, 3000);
  assert.deepEqual(result.problems, []);
});

test('listen hears events until unlisten; a throwing handler is reported', async () => {
  const { page, record } = await openBridgePage();
  const heard = await page.evaluate(async () => {
    const api = window.corvaneShell;
    const events = [];
    const unlisten = await api.listen('engine-event', (event) => events.push(event));
    const unlistenThrowing = await api.listen('engine-event', () => {
      throw new Error('handler broke');
    });
    await api.invoke('emit', { count: 5 });
    await new Promise((resolve) => setTimeout(resolve, 200));
    const before = events.length;
    const stopped = unlisten();
    await unlistenThrowing();
    await stopped;
    await api.invoke('emit', { count: 5 });
    await new Promise((resolve) => setTimeout(resolve, 200));
    return { before, after: events.length, first: events[0], last: events[before - 1] };
  });
  assert.equal(heard.before, 5);
  assert.equal(heard.after, 5);
  assert.deepEqual(heard.first, { event: 'engine-event', payload: { n: 0 } });
  assert.deepEqual(heard.last, { event: 'engine-event', payload: { n: 4 } });
  const reports = record.console.filter((line) => line.type === 'error' && line.text.includes('handler broke'));
  assert.equal(reports.length, 5);
});

test('a dropped connection rejects pending calls and keeps every listener', async () => {
  const { page } = await openBridgePage();
  const outcome = await page.evaluate(async () => {
    const api = window.corvaneShell;
    const events = [];
    await api.listen('engine-event', (event) => events.push(event.payload.n));
    const pendingSlow = api.invoke('slow', { ms: 3000 }).then(() => 'resolved', (e) => e);
    const dropped = await api.invoke('drop_connection').then(() => 'resolved', (e) => e);
    const slow = await pendingSlow;
    // The next call waits for the reconnection, then the same handler hears the events.
    await api.invoke('emit', { count: 3 });
    const deadline = Date.now() + 10000;
    while (events.length < 3 && Date.now() < deadline) await new Promise((resolve) => setTimeout(resolve, 50));
    return { dropped, slow, events };
  });
  assert.equal(outcome.dropped, 'Lost the connection to Corvane');
  assert.equal(outcome.slow, 'Lost the connection to Corvane');
  assert.deepEqual(outcome.events, [0, 1, 2]);
});

test('sockets without the right secret, from another origin or a rebound name are refused', async () => {
  const foreign = http.createServer((request, response) => {
    response.writeHead(200, { 'Content-Type': 'text/html' });
    response.end('<!doctype html><title>foreign</title>');
  });
  await new Promise((resolve) => foreign.listen(0, '127.0.0.1', resolve));
  try {
    const foreignOrigin = 'http://127.0.0.1:' + foreign.address().port;
    const tryOpen = (page, protocols) =>
      page.evaluate(([port, list]) => new Promise((resolve) => {
        const socket = new WebSocket('ws://127.0.0.1:' + port + '/ipc', list);
        socket.onopen = () => {
          socket.close();
          resolve('open');
        };
        socket.onclose = () => resolve('refused');
      }), [server.port, protocols]);
    const right = ['corvane.v1', 'corvane.secret.' + server.secret];

    const own = (await openBridgePage()).page;
    assert.equal(await tryOpen(own, right), 'open');
    assert.equal(await tryOpen(own, ['corvane.v1']), 'refused');
    const wrong = server.secret.slice(0, -1) + (server.secret.endsWith('0') ? '1' : '0');
    assert.equal(await tryOpen(own, ['corvane.v1', 'corvane.secret.' + wrong]), 'refused');

    const { page: other } = await chromium.newPage();
    await other.addInitScript({ content: server.initScript });
    await other.goto(foreignOrigin + '/');
    assert.equal(await other.evaluate(() => typeof window.corvaneShell), 'undefined');
    assert.equal(await tryOpen(other, right), 'refused');

    const { page: rebound } = await chromium.newPage();
    const response = await rebound.goto('http://rebind.test:' + server.port + '/index.html');
    assert.equal(response.status(), 403);
  } finally {
    // Chromium keeps its idle connection open; close() alone would wait for it.
    foreign.closeAllConnections();
    await new Promise((resolve) => foreign.close(resolve));
  }
});
