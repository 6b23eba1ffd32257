// Page helpers, the bottom layer of the page script: icons, safe markup, formatting, the confirmation dialog,
// the clipboard and on-demand scripts. They import no other module.

function svgIcon(size, viewBox, body) {
  return (
    '<svg width="' +
    size +
    '" height="' +
    size +
    '" viewBox="' +
    viewBox +
    '" fill="none" stroke="currentColor" stroke-width="1.6" stroke-linecap="round" stroke-linejoin="round"' +
    ' aria-hidden="true" focusable="false">' +
    body +
    '</svg>'
  );
}

export const ICONS = {
  trend: svgIcon(16, '0 0 16 16', '<path d="M2 12l4-4 3 3 5-6"/><path d="M10 5h4v4"/>'),
  gem: svgIcon(16, '0 0 16 16', '<path d="M4 2.5h8l2.5 3.5L8 14 1.5 6z"/><path d="M1.5 6h13M6 2.5 5 6l3 8 3-8-1-3.5"/>'),
  stop: svgIcon(12, '0 0 16 16', '<rect x="3.5" y="3.5" width="9" height="9" rx="1.5" fill="currentColor"/>'),
  play: svgIcon(12, '0 0 16 16', '<path d="M4.5 3v10l8.5-5z" fill="currentColor"/>'),
  dash: svgIcon(
    16,
    '0 0 16 16',
    '<rect x="2" y="2" width="5" height="5" rx="1"/><rect x="9" y="2" width="5" height="5" rx="1"/>' +
      '<rect x="2" y="9" width="5" height="5" rx="1"/><rect x="9" y="9" width="5" height="5" rx="1"/>'
  ),
  device: svgIcon(16, '0 0 16 16', '<rect x="4" y="1.5" width="8" height="13" rx="1.8"/><circle cx="8" cy="12" r="0.6"/>'),
  bolt: svgIcon(16, '0 0 16 16', '<path d="M9 1.5 3.5 9H8l-1 5.5L12.5 7H8z"/>'),
  flag: svgIcon(16, '0 0 16 16', '<path d="M3.5 14.5v-13"/><path d="M3.5 2.5h8l-1.5 3 1.5 3h-8"/>'),
  gear: svgIcon(
    16,
    '0 0 16 16',
    '<circle cx="8" cy="8" r="2.5"/><path d="M8 1.5v2M8 12.5v2M1.5 8h2M12.5 8h2M3.4 3.4l1.4 1.4M11.2 11.2l1.4 1.4' +
      'M3.4 12.6l1.4-1.4M11.2 4.8l1.4-1.4"/>'
  ),
  log: svgIcon(16, '0 0 16 16', '<path d="M3.5 1.5h6l3 3v10h-9z"/><path d="M9.5 1.5v3h3M5.5 8h5M5.5 10.5h5M5.5 13h3"/>'),
  help: svgIcon(16, '0 0 16 16', '<circle cx="8" cy="8" r="6.5"/><path d="M6.2 6.2a1.9 1.9 0 1 1 2.6 1.8c-.5.2-.8.6-.8 1.1v.4"/><circle cx="8" cy="11.6" r="0.5"/>'),
  setup: svgIcon(16, '0 0 16 16', '<path d="M2 4h7M2 8h7M2 12h4"/><path d="m9.5 11.5 1.8 1.8 3.2-3.8"/>'),
  refresh: svgIcon(14, '0 0 16 16', '<path d="M13.5 8a5.5 5.5 0 1 1-1.6-3.9"/><path d="M13.5 2v3.5H10"/>'),
  upload: svgIcon(14, '0 0 16 16', '<path d="M8 10V2M4.5 5.5 8 2l3.5 3.5"/><path d="M2.5 10v3.5h11V10"/>'),
  download: svgIcon(14, '0 0 16 16', '<path d="M8 2v8M4.5 6.5 8 10l3.5-3.5"/><path d="M2.5 10v3.5h11V10"/>'),
  check: svgIcon(14, '0 0 16 16', '<path d="m3 8.5 3.2 3.2L13 4.8"/>'),
  x: svgIcon(12, '0 0 16 16', '<path d="M4 4l8 8M12 4l-8 8"/>'),
  warn: svgIcon(14, '0 0 16 16', '<path d="M8 2 1.5 13.5h13z"/><path d="M8 6.5v3.2"/><circle cx="8" cy="11.6" r="0.5"/>'),
  copy: svgIcon(14, '0 0 16 16', '<rect x="5.5" y="5.5" width="8" height="8" rx="1.5"/><path d="M10.5 5.5v-3h-8v8h3"/>'),
  external: svgIcon(12, '0 0 16 16', '<path d="M9 2.5h4.5V7M13.5 2.5 7 9"/><path d="M11.5 9.5v4h-9v-9h4"/>'),
  search: svgIcon(14, '0 0 16 16', '<circle cx="7" cy="7" r="4.5"/><path d="m10.5 10.5 3.5 3.5"/>'),
  trash: svgIcon(14, '0 0 16 16', '<path d="M2.5 4h11M6 4V2.5h4V4M4 4l.8 9.5h6.4L12 4"/>'),
  arrow: svgIcon(12, '0 0 16 16', '<path d="M2.5 8h11M9 3.5 13.5 8 9 12.5"/>'),
  chevron: svgIcon(10, '0 0 10 10', '<path d="M3.5 2 6.5 5 3.5 8"/>'),
  back: svgIcon(14, '0 0 16 16', '<path d="M13.5 8h-11M7 3.5 2.5 8 7 12.5"/>'),
  home: svgIcon(14, '0 0 16 16', '<circle cx="8" cy="8" r="5.5"/>'),
  recents: svgIcon(14, '0 0 16 16', '<rect x="3" y="3" width="10" height="10" rx="2"/>'),
};

export function icon(name) {
  return Object.prototype.hasOwnProperty.call(ICONS, name) ? ICONS[name] : '';
}

export function escapeHtml(text) {
  if (text === null || text === undefined) return '';
  return String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

export function escapeAttr(value) {
  return escapeHtml(value).replace(/"/g, '&quot;');
}

export function dataAttrs(data) {
  const parts = [];
  for (const key of Object.keys(data || {})) {
    const value = data[key];
    if (value === undefined || value === null || value === '') continue;
    const name = 'data-' + key.replace(/[A-Z]/g, (letter) => '-' + letter.toLowerCase());
    parts.push(name + '="' + escapeAttr(value) + '"');
  }
  return parts.join(' ');
}

export function safeId(value) {
  return String(value === null || value === undefined ? '' : value).replace(/[^A-Za-z0-9_-]/g, '-');
}

export function emptyState(iconName, label) {
  return (
    '<div class="empty-state"><div><span class="empty-icon">' +
    icon(iconName) +
    '</span><div>' +
    escapeHtml(label) +
    '</div></div></div>'
  );
}

export function toggleMarkup(id, checked, disabled, data, label, describedBy) {
  const attrs = ['type="checkbox"', 'id="' + escapeAttr(id) + '"', 'role="switch"'];
  if (describedBy) attrs.push('aria-describedby="' + escapeAttr(describedBy) + '"');
  if (label) attrs.push('aria-label="' + escapeAttr(label) + '"');
  if (checked) attrs.push('checked');
  if (disabled) attrs.push('disabled');
  const dataText = dataAttrs(data);
  if (dataText) attrs.push(dataText);
  return (
    '<label class="toggle" for="' +
    escapeAttr(id) +
    '"><input ' +
    attrs.join(' ') +
    '><span class="toggle-slider"></span></label>'
  );
}

export function setText(id, value) {
  const element = document.getElementById(id);
  if (element) element.textContent = value === null || value === undefined ? '' : String(value);
}

export function setButtonBusy(btn, busy, label) {
  if (!btn) return;
  btn.disabled = Boolean(busy);
  if (label !== undefined) btn.textContent = label;
}

const ACTION_BUTTON_IDS = {
  'export-game-save': 'game-save-export-btn',
  'export-database': 'db-export-btn',
  'import-database': 'db-import-btn',
  'cleanup-moving-gems': 'cleanup-moving-btn',
};

export function actionButtonId(action) {
  return Object.prototype.hasOwnProperty.call(ACTION_BUTTON_IDS, action) ? ACTION_BUTTON_IDS[action] : '';
}

export function formatDateTime(value) {
  if (value === null || value === undefined || value === '') return '';
  try {
    return new Date(value).toLocaleString();
  } catch (error) {
    return String(value);
  }
}

export function twoDigits(value) {
  return String(value).padStart(2, '0');
}

export function formatUptime(seconds) {
  const number = typeof seconds === 'number' && Number.isFinite(seconds) ? seconds : 0;
  const whole = Math.max(0, Math.floor(number));
  const hours = Math.floor(whole / 3600);
  const minutes = Math.floor((whole % 3600) / 60);
  return twoDigits(hours) + ':' + twoDigits(minutes) + ':' + twoDigits(whole % 60);
}

export function formatNumber(value) {
  const number = Number(value);
  return (Number.isFinite(number) ? number : 0).toLocaleString();
}

export function formatBytes(bytes) {
  const number = Number(bytes) || 0;
  if (number < 1024) return number + ' B';
  if (number < 1048576) return (number / 1024).toFixed(1) + ' KB';
  return (number / 1048576).toFixed(1) + ' MB';
}

export function titleize(value) {
  return String(value === null || value === undefined ? '' : value)
    .replace(/_/g, ' ')
    .replace(/(^|\s)(\S)/g, (match, space, letter) => space + letter.toUpperCase());
}

export function safeErrorString(error) {
  try {
    const text = JSON.stringify(error);
    if (typeof text === 'string') return text;
  } catch (ignored) {
    // falls through to the plain conversion
  }
  return String(error);
}

export function invokeErrorText(error) {
  if (error === null || error === undefined) return 'Command failed';
  if (typeof error === 'string') return error;
  if (error && typeof error.message === 'string' && error.message) return error.message;
  return safeErrorString(error);
}

export function confirmDialog(options) {
  const settings = options || {};
  const title = settings.title === undefined ? 'Are you sure?' : String(settings.title);
  const message = settings.message === undefined ? '' : String(settings.message);
  const confirmLabel = settings.confirmLabel === undefined ? 'Continue' : String(settings.confirmLabel);
  const cancelLabel = settings.cancelLabel === undefined ? 'Cancel' : String(settings.cancelLabel);
  const danger = Boolean(settings.danger);

  const probe = typeof document !== 'undefined' ? document.createElement('dialog') : null;
  if (!probe || typeof probe.showModal !== 'function') {
    if (typeof window === 'undefined' || typeof window.confirm !== 'function') return Promise.resolve(false);
    const question = [title, message].filter((part) => part).join('\n\n');
    return Promise.resolve(Boolean(window.confirm(question)));
  }

  return new Promise((resolve) => {
    const opener = document.activeElement;
    const dialog = probe;
    dialog.className = 'confirm-dialog' + (danger ? ' confirm-dialog-danger' : '');
    dialog.setAttribute('aria-labelledby', 'confirm-dialog-title');
    dialog.setAttribute('aria-describedby', 'confirm-dialog-message');
    dialog.innerHTML =
      '<div class="confirm-dialog-body"><h2 id="confirm-dialog-title">' +
      escapeHtml(title) +
      '</h2><p id="confirm-dialog-message">' +
      escapeHtml(message) +
      '</p></div><div class="confirm-dialog-actions"><button type="button" class="btn btn-subtle" data-confirm="cancel">' +
      escapeHtml(cancelLabel) +
      '</button><button type="button" class="' +
      (danger ? 'btn btn-danger' : 'btn btn-primary') +
      '" data-confirm="confirm" autofocus>' +
      escapeHtml(confirmLabel) +
      '</button></div>';

    let finished = false;
    function finish(result) {
      if (finished) return;
      finished = true;
      if (dialog.open) dialog.close();
      dialog.remove();
      if (opener && typeof opener.focus === 'function') opener.focus({ preventScroll: true });
      resolve(result);
    }

    dialog.addEventListener('click', (event) => {
      const button = event.target && event.target.closest ? event.target.closest('[data-confirm]') : null;
      if (button && dialog.contains(button)) {
        event.stopPropagation();
        finish(button.getAttribute('data-confirm') === 'confirm');
        return;
      }
      if (event.target === dialog) {
        event.stopPropagation();
        finish(false);
      }
    });
    dialog.addEventListener('cancel', (event) => {
      event.preventDefault();
      finish(false);
    });
    dialog.addEventListener('close', () => finish(false));
    dialog.addEventListener('keydown', (event) => {
      if (event.key !== 'Tab') return;
      const buttons = Array.from(dialog.querySelectorAll('button')).filter((button) => !button.disabled);
      if (!buttons.length) return;
      const first = buttons[0];
      const last = buttons[buttons.length - 1];
      if (event.shiftKey && document.activeElement === first) {
        event.preventDefault();
        last.focus();
      } else if (!event.shiftKey && document.activeElement === last) {
        event.preventDefault();
        first.focus();
      }
    });

    document.body.appendChild(dialog);
    dialog.showModal();
  });
}

export function copyText(text) {
  const value = text === null || text === undefined ? '' : String(text);
  const clipboard = typeof navigator !== 'undefined' ? navigator.clipboard : null;
  if (clipboard && typeof clipboard.writeText === 'function') return clipboard.writeText(value);
  return new Promise((resolve, reject) => {
    const area = document.createElement('textarea');
    area.value = value;
    area.setAttribute('readonly', '');
    area.style.position = 'fixed';
    area.style.left = '-9999px';
    area.style.top = '0';
    document.body.appendChild(area);
    let copied = false;
    try {
      area.select();
      copied = document.execCommand('copy');
    } catch (error) {
      copied = false;
    } finally {
      area.remove();
    }
    if (copied) resolve();
    else reject(new Error('Clipboard unavailable'));
  });
}

const scriptLoads = new Map();

export function loadScriptOnce(src) {
  if (!scriptLoads.has(src)) {
    const promise = new Promise((resolve, reject) => {
      const script = document.createElement('script');
      script.src = src;
      script.addEventListener('load', () => resolve());
      script.addEventListener('error', () => {
        scriptLoads.delete(src);
        script.remove();
        reject(new Error('Couldn’t load ' + src));
      });
      document.head.appendChild(script);
    });
    scriptLoads.set(src, promise);
  }
  return scriptLoads.get(src);
}

