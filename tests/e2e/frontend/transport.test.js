// The front-end transport under node: a stand-in page API (or none) and stubs for fetch, WebSocket, location
// and the console.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { createTransport, COMMAND_MAP } = require(path.join(__dirname, '../../../static/transport.js'));
const { installStubPageApi } = require('./support/stub_page_api.js');

function shellScope(options) {
  const warnings = [];
  const fetches = [];
  const scope = {
    console: { warn: (...args) => warnings.push(args) },
    fetch: (url, init) => {
      fetches.push({ url, init });
      return Promise.resolve({ json: () => Promise.resolve({ fetched: url }) });
    },
  };
  const stub = installStubPageApi(scope, options);
  return { scope, stub, warnings, fetches, transport: createTransport(scope) };
}

const flush = () => new Promise((resolve) => setImmediate(resolve));

// Every row of the route table and the dynamic routes: [method, path, body, command, arguments].
const ROUTES = [
  ['GET', '/api/stats', undefined, 'get_stats', {}],
  ['GET', '/api/stats/claims?limit=10', undefined, 'get_claims', { limit: 10, offset: 0 }],
  ['GET', '/api/stats/claims', undefined, 'get_claims', { limit: 50, offset: 0 }],
  ['GET', '/api/stats/claims?offset=20&limit=5', undefined, 'get_claims', { limit: 5, offset: 20 }],
  ['GET', '/api/settings', undefined, 'get_settings', {}],
  ['PATCH', '/api/settings', undefined, 'patch_settings', { settings: {} }],
  ['PATCH', '/api/settings', { settings: { dry_run: true }, x: 1 }, 'patch_settings', { settings: { dry_run: true } }],
  ['POST', '/api/database/cleanup-moving-gems', undefined, 'cleanup_moving_gems', {}],
  ['GET', '/api/database/export', undefined, 'export_database_to_file', {}],
  ['GET', '/api/health/preview', undefined, 'health_preview', {}],
  ['POST', '/api/database/import', { a: 1 }, 'import_database_from_file', { a: 1 }],
  ['POST', '/api/log/export', undefined, 'export_activity_log', { text: '' }],
  ['POST', '/api/log/export', { text: 'lines' }, 'export_activity_log', { text: 'lines' }],
  ['POST', '/api/profile/share-images', undefined, 'export_share_images', { images: [] }],
  ['POST', '/api/support/prepare', { description: 'd' }, 'prepare_support_report', { input: { description: 'd' } }],
  ['POST', '/api/support/send', { draft_id: 'd' }, 'send_support_report', { draftId: 'd' }],
  ['POST', '/api/support/save', { draft_id: 'e' }, 'save_support_report', { draftId: 'e' }],
  [
    'POST',
    '/api/adb/pair',
    { pairing_address: '1.2.3.4:5', device_address: '1.2.3.4:6', pairing_code: '123456' },
    'pair_wireless_device',
    { pairingAddress: '1.2.3.4:5', deviceAddress: '1.2.3.4:6', pairingCode: '123456' },
  ],
  ['GET', '/api/game/save/export', undefined, 'export_game_save_to_file', {}],
  ['GET', '/api/game/profile', undefined, 'get_game_profile', {}],
  ['POST', '/api/game/profile/refresh', undefined, 'refresh_game_profile', {}],
  ['GET', '/api/game/tool-export', undefined, 'get_game_tool_export', {}],
  ['GET', '/api/controls', undefined, 'list_game_controls', {}],
  ['GET', '/api/device-controls', undefined, 'list_device_controls', {}],
  ['GET', '/api/app-info', undefined, 'get_app_info', {}],
  ['POST', '/api/open-url', { url: 5 }, 'open_external_url', { url: '5' }],
  ['POST', '/api/open-url', {}, 'open_external_url', { url: '' }],
  ['GET', '/api/screen/info', undefined, 'get_screen_info', {}],
  ['GET', '/api/screen/frame', undefined, 'get_screen_frame', {}],
  ['GET', '/api/screen/stream/status', undefined, 'get_screen_stream_status', {}],
  ['POST', '/api/screen/stream/stop', undefined, 'stop_screen_stream', {}],
  ['POST', '/api/screen/control', { eventType: 'key', keycode: 4 }, 'screen_control_event', { eventType: 'key', keycode: 4 }],
  ['GET', '/api/engine/status', undefined, 'get_engine_status', {}],
  ['POST', '/api/engine/start', undefined, 'engine_start', {}],
  ['POST', '/api/engine/stop', undefined, 'engine_stop', {}],
  ['GET', '/api/updates/status', undefined, 'get_update_status', {}],
  ['POST', '/api/updates/check', undefined, 'check_for_updates', {}],
  ['POST', '/api/updates/dismiss', undefined, 'dismiss_update', {}],
  ['POST', '/api/updates/open-download', undefined, 'open_update_download', {}],
  ['GET', '/api/automations', undefined, 'list_automations', {}],
  ['POST', '/api/device-controls/find_package', { x: 1 }, 'execute_device_control', { action: 'find_package' }],
  ['POST', '/api/controls/a%20b/c', undefined, 'execute_game_control', { action: 'a%20b/c' }],
  ['PATCH', '/api/automations/nuke_fleet', { enabled: true }, 'patch_automation', { name: 'nuke_fleet', enabled: true }],
  ['PATCH', '/api/automations/nuke_fleet', { name: 'x' }, 'patch_automation', { name: 'x' }],
];

function request(transport, method, route, body) {
  if (method === 'GET') return transport.get(route);
  return method === 'POST' ? transport.post(route, body) : transport.patch(route, body);
}

test('every route reaches its command with its arguments', async () => {
  for (const [method, route, body, command, args] of ROUTES) {
    const { stub, transport, fetches } = shellScope();
    await request(transport, method, route, body);
    assert.deepEqual(stub.calls, [{ via: 'shell', command, args }], `${method} ${route}`);
    assert.equal(fetches.length, 0);
  }
  const covered = new Set(ROUTES.map(([method, route]) => method + ' ' + route.split('?')[0]));
  const uncovered = Object.keys(COMMAND_MAP).filter((key) => COMMAND_MAP[key] !== null && !covered.has(key));
  assert.deepEqual(uncovered, []);
});

test('a route without a command goes out over HTTP, under the shell too', async () => {
  for (const [method, route] of [
    ['PATCH', '/api/automations/'],
    ['GET', '/api/nowhere'],
    ['POST', '/api/nowhere'],
    ['POST', '/api/screen/stream/start'],
  ]) {
    const { stub, transport, fetches } = shellScope();
    await request(transport, method, route, undefined);
    assert.deepEqual(stub.calls, [], route);
    assert.equal(fetches.length, 1);
    assert.equal(fetches[0].url, route);
    assert.equal(method === 'GET' ? undefined : fetches[0].init.method, method === 'GET' ? undefined : method);
  }
});

test('replies are unwrapped for GET and wrapped for POST and PATCH', async () => {
  const cases = [
    // [method, route, reply, expected json()]
    ['GET', '/api/stats', null, {}],
    ['GET', '/api/stats', undefined, {}],
    ['POST', '/api/database/cleanup-moving-gems', null, { ok: true }],
    ['POST', '/api/database/cleanup-moving-gems', { deleted: 1 }, { deleted: 1, ok: true }],
    ['POST', '/api/database/cleanup-moving-gems', [1], [1]],
    ['POST', '/api/database/cleanup-moving-gems', { ok: false }, { ok: false }],
    ['POST', '/api/engine/start', null, {}],
    ['POST', '/api/engine/start', { started: 1 }, { started: 1 }],
    ['POST', '/api/controls/x', null, {}],
    ['PATCH', '/api/automations/a', { name: 'a' }, { name: 'a' }],
  ];
  for (const [method, route, reply, expected] of cases) {
    const { transport } = shellScope({ replies: { [findCommandName(route, method)]: { value: reply } } });
    const result = await request(transport, method, route, undefined);
    const value = method === 'GET' ? result : await result.json();
    assert.deepEqual(value, expected, `${method} ${route} ${JSON.stringify(reply)}`);
  }
  const failure = { ok: false, error: 'x' };
  const { transport } = shellScope({ replies: { engine_start: { value: failure } } });
  const response = await transport.post('/api/engine/start');
  assert.equal(response.ok, true);
  assert.equal(response.status, 200);
  assert.deepEqual(await response.json(), failure);
  assert.equal(await response.text(), JSON.stringify(failure));
});

test('the same reply object gets ok added in place', async () => {
  const scope = { console: console };
  const reply = { deleted: 1 };
  scope.corvaneShell = { invoke: () => Promise.resolve(reply) };
  const result = await createTransport(scope).post('/api/database/cleanup-moving-gems');
  assert.equal(await result.json(), reply);
  assert.equal(reply.ok, true);
});

function findCommandName(route, method) {
  const row = ROUTES.find(([m, r]) => m === method && r.split('?')[0] === route.split('?')[0]);
  if (row) return row[3];
  return { '/api/controls/x': 'execute_game_control', '/api/automations/a': 'patch_automation' }[route];
}

test('a rejection reaches the caller as the same value', async () => {
  const reason = { code: 7 };
  for (const method of ['GET', 'POST', 'PATCH']) {
    const { transport } = shellScope({
      replies: { get_settings: { reject: reason }, patch_settings: { reject: reason }, engine_start: { reject: reason } },
    });
    const route = method === 'POST' ? '/api/engine/start' : '/api/settings';
    await assert.rejects(request(transport, method, route, undefined), (error) => error === reason);
  }
});

test('the bridge serves when the page API has no invoke; neither means no shell', async () => {
  const { stub, transport } = shellScope({ shell: false });
  assert.equal(transport.IS_SHELL, true);
  await transport.get('/api/stats');
  assert.deepEqual(stub.calls, [{ via: 'bridge', command: 'get_stats', args: {} }]);

  const fetches = [];
  const plain = createTransport({ fetch: (url) => (fetches.push(url), Promise.resolve({ json: async () => 1 })) });
  assert.equal(plain.IS_SHELL, false);
  assert.equal(await plain.get('/api/stats'), 1);
  assert.deepEqual(fetches, ['/api/stats']);
});

test('the screen stream: channel, queue, status and acknowledgements', async (t) => {
  await t.test('no channel class: an error status and nothing invoked', async () => {
    const { stub, transport } = shellScope({ channel: false });
    const status = await transport.startScreenStream({ onEvent() {} });
    assert.equal(status.ok, false);
    assert.equal(status.running, false);
    assert.equal(status.state, 'error');
    assert.equal(typeof status.error, 'string');
    assert.ok(status.error.length > 0);
    assert.deepEqual(stub.calls, []);
  });

  await t.test('the channel carries messages to onEvent', async () => {
    const { stub, transport } = shellScope({ replies: { start_screen_stream: { value: { ok: true, running: true } } } });
    const messages = [];
    const status = await transport.startScreenStream({ onEvent: (message) => messages.push(message) });
    assert.deepEqual(status, { ok: true, running: true });
    assert.deepEqual(stub.calls, [{ via: 'shell', command: 'start_screen_stream', args: { onEvent: { channel: 0 } } }]);
    stub.channels[0].onmessage({ kind: 'frame' });
    assert.deepEqual(messages, [{ kind: 'frame' }]);
  });

  await t.test('a stop asked during a held start runs after it; status and acks bypass', async () => {
    const { stub, transport } = shellScope({
      replies: { start_screen_stream: { hold: true }, stop_screen_stream: { value: { running: false } } },
    });
    const start = transport.startScreenStream({});
    const stop = transport.stopScreenStream();
    await flush();
    transport.getScreenStreamStatus();
    transport.acknowledgeScreenVideo(7, 9);
    await flush();
    assert.deepEqual(stub.commands(), ['start_screen_stream', 'get_screen_stream_status', 'acknowledge_screen_video']);
    assert.deepEqual(stub.calls[2].args, { streamId: 7, sequence: 9 });
    stub.release('start_screen_stream', { running: true });
    assert.deepEqual(await start, { running: true });
    assert.deepEqual(await stop, { running: false });
    assert.deepEqual(stub.commands().slice(3), ['stop_screen_stream']);
  });

  await t.test('a rejected start still rejects for its caller and blocks nothing', async () => {
    const { stub, transport } = shellScope({ replies: { start_screen_stream: { hold: true } } });
    const start = transport.startScreenStream({});
    const stop = transport.stopScreenStream();
    await flush();
    stub.rejectHeld('start_screen_stream', 'no device');
    await assert.rejects(start, (error) => error === 'no device');
    await stop;
    assert.deepEqual(stub.commands(), ['start_screen_stream', 'stop_screen_stream']);
  });

  await t.test('screen controls: event_type becomes eventType', async () => {
    const { stub, transport } = shellScope();
    await transport.sendScreenControl({ event_type: 'touch', action: 'down' });
    await transport.sendScreenControl({ event_type: 'touch', eventType: 'key', keycode: 3 });
    assert.deepEqual(
      stub.calls.map((call) => call.args),
      [
        { eventType: 'touch', action: 'down' },
        { eventType: 'key', keycode: 3 },
      ]
    );
  });
});

test('engine events under the shell', async (t) => {
  await t.test('one listener; payloads reach onMessage; onOpen after registration', async () => {
    const { stub, transport } = shellScope({ listen: 'hold' });
    const seen = [];
    transport.connectEvents({ onOpen: () => seen.push('open'), onMessage: (payload) => seen.push(payload) });
    await flush();
    assert.deepEqual(seen, []);
    stub.releaseListen();
    await flush();
    assert.deepEqual(seen, ['open']);
    stub.emit({ event: 'engine_started' });
    assert.deepEqual(seen, ['open', { event: 'engine_started' }]);
    assert.deepEqual(
      stub.listeners.map((listener) => listener.event),
      ['engine-event']
    );
  });

  await t.test('close before registration unlistens when it arrives, without onOpen', async () => {
    const { stub, transport } = shellScope({ listen: 'hold' });
    let opened = false;
    const handle = transport.connectEvents({ onOpen: () => (opened = true) });
    handle.close();
    stub.releaseListen();
    await flush();
    assert.equal(opened, false);
    assert.deepEqual(stub.unlistened, ['engine-event']);
  });

  await t.test('close after registration unlistens at once', async () => {
    const { stub, transport } = shellScope();
    const handle = transport.connectEvents({});
    await flush();
    handle.close();
    handle.close();
    assert.deepEqual(stub.unlistened, ['engine-event']);
  });

  for (const [name, options] of [
    ['no listen function (bridge only)', { shell: false }],
    ['a refused registration', { listen: 'reject' }],
  ]) {
    await t.test(name + ': warning, onError, onClose and no retry', async () => {
      const { stub, transport, warnings } = shellScope(options);
      const seen = [];
      transport.connectEvents({
        onOpen: () => seen.push('open'),
        onError: (error) => seen.push(['error', error instanceof Error]),
        onClose: (info) => seen.push(['close', info]),
      });
      await flush();
      await flush();
      assert.equal(warnings.length, 1);
      assert.ok(warnings[0][1] instanceof Error);
      assert.equal(seen.length, 2);
      assert.deepEqual(seen[0], ['error', true]);
      assert.equal(seen[1][1].code, 0);
      assert.equal(seen[1][1].wasClean, false);
      assert.equal(seen[1][1].reason, warnings[0][1].message);
      assert.ok(stub.listeners.length <= 1);
    });
  }
});

function fallbackScope(protocol) {
  const fetches = [];
  const warnings = [];
  const sockets = [];
  class FakeSocket {
    constructor(url) {
      this.url = url;
      this.closed = false;
      sockets.push(this);
    }
    close() {
      this.closed = true;
    }
  }
  const scope = {
    location: { protocol, host: 'example.test:8080' },
    WebSocket: FakeSocket,
    console: { warn: (...args) => warnings.push(args) },
    fetch: (url, init) => {
      fetches.push({ url, init });
      return Promise.resolve({ json: () => Promise.resolve({ fetched: url }), status: 204 });
    },
  };
  return { transport: createTransport(scope), fetches, warnings, sockets };
}

test('without the page API: HTTP requests', async () => {
  const { transport, fetches } = fallbackScope('http:');
  const response = await transport.post('/api/engine/start', { a: 1 });
  assert.equal(response.status, 204);
  await transport.post('/api/engine/stop');
  await transport.patch('/api/settings', { settings: {} });
  await transport.patch('/api/settings');
  assert.deepEqual(fetches[0].init, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: '{"a":1}',
  });
  assert.deepEqual(fetches[1].init, { method: 'POST' });
  assert.deepEqual(fetches[2].init, {
    method: 'PATCH',
    headers: { 'Content-Type': 'application/json' },
    body: '{"settings":{}}',
  });
  assert.deepEqual(fetches[3].init, { method: 'PATCH' });

  assert.deepEqual(await transport.get('/api/stats', { cache: 'no-store' }), { fetched: '/api/stats' });
  assert.deepEqual(fetches[4], { url: '/api/stats', init: { cache: 'no-store' } });

  await transport.startScreenStream({});
  await transport.stopScreenStream();
  await transport.getScreenStreamStatus();
  await transport.sendScreenControl({ event_type: 'key', keycode: 4 });
  assert.deepEqual(
    fetches.slice(5).map((fetch) => [fetch.url, fetch.init && fetch.init.method]),
    [
      ['/api/screen/stream/start', 'POST'],
      ['/api/screen/stream/stop', 'POST'],
      ['/api/screen/stream/status', undefined],
      ['/api/screen/control', 'POST'],
    ]
  );
  assert.deepEqual(JSON.parse(fetches[8].init.body), { event_type: 'key', eventType: 'key', keycode: 4 });
  assert.equal(await transport.acknowledgeScreenVideo(1, 2), undefined);
  assert.equal(fetches.length, 9);
});

test('without the page API: get rejects on a body that is not JSON', async () => {
  const transport = createTransport({
    fetch: () => Promise.resolve({ json: () => Promise.reject(new SyntaxError('Unexpected token <')) }),
  });
  await assert.rejects(transport.get('/api/stats'), SyntaxError);
});

test('without the page API: events over a WebSocket at /ws', async () => {
  for (const [protocol, url] of [
    ['http:', 'ws://example.test:8080/ws'],
    ['https:', 'wss://example.test:8080/ws'],
  ]) {
    const { transport, sockets, warnings } = fallbackScope(protocol);
    const seen = [];
    const handle = transport.connectEvents({
      onOpen: () => seen.push('open'),
      onClose: (event) => seen.push(['close', event.code]),
      onError: (...args) => seen.push(['error', args.length]),
      onMessage: (payload) => seen.push(payload),
    });
    const socket = sockets[0];
    assert.equal(socket.url, url);
    assert.equal(handle.ws, socket);
    socket.onopen();
    socket.onmessage({ data: '{"event":"x"}' });
    socket.onmessage({ data: 'not json' });
    socket.onerror(new Error('e'));
    socket.onclose({ code: 1006 });
    assert.deepEqual(seen, ['open', { event: 'x' }, ['error', 0], ['close', 1006]]);
    assert.deepEqual(warnings, [['Bad WS message:', 'not json']]);
    handle.close();
    assert.equal(socket.closed, true);
  }
});
