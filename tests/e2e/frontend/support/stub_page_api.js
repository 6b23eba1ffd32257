// A stand-in for the desktop shell's page API (corvaneShell and corvaneBridge), used as a browser init script
// and from node. Every call is recorded in order; replies come from a table given at launch:
//   replies[command] = { value } | { reject } | { hold: true } | { sequence: [entry, ...] }
// A command that takes an `action` (the device and game controls) may have entries per action under
// "command:action", looked up before the command's own entry. A held call waits until release(name, value) or
// rejectHeld(name, error), name being the command or its "command:action". A command without an entry answers
// null. options.listen is "ok" (default), "reject", "hold" or "absent"; options.shell / options.bridge
// false leave that global out; options.channel false leaves the Channel class out.
function installStubPageApi(scope, options) {
  const config = options || {};
  const replies = config.replies || {};
  const calls = [];
  const held = [];
  const listeners = [];
  const unlistened = [];
  const channels = [];
  const heldListens = [];
  const sequenceIndex = {};

  function replyKey(command, args) {
    if (args && typeof args.action === 'string' && replies[command + ':' + args.action]) return command + ':' + args.action;
    return command;
  }

  function entryFor(key) {
    const entry = replies[key];
    if (entry && Array.isArray(entry.sequence)) {
      const index = sequenceIndex[key] || 0;
      sequenceIndex[key] = index + 1;
      return entry.sequence[Math.min(index, entry.sequence.length - 1)];
    }
    return entry;
  }

  function record(via, command, args) {
    const copy = {};
    for (const key of Object.keys(args || {})) {
      const value = args[key];
      copy[key] = value instanceof Channel ? { channel: channels.indexOf(value) } : value;
    }
    calls.push({ via, command, args: args === undefined ? undefined : copy });
  }

  function answer(via, command, args) {
    record(via, command, args);
    const key = replyKey(command, args);
    const entry = entryFor(key);
    if (!entry) return Promise.resolve(null);
    if (entry.hold) return new Promise((resolve, reject) => held.push({ command, key, resolve, reject }));
    if ('reject' in entry) return Promise.reject(entry.reject);
    return Promise.resolve(entry.value === undefined ? null : JSON.parse(JSON.stringify(entry.value)));
  }

  function takeHeld(command, last) {
    let index = -1;
    held.forEach((call, position) => {
      if ((call.command === command || call.key === command) && (index < 0 || last)) index = position;
    });
    if (index < 0) throw new Error('no held call of ' + command);
    return held.splice(index, 1)[0];
  }

  class Channel {
    constructor() {
      this.onmessage = null;
      channels.push(this);
    }
    toJSON() {
      return { channel: channels.indexOf(this) };
    }
  }

  function listen(event, handler) {
    const mode = config.listen || 'ok';
    const registration = { event, handler, active: true };
    const stop = () => {
      registration.active = false;
      unlistened.push(event);
    };
    if (mode === 'reject') {
      listeners.push(registration);
      return Promise.reject(new Error('listen refused'));
    }
    listeners.push(registration);
    if (mode === 'hold') return new Promise((resolve) => heldListens.push(() => resolve(stop)));
    return Promise.resolve(stop);
  }

  const shell = { invoke: (command, args) => answer('shell', command, args), listen };
  if (config.channel !== false) shell.Channel = Channel;
  if (config.shell !== false) scope.corvaneShell = shell;
  if (config.bridge !== false) scope.corvaneBridge = { invoke: (command, args) => answer('bridge', command, args) };

  const control = {
    calls,
    listeners,
    unlistened,
    channels,
    commands: () => calls.map((call) => call.command),
    heldCount: (command) => held.filter((call) => !command || call.command === command || call.key === command).length,
    release(command, value) {
      takeHeld(command).resolve(value === undefined ? null : value);
    },
    releaseLast(command, value) {
      takeHeld(command, true).resolve(value === undefined ? null : value);
    },
    rejectHeld(command, error) {
      takeHeld(command).reject(error);
    },
    releaseListen() {
      heldListens.shift()();
    },
    emit(payload) {
      for (const registration of listeners) {
        if (registration.active && registration.event === 'engine-event') registration.handler({ event: 'engine-event', payload });
      }
    },
    setReply(command, entry) {
      replies[command] = entry;
      delete sequenceIndex[command];
    },
  };
  scope.__stubPageApi = control;
  return control;
}

if (typeof module === 'object' && module && module.exports) {
  module.exports = { installStubPageApi };
}
