// The page API's own logic under node: the script runs in a context with a scripted WebSocket and
// timers the test fires, so reconnection, re-registration and queueing are seen frame by frame.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const SOURCE_DIR = process.env.CORVANE_SOURCE_DIR || path.join(__dirname, '../../..');
const TEMPLATE = fs.readFileSync(path.join(SOURCE_DIR, 'src/shell/page_api.js'), 'utf8');
const SECRET = 'ab'.repeat(32);
const LAUNCH = { maxArgumentBytes: 1000, origins: ['corvane://localhost'], port: 4567, secret: SECRET };

function load(options = {}) {
  const sockets = [];
  const timers = [];
  const errors = [];
  class FakeWebSocket {
    constructor(url, protocols) {
      this.url = url;
      this.protocols = protocols;
      this.sent = [];
      sockets.push(this);
    }
    send(text) {
      this.sent.push(JSON.parse(text));
    }
    open() {
      this.onopen();
    }
    receive(frame) {
      this.onmessage({ data: JSON.stringify(frame) });
    }
    drop() {
      this.onclose({ code: 1006 });
    }
  }
  const scope = {
    location: options.location || { protocol: 'corvane:', host: 'localhost' },
    WebSocket: FakeWebSocket,
    setTimeout: (fn, ms) => timers.push({ fn, ms }),
    console: { error: (...args) => errors.push(args.join(' ')) },
  };
  scope.window = scope;
  scope.top = options.child ? {} : scope;
  vm.createContext(scope);
  vm.runInContext(TEMPLATE.replace('__CORVANE_LAUNCH__', JSON.stringify(LAUNCH)), scope);
  const fire = () => {
    const timer = timers.shift();
    timer.fn();
    return timer.ms;
  };
  const socket = () => sockets[sockets.length - 1];
  return { scope, sockets, timers, errors, fire, socket, api: scope.corvaneShell };
}

const plain = (value) => JSON.parse(JSON.stringify(value));
const settle = (promise) => promise.then((value) => ({ value }), (error) => ({ error }));
const tick = () => new Promise((resolve) => setImmediate(resolve));

test('installs only in the top frame of an allowed origin', () => {
  assert.equal(load({ child: true }).api, undefined);
  assert.equal(load({ location: { protocol: 'http:', host: '127.0.0.1:4568' } }).api, undefined);
  assert.equal(load({ location: { protocol: 'corvane:', host: 'localhost.evil' } }).api, undefined);
  const page = load();
  assert.equal(typeof page.api.invoke, 'function');
  assert.equal(page.socket().url, 'ws://127.0.0.1:4567/ipc');
  assert.deepEqual(Array.from(page.socket().protocols), ['corvane.v1', 'corvane.secret.' + SECRET]);
});

test('reconnects after 250 ms doubling to 5 s, and from 250 ms again once it opened', () => {
  const page = load();
  const delays = [];
  for (let i = 0; i < 7; i++) {
    page.socket().drop();
    delays.push(page.fire());
  }
  assert.deepEqual(delays, [250, 500, 1000, 2000, 4000, 5000, 5000]);
  page.socket().open();
  page.socket().drop();
  assert.equal(page.fire(), 250);
});

test('calls wait for the socket, sent calls reject when it drops, queued ones survive', async () => {
  const page = load();
  const early = settle(page.api.invoke('echo', { a: 1 }));
  page.socket().drop();
  page.fire();
  assert.equal(page.sockets[0].sent.length, 0);
  page.socket().open();
  assert.deepEqual(page.socket().sent, [{ id: 1, invoke: 'echo', args: { a: 1 } }]);
  page.socket().receive({ id: 1, ok: true, value: null });
  assert.deepEqual(await early, { value: null });

  const lost = settle(page.api.invoke('slow'));
  const failing = settle(page.api.invoke('echo'));
  page.socket().receive({ id: 3, ok: false, error: 'no' });
  page.socket().drop();
  assert.deepEqual(await lost, { error: 'Lost the connection to Corvane' });
  assert.deepEqual(await failing, { error: 'no' });
  assert.deepEqual(await settle(page.api.invoke('echo', { big: 'x'.repeat(1000) })), {
    error: 'The arguments of echo are too large to send (1 MiB; the limit is 0 MiB)',
  });
});

test('listeners are registered again on every new connection', async () => {
  const page = load();
  const heard = [];
  const registered = page.api.listen('engine-event', (event) => heard.push(event.payload));
  page.socket().open();
  assert.deepEqual(page.socket().sent, [{ id: 1, listen: 'engine-event' }]);
  page.socket().receive({ id: 1, ok: true, value: null });
  const unlisten = await registered;
  page.socket().receive({ event: 'engine-event', payload: { n: 1 } });

  page.socket().drop();
  page.fire();
  page.socket().open();
  assert.deepEqual(page.socket().sent, [{ id: 2, listen: 'engine-event' }]);
  page.socket().receive({ id: 2, ok: true, value: null });
  page.socket().receive({ event: 'engine-event', payload: { n: 2 } });
  assert.deepEqual(plain(heard), [{ n: 1 }, { n: 2 }]);

  const stopped = unlisten();
  page.socket().receive({ event: 'engine-event', payload: { n: 3 } });
  assert.deepEqual(plain(heard), [{ n: 1 }, { n: 2 }]);
  assert.deepEqual(page.socket().sent[1], { id: 3, unlisten: 'engine-event' });
  page.socket().receive({ id: 3, ok: true, value: null });
  await stopped;
  page.socket().drop();
  page.fire();
  page.socket().open();
  assert.deepEqual(page.socket().sent, []);
});

test('a listener gone while its registration is on its way is taken back once confirmed', async () => {
  const page = load();
  page.socket().open();
  const registered = page.api.listen('engine-event', () => {});
  page.socket().receive({ id: 1, ok: true, value: null });
  const unlisten = await registered;
  page.socket().drop();
  page.fire();
  page.socket().open();
  assert.deepEqual(page.socket().sent, [{ id: 2, listen: 'engine-event' }]);
  await unlisten();
  assert.equal(page.socket().sent.length, 1);
  page.socket().receive({ id: 2, ok: true, value: null });
  assert.deepEqual(page.socket().sent[1], { id: 3, unlisten: 'engine-event' });

  const refused = settle(page.api.listen('other', () => {}));
  page.socket().receive({ id: 4, ok: false, error: 'Command event:listen not allowed by ACL' });
  assert.deepEqual(await refused, { error: 'Command event:listen not allowed by ACL' });
});

test('channel messages go to their channel; a throwing handler is reported', () => {
  const page = load();
  page.socket().open();
  const channel = new page.api.Channel();
  const got = [];
  channel.onmessage = (message) => got.push(message);
  page.socket().receive({ channel: channel.id, message: { seq: 0 } });
  const buffer = new ArrayBuffer(6);
  new DataView(buffer).setUint32(0, channel.id);
  new Uint8Array(buffer)[5] = 9;
  page.socket().onmessage({ data: buffer });
  page.socket().receive({ channel: channel.id + 100, message: 'nobody' });
  assert.equal(got.length, 2);
  assert.deepEqual(plain(got[0]), { seq: 0 });
  assert.equal(got[1].buffer, buffer);
  assert.deepEqual(Array.from(got[1]), [0, 9]);
  channel.onmessage = () => {
    throw new Error('bad handler');
  };
  page.socket().receive({ channel: channel.id, message: 1 });
  assert.equal(page.errors.length, 1);
  assert.match(page.errors[0], /bad handler/);
});
