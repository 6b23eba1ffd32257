// The screen's touch and keys: a press, drag and release on the picture become native touch messages in
// device pixels through the letterboxed picture, the navigation buttons native key presses. Every control
// message joins one promise chain, so they reach the back-end one at a time and in order; moves are coalesced
// so at most one is on its way. A session change drops what was queued for the old session.
import { controlsOpen } from './controls.js';
import { invokeErrorText } from './helpers.js';
import {
  screenDimensions,
  screenNativeControlActive,
  screenScrcpyControlConnected,
  screenScrcpyVideoGeometryReady,
  screenStreamActive,
  screenVideoSessionGeneration,
  setScreenNativeControlActive,
  setScreenScrcpyControlConnected,
  setScreenTouchStatus,
  startScreenStreamStatusProbe,
} from './screen.js';
import { screenVideoFirstFrameRendered } from './video.js';

const SCREEN_CONTROL_MAX_DIMENSION = 65535; // the control protocol's 16-bit screen size
const NATIVE_CONTROL_UNAVAILABLE =
  /not (ready|running|connected|active|available|started)|unavailable|no (active |running )?(stream|session|control)|stream (is )?(stopped|closed)|disconnected|closed/;

let screenInteraction = null; // {pointerId, currentX, currentY}: the touch in progress
export let screenNativeControlQueue = Promise.resolve(); // the chain every control message joins
let screenNativeMoveInFlight = false;
export let screenNativePendingMove = null; // the newest move not yet sent

// A stopped stream forgets the move waiting to be sent and starts the control queue afresh.
export function resetScreenNativeControl() {
  screenNativePendingMove = null;
  screenNativeControlQueue = Promise.resolve();
}

function clamp(value, min, max) {
  return Math.min(max, Math.max(min, value));
}

export function setupScreenTouch() {
  const frame = document.getElementById('screen-stream-frame');
  if (!frame || frame.dataset.touchBound === 'true') return;
  frame.dataset.touchBound = 'true';
  frame.addEventListener('dragstart', (event) => event.preventDefault());
  frame.addEventListener('contextmenu', (event) => event.preventDefault());
  if (typeof window.PointerEvent === 'function') {
    frame.addEventListener('pointerdown', handleScreenPointerDown);
    frame.addEventListener('pointermove', handleScreenPointerMove);
    frame.addEventListener('pointerup', handleScreenPointerUp);
    frame.addEventListener('pointercancel', cancelScreenInteraction);
    return;
  }
  frame.addEventListener('touchstart', handleScreenTouchStart, { passive: false });
  frame.addEventListener('touchmove', handleScreenTouchMove, { passive: false });
  frame.addEventListener('touchend', handleScreenTouchEnd, { passive: false });
  frame.addEventListener('touchcancel', cancelScreenInteraction, { passive: false });
}

// The device's pixels: the picture's own size (the canvas is drawn at the shown size), else the canvas's.
export function getActiveScreenDimensions() {
  if (screenDimensions && screenDimensions.width > 0 && screenDimensions.height > 0) return screenDimensions;
  const canvas = document.getElementById('screen-canvas');
  if (canvas && canvas.width > 0 && canvas.height > 0) return { width: canvas.width, height: canvas.height };
  return screenDimensions;
}

export function getContainedMediaRect(frameRect, dims) {
  const frameRatio = frameRect.width / frameRect.height;
  const ratio = dims.width / dims.height;
  if (ratio > frameRatio) {
    const height = frameRect.width / ratio;
    return { left: 0, top: (frameRect.height - height) / 2, width: frameRect.width, height };
  }
  const width = frameRect.height * ratio;
  return { left: (frameRect.width - width) / 2, top: 0, width, height: frameRect.height };
}

// The device point under a pointer, with its place in the frame for the marker; null outside the picture
// unless clamped to its edge.
function getDevicePointFromPointer(evt, clampOutside = false) {
  const frame = document.getElementById('screen-stream-frame');
  const dims = getActiveScreenDimensions();
  if (!frame || !dims || !dims.width || !dims.height) return null;
  const frameRect = frame.getBoundingClientRect();
  if (!frameRect.width || !frameRect.height) return null;
  const media = getContainedMediaRect(frameRect, dims);
  if (!media.width || !media.height) return null;
  let offsetX = evt.clientX - frameRect.left - media.left;
  let offsetY = evt.clientY - frameRect.top - media.top;
  if (!clampOutside && (offsetX < 0 || offsetY < 0 || offsetX > media.width || offsetY > media.height)) return null;
  offsetX = clamp(offsetX, 0, media.width);
  offsetY = clamp(offsetY, 0, media.height);
  return {
    x: clamp(Math.round((offsetX / media.width) * dims.width), 0, dims.width - 1),
    y: clamp(Math.round((offsetY / media.height) * dims.height), 0, dims.height - 1),
    viewX: clamp(media.left + offsetX, 0, frameRect.width),
    viewY: clamp(media.top + offsetY, 0, frameRect.height),
  };
}

function showScreenTouchMarker(x, y) {
  const marker = document.getElementById('screen-touch-marker');
  if (!marker) return;
  marker.style.left = x + 'px';
  marker.style.top = y + 'px';
  marker.classList.add('visible');
}

function hideScreenTouchMarker() {
  const marker = document.getElementById('screen-touch-marker');
  if (marker) marker.classList.remove('visible');
}

function setScreenViewerTouchActive(active) {
  const viewer = document.getElementById('screen-viewer');
  if (viewer) viewer.classList.toggle('touch-active', active);
}

function handleScreenPointerDown(evt) {
  if (!controlsOpen) return;
  if (evt.pointerType === 'mouse' && evt.button !== 0) return;
  if (!screenNativeControlActive) {
    evt.preventDefault();
    setScreenTouchStatus(
      screenScrcpyControlConnected && !screenScrcpyVideoGeometryReady
        ? 'Waiting for scrcpy video size before enabling touch'
        : 'scrcpy native touch is not connected'
    );
    return;
  }
  const point = getDevicePointFromPointer(evt, false);
  if (!point) return;
  const frame = document.getElementById('screen-stream-frame');
  if (frame && typeof frame.setPointerCapture === 'function') {
    try {
      frame.setPointerCapture(evt.pointerId);
    } catch (ignored) {
      // a pointer the frame cannot capture still gives its events while over the frame
    }
  }
  screenInteraction = { pointerId: evt.pointerId, currentX: point.x, currentY: point.y };
  setScreenViewerTouchActive(true);
  showScreenTouchMarker(point.viewX, point.viewY);
  sendScreenNativeTouch('down', point.x, point.y);
  setScreenTouchStatus(`Native touch down at (${point.x}, ${point.y})`);
  evt.preventDefault();
}

function handleScreenPointerMove(evt) {
  if (!screenInteraction || evt.pointerId !== screenInteraction.pointerId) return;
  const point = getDevicePointFromPointer(evt, true);
  if (!point) return;
  screenInteraction.currentX = point.x;
  screenInteraction.currentY = point.y;
  showScreenTouchMarker(point.viewX, point.viewY);
  queueScreenNativeMove(point.x, point.y);
  setScreenTouchStatus(`Native touch move at (${point.x}, ${point.y})`);
  evt.preventDefault();
}

async function handleScreenPointerUp(evt) {
  const interaction = screenInteraction;
  if (!interaction || evt.pointerId !== interaction.pointerId) return;
  const point = getDevicePointFromPointer(evt, true);
  if (point) {
    interaction.currentX = point.x;
    interaction.currentY = point.y;
    showScreenTouchMarker(point.viewX, point.viewY);
  }
  cancelScreenInteraction(false);
  evt.preventDefault();
  while (screenNativeMoveInFlight || screenNativePendingMove) await flushScreenNativeMove();
  await sendScreenNativeTouch('up', interaction.currentX, interaction.currentY);
  setScreenTouchStatus(`Native touch up at (${interaction.currentX}, ${interaction.currentY})`);
}

// The cancel events pass their event object, which counts as wanting the cancel message.
export function cancelScreenInteraction(emitNativeCancel = true) {
  const interaction = screenInteraction;
  screenInteraction = null;
  setScreenViewerTouchActive(false);
  hideScreenTouchMarker();
  if (interaction && emitNativeCancel) sendScreenNativeTouch('cancel', interaction.currentX, interaction.currentY);
}

function touchToPointerEvent(touch) {
  return { pointerId: touch.identifier, pointerType: 'touch', button: 0, clientX: touch.clientX, clientY: touch.clientY, preventDefault() {} };
}

function firstChangedTouch(evt) {
  return evt.changedTouches && evt.changedTouches.length ? evt.changedTouches[0] : null;
}

function handleScreenTouchStart(evt) {
  const touch = firstChangedTouch(evt);
  if (!touch) return;
  evt.preventDefault();
  handleScreenPointerDown(touchToPointerEvent(touch));
}

function handleScreenTouchMove(evt) {
  const touch = firstChangedTouch(evt);
  if (!touch) return;
  evt.preventDefault();
  handleScreenPointerMove(touchToPointerEvent(touch));
}

function handleScreenTouchEnd(evt) {
  const touch = firstChangedTouch(evt);
  if (!touch) return;
  evt.preventDefault();
  handleScreenPointerUp(touchToPointerEvent(touch));
}

export function sendScreenNativeTouch(action, x, y) {
  if (!screenNativeControlActive) return Promise.resolve({ ok: false, error: 'Native control is not active' });
  if (!screenScrcpyVideoGeometryReady) return Promise.resolve({ ok: false, error: 'scrcpy video size is not ready' });
  const dims = getActiveScreenDimensions();
  if (!dims || !dims.width || !dims.height) return Promise.resolve({ ok: false, error: 'Screen dimensions unavailable' });
  if (dims.width > SCREEN_CONTROL_MAX_DIMENSION || dims.height > SCREEN_CONTROL_MAX_DIMENSION) {
    return Promise.resolve({ ok: false, error: 'Screen dimensions exceed scrcpy control protocol limit' });
  }
  const generation = screenVideoSessionGeneration;
  return enqueueScreenNativeControl(async () => {
    const reply = await window.transport.sendScreenControl({ eventType: 'touch', action, x, y, width: dims.width, height: dims.height });
    if ((!reply || !reply.ok) && generation === screenVideoSessionGeneration) handleNativeControlFailure(reply || {}, 'Native touch failed');
    return reply;
  });
}

export function sendScreenNativeKey(keycode) {
  if (!screenNativeControlActive) return Promise.resolve({ ok: false, error: 'Native control is not active' });
  const generation = screenVideoSessionGeneration;
  return enqueueScreenNativeControl(async () => {
    const reply = await window.transport.sendScreenControl({ eventType: 'key', keycode });
    if ((!reply || !reply.ok) && generation === screenVideoSessionGeneration) handleNativeControlFailure(reply || {}, 'Native key failed');
    return reply;
  });
}

export function enqueueScreenNativeControl(task) {
  const generation = screenVideoSessionGeneration;
  const cancelled = () => ({ ok: false, cancelled: true, error: 'Screen session changed' });
  const run = async () => {
    if (generation !== screenVideoSessionGeneration) return cancelled();
    try {
      return await task();
    } catch (error) {
      if (generation !== screenVideoSessionGeneration) return cancelled();
      console.error('Native control request failed:', error);
      const result = { ok: false, error: invokeErrorText(error) || 'Native control request failed', native: true };
      handleNativeControlFailure(result, 'Native control request failed');
      return result;
    }
  };
  const next = screenNativeControlQueue.then(run, run);
  screenNativeControlQueue = next;
  return next;
}

function queueScreenNativeMove(x, y) {
  screenNativePendingMove = { x, y };
  if (!screenNativeMoveInFlight) flushScreenNativeMove();
}

// The sender: the newest pending move after each reply, so at most one move is on its way.
async function flushScreenNativeMove() {
  if (screenNativeMoveInFlight) {
    // Another sender runs; wait for the chain it is on.
    await screenNativeControlQueue;
    return;
  }
  screenNativeMoveInFlight = true;
  try {
    while (screenNativePendingMove && screenNativeControlActive) {
      const move = screenNativePendingMove;
      screenNativePendingMove = null;
      await sendScreenNativeTouch('move', move.x, move.y);
    }
  } finally {
    screenNativeMoveInFlight = false;
  }
  if (!screenNativeControlActive) screenNativePendingMove = null;
}

export function isNativeControlUnavailable(data) {
  if (!data || data.ok) return false;
  return NATIVE_CONTROL_UNAVAILABLE.test(String(data.error || '').toLowerCase());
}

function handleNativeControlFailure(data, fallbackMessage) {
  const message = (data && data.error) || fallbackMessage;
  if (isNativeControlUnavailable(data)) {
    setScreenNativeControlActive(false);
    setScreenScrcpyControlConnected(false);
    setScreenTouchStatus(message, 'waiting');
    if (controlsOpen && screenStreamActive) startScreenStreamStatusProbe();
    return;
  }
  console.error('Native control event failed:', message);
  setScreenTouchStatus(message, screenVideoFirstFrameRendered ? 'streaming' : 'waiting');
}
