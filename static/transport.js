// The page's only road to the back-end. Views speak in REST-style calls; under the desktop shell each call
// becomes a named command through the shell's page API, otherwise it goes out as a same-origin HTTP request.
// Nothing here logs or keeps an argument object: some carry secrets (the wireless pairing code).
'use strict';

function queryInteger(path, key, fallback) {
  const query = path.indexOf('?') >= 0 ? path.slice(path.indexOf('?') + 1) : '';
  const params = new URLSearchParams(query);
  return parseInt(params.has(key) ? params.get(key) : fallback, 10);
}

function bodyValue(body, key, fallback) {
  return body && body[key] !== undefined && body[key] !== null ? body[key] : fallback;
}

const COMMAND_MAP = {
  'GET /api/stats': { cmd: 'get_stats' },
  'GET /api/stats/claims': {
    cmd: 'get_claims',
    params: (path) => ({ limit: queryInteger(path, 'limit', '50'), offset: queryInteger(path, 'offset', '0') }),
  },
  'GET /api/settings': { cmd: 'get_settings' },
  'PATCH /api/settings': { cmd: 'patch_settings', transform: (body) => ({ settings: bodyValue(body, 'settings', {}) }) },
  'POST /api/database/cleanup-moving-gems': { cmd: 'cleanup_moving_gems', wrapOk: true },
  'GET /api/database/export': { cmd: 'export_database_to_file' },
  'GET /api/health/preview': { cmd: 'health_preview' },
  'POST /api/database/import': { cmd: 'import_database_from_file' },
  'POST /api/log/export': { cmd: 'export_activity_log', transform: (body) => ({ text: bodyValue(body, 'text', '') }) },
  'POST /api/profile/share-images': {
    cmd: 'export_share_images',
    transform: (body) => ({ images: bodyValue(body, 'images', []) }),
  },
  'POST /api/support/prepare': { cmd: 'prepare_support_report', transform: (body) => ({ input: body }) },
  'POST /api/support/send': { cmd: 'send_support_report', transform: (body) => ({ draftId: bodyValue(body, 'draft_id', undefined) }) },
  'POST /api/support/save': { cmd: 'save_support_report', transform: (body) => ({ draftId: bodyValue(body, 'draft_id', undefined) }) },
  'POST /api/adb/pair': {
    cmd: 'pair_wireless_device',
    transform: (body) => ({
      pairingAddress: bodyValue(body, 'pairing_address', undefined),
      deviceAddress: bodyValue(body, 'device_address', undefined),
      pairingCode: bodyValue(body, 'pairing_code', undefined),
    }),
  },
  'GET /api/game/save/export': { cmd: 'export_game_save_to_file' },
  'GET /api/game/profile': { cmd: 'get_game_profile' },
  'POST /api/game/profile/refresh': { cmd: 'refresh_game_profile' },
  'GET /api/game/tool-export': { cmd: 'get_game_tool_export' },
  'GET /api/controls': { cmd: 'list_game_controls' },
  'GET /api/device-controls': { cmd: 'list_device_controls' },
  'GET /api/app-info': { cmd: 'get_app_info' },
  'POST /api/open-url': { cmd: 'open_external_url', transform: (body) => ({ url: String(bodyValue(body, 'url', '')) }) },
  'GET /api/screen/info': { cmd: 'get_screen_info' },
  'GET /api/screen/frame': { cmd: 'get_screen_frame' },
  'GET /api/screen/stream/status': { cmd: 'get_screen_stream_status' },
  'POST /api/screen/stream/stop': { cmd: 'stop_screen_stream' },
  'POST /api/screen/control': { cmd: 'screen_control_event' },
  'GET /api/engine/status': { cmd: 'get_engine_status' },
  'POST /api/engine/start': { cmd: 'engine_start' },
  'POST /api/engine/stop': { cmd: 'engine_stop' },
  'GET /api/updates/status': { cmd: 'get_update_status' },
  'POST /api/updates/check': { cmd: 'check_for_updates' },
  'POST /api/updates/dismiss': { cmd: 'dismiss_update' },
  'POST /api/updates/open-download': { cmd: 'open_update_download' },
  'GET /api/automations': { cmd: 'list_automations' },
  'PATCH /api/automations/': null,
};

// Tails are taken as they are: no decoding, slashes included.
const DYNAMIC_ROUTES = [
  { method: 'POST', prefix: '/api/controls/', args: (tail) => ({ action: tail }), cmd: 'execute_game_control' },
  { method: 'POST', prefix: '/api/device-controls/', args: (tail) => ({ action: tail }), cmd: 'execute_device_control' },
  {
    method: 'PATCH',
    prefix: '/api/automations/',
    args: (tail, body) => Object.assign({ name: tail }, body && typeof body === 'object' ? body : {}),
    cmd: 'patch_automation',
  },
];

function findCommand(method, path) {
  const base = path.split('?')[0];
  const key = method + ' ' + base;
  if (Object.prototype.hasOwnProperty.call(COMMAND_MAP, key)) return COMMAND_MAP[key];
  for (const candidate of Object.keys(COMMAND_MAP)) {
    const space = candidate.indexOf(' ');
    const candidateMethod = candidate.slice(0, space);
    const candidatePath = candidate.slice(space + 1);
    if (candidateMethod === method && candidatePath.endsWith('/') && base.startsWith(candidatePath)) {
      return COMMAND_MAP[candidate];
    }
  }
  return null;
}

function matchDynamicRoute(method, path) {
  for (const route of DYNAMIC_ROUTES) {
    if (route.method === method && path.startsWith(route.prefix) && path.length > route.prefix.length) {
      return { route, tail: path.slice(route.prefix.length) };
    }
  }
  return null;
}

function wrapResult(reply, addOk) {
  let value = reply;
  if (value === null || value === undefined) {
    value = addOk ? { ok: true } : {};
  } else if (addOk && typeof value === 'object' && !Array.isArray(value) && !('ok' in value)) {
    value.ok = true;
  }
  return {
    ok: true,
    status: 200,
    json: () => Promise.resolve(value),
    text: () => Promise.resolve(JSON.stringify(value)),
  };
}

function createTransport(scope) {
  const IS_SHELL = Boolean(scope.corvaneShell || scope.corvaneBridge);
  let screenStreamOperationQueue = Promise.resolve();

  function shellInvoke(command, args) {
    const api = scope.corvaneShell;
    const bridge = scope.corvaneBridge;
    try {
      if (api && typeof api.invoke === 'function') return Promise.resolve(api.invoke(command, args));
      if (bridge && typeof bridge.invoke === 'function') return Promise.resolve(bridge.invoke(command, args));
    } catch (error) {
      return Promise.reject(error);
    }
    return Promise.reject(new Error('The shell’s command facility is not available'));
  }

  function createShellChannel(onMessage) {
    const api = scope.corvaneShell;
    if (!api || typeof api.Channel !== 'function') return null;
    const channel = new api.Channel();
    channel.onmessage = (message) => {
      if (onMessage) onMessage(message);
    };
    return channel;
  }

  function queueScreenStreamOperation(operation) {
    const next = screenStreamOperationQueue.catch(() => undefined).then(operation);
    screenStreamOperationQueue = next;
    return next;
  }

  function httpJson(path, options) {
    return scope.fetch(path, options).then((response) => response.json());
  }

  function httpSend(method, path, body) {
    if (body === undefined) return scope.fetch(path, { method });
    return scope.fetch(path, {
      method,
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(body),
    });
  }

  function get(path, opts) {
    const entry = IS_SHELL ? findCommand('GET', path) : null;
    if (!entry) return httpJson(path, opts);
    const args = entry.params ? entry.params(path) : {};
    return shellInvoke(entry.cmd, args).then((reply) => (reply === null || reply === undefined ? {} : reply));
  }

  function send(method, path, body) {
    if (!IS_SHELL) return httpSend(method, path, body);
    const dynamic = matchDynamicRoute(method, path);
    if (dynamic) {
      return shellInvoke(dynamic.route.cmd, dynamic.route.args(dynamic.tail, body)).then((reply) =>
        wrapResult(reply, false)
      );
    }
    const entry = findCommand(method, path);
    if (!entry) return httpSend(method, path, body);
    let args;
    if (entry.transform) {
      args = entry.transform(method === 'PATCH' ? body : body === undefined || body === null ? {} : body);
    } else {
      args = body === undefined || body === null ? {} : body;
    }
    return shellInvoke(entry.cmd, args).then((reply) => wrapResult(reply, Boolean(entry.wrapOk)));
  }

  function post(path, body) {
    return send('POST', path, body);
  }

  function patch(path, body) {
    return send('PATCH', path, body);
  }

  function startScreenStream(handlers) {
    const onEvent = handlers && typeof handlers.onEvent === 'function' ? handlers.onEvent : null;
    if (!IS_SHELL) return httpJson('/api/screen/stream/start', { method: 'POST' });
    let channel = null;
    try {
      channel = createShellChannel(onEvent);
    } catch (error) {
      channel = null;
    }
    if (!channel) {
      return Promise.resolve({
        ok: false,
        running: false,
        state: 'error',
        error: 'The shell’s message channel facility is unavailable, so the live screen cannot start',
      });
    }
    return queueScreenStreamOperation(() => shellInvoke('start_screen_stream', { onEvent: channel }));
  }

  function acknowledgeScreenVideo(streamId, sequence) {
    if (!IS_SHELL) return Promise.resolve(undefined);
    return shellInvoke('acknowledge_screen_video', { streamId, sequence });
  }

  function stopScreenStream() {
    if (!IS_SHELL) return httpJson('/api/screen/stream/stop', { method: 'POST' });
    return queueScreenStreamOperation(() => shellInvoke('stop_screen_stream', {}));
  }

  function getScreenStreamStatus() {
    if (!IS_SHELL) return httpJson('/api/screen/stream/status');
    return shellInvoke('get_screen_stream_status', {});
  }

  function sendScreenControl(event) {
    const args = Object.assign({}, event);
    if ('event_type' in args && !('eventType' in args)) args.eventType = args.event_type;
    if (!IS_SHELL) {
      return httpJson('/api/screen/control', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(args),
      });
    }
    delete args.event_type;
    return shellInvoke('screen_control_event', args);
  }

  function call(handler, value) {
    if (typeof handler === 'function') handler(value);
  }

  function connectShellEvents(handlers) {
    let unlisten = null;
    let closed = false;
    const registration = new Promise((resolve, reject) => {
      const api = scope.corvaneShell;
      if (!api || typeof api.listen !== 'function') {
        reject(new Error('The shell’s event facility is not available; engine events will not be received'));
        return;
      }
      resolve(api.listen('engine-event', (event) => call(handlers.onMessage, event ? event.payload : undefined)));
    });
    registration.then(
      (stop) => {
        if (closed) {
          if (typeof stop === 'function') stop();
          return;
        }
        unlisten = stop;
        call(handlers.onOpen);
      },
      (error) => {
        scope.console.warn('Setting up the engine event listener failed:', error);
        call(handlers.onError, error);
        call(handlers.onClose, {
          code: 0,
          reason: error && error.message ? error.message : String(error),
          wasClean: false,
        });
      }
    );
    return {
      close() {
        closed = true;
        if (typeof unlisten === 'function') {
          const stop = unlisten;
          unlisten = null;
          stop();
        }
      },
    };
  }

  function connectWebSocket(handlers) {
    const scheme = scope.location.protocol === 'https:' ? 'wss' : 'ws';
    const ws = new scope.WebSocket(scheme + '://' + scope.location.host + '/ws');
    ws.onopen = () => call(handlers.onOpen);
    ws.onclose = (event) => call(handlers.onClose, event);
    ws.onerror = () => {
      if (typeof handlers.onError === 'function') handlers.onError();
    };
    ws.onmessage = (event) => {
      let payload;
      try {
        payload = JSON.parse(event.data);
      } catch (error) {
        scope.console.warn('Bad WS message:', event.data);
        return;
      }
      call(handlers.onMessage, payload);
    };
    return { ws, close: () => ws.close() };
  }

  function connectEvents(handlers) {
    const given = handlers || {};
    return IS_SHELL ? connectShellEvents(given) : connectWebSocket(given);
  }

  return {
    IS_SHELL,
    get,
    post,
    patch,
    startScreenStream,
    acknowledgeScreenVideo,
    stopScreenStream,
    getScreenStreamStatus,
    sendScreenControl,
    connectEvents,
  };
}

if (typeof window !== 'undefined' && window && typeof window.document !== 'undefined') {
  window.transport = createTransport(window);
}
if (typeof module === 'object' && module && module.exports) {
  module.exports = { createTransport, COMMAND_MAP };
}
