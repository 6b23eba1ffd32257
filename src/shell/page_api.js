// The shell's page API: injected at document start into the program's own page, it gives the page
// `window.corvaneShell` ({invoke, Channel, listen}) and `window.corvaneBridge` ({invoke}) over one
// WebSocket to the loopback page bridge. The shell writes the launch values (port, secret, allowed
// origins, argument cap) in place of the placeholder; they live in this closure only.
(function installCorvanePageApi(scope) {
  'use strict';
  const LAUNCH = __CORVANE_LAUNCH__;

  // Only the top frame of an allowed origin gets the API.
  if (scope.top !== scope) return;
  const pageOrigin = scope.location.protocol + '//' + scope.location.host;
  if (LAUNCH.origins.indexOf(pageOrigin) < 0) return;
  if (Object.prototype.hasOwnProperty.call(scope, 'corvaneShell')) return;

  // The page's globals may be replaced later; the API keeps what it found.
  const WebSocketClass = scope.WebSocket;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const setTimer = scope.setTimeout.bind(scope);
  const consoleError = scope.console.error.bind(scope.console);
  const defineProperty = Object.defineProperty;
  const freeze = Object.freeze;
  const getPrototypeOf = Object.getPrototypeOf;
  const objectToString = Object.prototype.toString;
  const PromiseClass = Promise;
  const Uint8ArrayClass = Uint8Array;
  const DataViewClass = DataView;

  const SOCKET_URL = 'ws://127.0.0.1:' + LAUNCH.port + '/ipc';
  const PROTOCOLS = ['corvane.v1', 'corvane.secret.' + LAUNCH.secret];
  const MAX_ARGUMENT_BYTES = LAUNCH.maxArgumentBytes;
  const MIB = 1024 * 1024;
  const LOST = 'Lost the connection to Corvane';
  const FIRST_RETRY_MS = 250;
  const LAST_RETRY_MS = 5000;

  let socket = null;
  let open = false;
  let retryMs = FIRST_RETRY_MS;
  let nextId = 1;
  let nextChannelId = 1;
  // id → {kind: 'invoke'|'listen'|'unlisten', event, resolve, reject, sent}
  const pending = new Map();
  // Invoke frames not sent yet (made before the socket opened), in order.
  const outbox = [];
  // event name → Set of handler records {handler, active}
  const listeners = new Map();
  // event name → [{resolve, reject}] of listen() calls waiting for the server's confirmation
  const waitingListens = new Map();
  // event name → true while a listen frame for it is unanswered on this connection
  const listenInFlight = new Map();
  const channels = new Map();

  function asText(error) {
    if (typeof error === 'string') return error;
    if (error && typeof error.message === 'string') return error.message;
    return String(error);
  }

  // An object literal's shape, from this realm or another (a frame's): its prototype is an
  // Object.prototype (or none).
  function isPlainObject(value) {
    if (value === null || typeof value !== 'object') return false;
    if (objectToString.call(value) !== '[object Object]') return false;
    const proto = getPrototypeOf(value);
    return proto === null || getPrototypeOf(proto) === null;
  }

  // UTF-8 length of a string, counted only when it could be over the cap.
  function utf8Length(text) {
    if (text.length * 3 <= MAX_ARGUMENT_BYTES) return text.length;
    let bytes = 0;
    for (let i = 0; i < text.length; i++) {
      const c = text.charCodeAt(i);
      if (c < 0x80) bytes += 1;
      else if (c < 0x800) bytes += 2;
      else if (c >= 0xd800 && c < 0xdc00 && i + 1 < text.length) {
        const next = text.charCodeAt(i + 1);
        if (next >= 0xdc00 && next < 0xe000) {
          bytes += 4;
          i++;
        } else {
          bytes += 3;
        }
      } else bytes += 3;
    }
    return bytes;
  }

  function sendNow(text) {
    try {
      socket.send(text);
      return true;
    } catch (error) {
      return false;
    }
  }

  function sendListen(event) {
    if (!open || listenInFlight.get(event)) return;
    const id = nextId++;
    listenInFlight.set(event, true);
    pending.set(id, { kind: 'listen', event, sent: true });
    sendNow('{"id":' + id + ',"listen":' + stringify(event) + '}');
  }

  function sendUnlisten(event) {
    return new PromiseClass((resolve) => {
      if (!open) {
        resolve();
        return;
      }
      const id = nextId++;
      pending.set(id, { kind: 'unlisten', event, resolve, reject: resolve, sent: true });
      sendNow('{"id":' + id + ',"unlisten":' + stringify(event) + '}');
    });
  }

  function onListenReply(record, ok, error) {
    listenInFlight.delete(record.event);
    const waiting = waitingListens.get(record.event) || [];
    waitingListens.delete(record.event);
    const handlers = listeners.get(record.event);
    if (!ok) {
      if (handlers) {
        for (const entry of waiting) handlers.delete(entry.record);
        if (handlers.size === 0) listeners.delete(record.event);
      }
      for (const entry of waiting) entry.reject(asText(error));
      return;
    }
    for (const entry of waiting) entry.resolve(entry.unlisten);
    // Every handler left while the registration was on its way: take it back.
    if (!listeners.has(record.event)) sendUnlisten(record.event);
  }

  function onReply(frame) {
    const record = pending.get(frame.id);
    if (!record) return;
    pending.delete(frame.id);
    const ok = frame.ok === true;
    if (record.kind === 'invoke') {
      if (ok) record.resolve(frame.value === undefined ? null : frame.value);
      else record.reject(asText(frame.error));
    } else if (record.kind === 'listen') {
      onListenReply(record, ok, frame.error);
    } else {
      record.resolve();
    }
  }

  function onEvent(frame) {
    const handlers = listeners.get(frame.event);
    if (!handlers) return;
    const event = { event: frame.event, payload: frame.payload === undefined ? null : frame.payload };
    for (const record of Array.from(handlers)) {
      if (!record.active) continue;
      try {
        record.handler(event);
      } catch (error) {
        consoleError('corvaneShell: an event handler of ' + frame.event + ' failed:', error);
      }
    }
  }

  function toChannel(id, message) {
    const channel = channels.get(id);
    if (!channel || typeof channel.onmessage !== 'function') return;
    try {
      channel.onmessage(message);
    } catch (error) {
      consoleError('corvaneShell: a channel message handler failed:', error);
    }
  }

  function onSocketMessage(message) {
    const data = message.data;
    if (typeof data !== 'string') {
      if (data.byteLength < 4) return;
      const id = new DataViewClass(data, 0, 4).getUint32(0, false);
      toChannel(id, new Uint8ArrayClass(data, 4));
      return;
    }
    let frame;
    try {
      frame = parse(data);
    } catch (error) {
      return;
    }
    if (frame === null || typeof frame !== 'object') return;
    if (typeof frame.id === 'number') onReply(frame);
    else if (typeof frame.event === 'string') onEvent(frame);
    else if (typeof frame.channel === 'number') toChannel(frame.channel, frame.message);
  }

  function onSocketOpen() {
    open = true;
    retryMs = FIRST_RETRY_MS;
    // Registrations first, so events emitted by the queued calls are heard.
    for (const event of listeners.keys()) sendListen(event);
    for (const event of waitingListens.keys()) sendListen(event);
    while (outbox.length > 0) {
      const item = outbox.shift();
      const record = pending.get(item.id);
      if (!record) continue;
      record.sent = true;
      sendNow(item.text);
    }
  }

  function onSocketClose() {
    socket = null;
    open = false;
    listenInFlight.clear();
    for (const [id, record] of Array.from(pending)) {
      if (!record.sent) continue;
      pending.delete(id);
      if (record.kind === 'invoke') record.reject(LOST);
      else if (record.kind === 'unlisten') record.resolve();
      // A listen waits for the next connection's registration.
    }
    scheduleReconnect();
  }

  function scheduleReconnect() {
    setTimer(connect, retryMs);
    retryMs = Math.min(retryMs * 2, LAST_RETRY_MS);
  }

  function connect() {
    let created;
    try {
      created = new WebSocketClass(SOCKET_URL, PROTOCOLS);
    } catch (error) {
      scheduleReconnect();
      return;
    }
    created.binaryType = 'arraybuffer';
    created.onopen = onSocketOpen;
    created.onmessage = onSocketMessage;
    created.onclose = onSocketClose;
    socket = created;
  }

  function invoke(cmd, args) {
    return new PromiseClass((resolve, reject) => {
      const values = args === undefined ? {} : args;
      if (!isPlainObject(values)) {
        reject('Command arguments must be an object');
        return;
      }
      const name = String(cmd);
      let text;
      try {
        text = stringify(values);
      } catch (error) {
        reject(asText(error));
        return;
      }
      const bytes = utf8Length(text);
      if (bytes > MAX_ARGUMENT_BYTES) {
        reject('The arguments of ' + name + ' are too large to send (' + Math.ceil(bytes / MIB) +
          ' MiB; the limit is ' + Math.round(MAX_ARGUMENT_BYTES / MIB) + ' MiB)');
        return;
      }
      const id = nextId++;
      const frame = '{"id":' + id + ',"invoke":' + stringify(name) + ',"args":' + text + '}';
      const record = { kind: 'invoke', resolve, reject, sent: false };
      pending.set(id, record);
      if (open) {
        record.sent = true;
        sendNow(frame);
      } else {
        outbox.push({ id, text: frame });
      }
    });
  }

  function listen(event, handler) {
    const name = String(event);
    if (typeof handler !== 'function') return PromiseClass.reject('The event handler must be a function');
    const record = { handler, active: true };
    let handlers = listeners.get(name);
    if (!handlers) {
      handlers = new Set();
      listeners.set(name, handlers);
    }
    handlers.add(record);
    function unlisten() {
      if (!record.active) return PromiseClass.resolve();
      record.active = false;
      const current = listeners.get(name);
      if (!current) return PromiseClass.resolve();
      current.delete(record);
      if (current.size > 0) return PromiseClass.resolve();
      listeners.delete(name);
      if (listenInFlight.get(name)) return PromiseClass.resolve();
      return sendUnlisten(name);
    }
    return new PromiseClass((resolve, reject) => {
      let waiting = waitingListens.get(name);
      if (!waiting) {
        waiting = [];
        waitingListens.set(name, waiting);
      }
      waiting.push({ record, unlisten, resolve, reject });
      sendListen(name);
    });
  }

  class Channel {
    constructor() {
      defineProperty(this, 'id', { value: nextChannelId++, enumerable: true, writable: false, configurable: false });
      this.onmessage = null;
      channels.set(this.id, this);
    }

    toJSON() {
      return { $channel: this.id };
    }
  }
  freeze(Channel.prototype);
  freeze(Channel);

  const api = freeze({ invoke, Channel, listen });
  defineProperty(scope, 'corvaneShell', { value: api, writable: false, enumerable: false, configurable: false });
  defineProperty(scope, 'corvaneBridge', {
    value: freeze({ invoke }),
    writable: false,
    enumerable: false,
    configurable: false,
  });
  connect();
})(window);
