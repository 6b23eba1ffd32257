// The Game Profile page: the back-end's profile status, polled while the page is open; the full view built in
// the page from the game's tool export (the model script draws it through the profile view), and the basic
// view drawn here from the back-end's own profile record for saves without an export, failed builds and the
// empty and error states.
import { escapeAttr, escapeHtml, icon, invokeErrorText, loadScriptOnce, titleize } from './helpers.js';
import { activeRoute } from './shell.js';

// The page functions this module calls through a seam, so a test can replace one (main.js's test road).
export const deps = {
  loadScriptOnce,
  renderGameProfileBody,
  renderGameProfileHeader,
  renderGameProfileMain,
  renderGameProfileSnapshot,
};

export let gameProfileSnapshot = null;
export function setGameProfileSnapshot(value) {
  gameProfileSnapshot = value;
}

let gameProfileRequest = 0;
export let gameProfileFetching = false;
export function setGameProfileFetching(value) {
  gameProfileFetching = value;
}

let gameProfileSection = 'cards';
let gameProfileFilter = 'owned';
export let gameProfileSearch = '';
export let gameProfilePage = 0;
export function setGameProfilePage(value) {
  gameProfilePage = value;
}

export let gameProfileSignature = '';
export function setGameProfileSignature(value) {
  gameProfileSignature = value;
}

const GAME_PROFILE_TAB_KEY = 'corvane.profile.tab';
export let viewState = { tab: readGameProfileTab() };
export function setViewState(value) {
  viewState = value;
}

export let model = null;
export function setModel(value) {
  model = value;
}

export let modelKey = '';
export function setModelKey(value) {
  modelKey = value;
}

export let modelError = '';
let modelRequest = 0;
export let modelLoading = '';
export let shareBusy = false;
export let shareNote = '';
export let mainMode = '';
export function setMainMode(value) {
  mainMode = value;
}

const GAME_PROFILE_SEARCH_MAX = 128;
const GAME_PROFILE_ROWS_PER_PAGE = 100;
const GAME_PROFILE_SCRIPTS = ['/vendor/towersdk.js', '/profile-data.js', '/game-icons.js', '/profile-view.js'];
const GAME_ART_SCRIPT = '/game-art/index.js';
export const TOOL_EXPORT_NOTICE_HEADING = 'Turn on the game’s tool export';

function readGameProfileTab() {
  try {
    const stored = typeof sessionStorage !== 'undefined' ? sessionStorage.getItem(GAME_PROFILE_TAB_KEY) : null;
    return stored || 'overview';
  } catch (error) {
    return 'overview';
  }
}

function storeGameProfileTab(tab) {
  try {
    if (typeof sessionStorage !== 'undefined') sessionStorage.setItem(GAME_PROFILE_TAB_KEY, tab);
  } catch (error) {
    // Storage unavailable or full: the tab lasts until the page reloads.
  }
}

// Page-wide objects of the on-demand scripts.
function pageGlobal(name) {
  return typeof window !== 'undefined' && window && Object.prototype.hasOwnProperty.call(window, name) ? window[name] : undefined;
}

// ---- Pure helpers -------------------------------------------------------------------------------------------

function isPlainObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

export function profileModelKey(profile) {
  if (!isPlainObject(profile) || profile.source !== 'tool_export') return '';
  const toolExport = isPlainObject(profile.tool_export) ? profile.tool_export : null;
  if (!toolExport || typeof toolExport.sha256 !== 'string' || !toolExport.sha256) return '';
  const acquired = toolExport.acquired_at || profile.acquired_at || '';
  return toolExport.sha256 + '|' + acquired;
}

// The mode whose markup fills the main area: empty, view, legacy or loading.
export function gameProfileMode(snapshot, model, finishedKey, buildError) {
  const profile = snapshot && isPlainObject(snapshot.profile) ? snapshot.profile : null;
  if (!profile) return 'empty';
  if (model) return 'view';
  const key = profileModelKey(profile);
  if (!key || (buildError && finishedKey === key)) return 'legacy';
  return 'loading';
}

export function currentGameProfileMode() {
  return gameProfileMode(gameProfileSnapshot, model, modelKey, modelError);
}

function profileAgeParts(seconds) {
  if (typeof seconds !== 'number' || !Number.isFinite(seconds)) return null;
  const minutes = Math.floor(Math.max(0, seconds) / 60);
  if (minutes < 1) return { text: 'just now' };
  if (minutes < 60) return { text: minutes + ' min ago' };
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return { text: hours + (hours === 1 ? ' hour ago' : ' hours ago') };
  const days = Math.floor(hours / 24);
  return { text: days + (days === 1 ? ' day ago' : ' days ago') };
}

export function profileAgeLabel(seconds) {
  const parts = profileAgeParts(seconds);
  return parts ? 'Updated ' + parts.text : 'Saved snapshot';
}

export function profileAgeText(seconds) {
  const parts = profileAgeParts(seconds);
  return parts ? parts.text : '';
}

function profileNumber(value, fractionDigits) {
  if (typeof value !== 'number' || !Number.isFinite(value)) return 'Unknown';
  return value.toLocaleString(undefined, { maximumFractionDigits: fractionDigits === undefined ? 3 : fractionDigits });
}

function profileDate(record) {
  if (record === null || record === undefined) return 'Unknown';
  const utc = isPlainObject(record) ? record.utc : record;
  if (typeof utc !== 'string' || !utc) return isPlainObject(record) ? 'Time unavailable' : 'Unknown';
  const date = new Date(utc);
  return Number.isNaN(date.getTime()) ? 'Time unavailable' : date.toLocaleString();
}

function profileDateValue(text) {
  if (typeof text !== 'string' || !text) return null;
  const date = new Date(text);
  return Number.isNaN(date.getTime()) ? null : date;
}

// A lab's speed boost: the game keeps the last multiplier after a boost ends, so both must be above 0.
export function profileSpeedBoost(lab) {
  const speed = lab ? lab.speed : undefined;
  const seconds = lab ? lab.boost_remaining_seconds : undefined;
  if (typeof speed !== 'number' || !Number.isFinite(speed) || typeof seconds !== 'number' || !Number.isFinite(seconds)) return 'Unknown';
  if (!(speed > 0 && seconds > 0)) return 'None';
  const minutes = Math.ceil(seconds / 60);
  const left = minutes < 60 ? minutes + ' min' : Math.floor(minutes / 60) + ' h ' + (minutes % 60) + ' min';
  return profileNumber(speed) + '× · ' + left + ' left';
}

// The selector of a view control's replacement after a re-render; empty without an action and a key.
export function controlSelector(element) {
  if (!element || typeof element.getAttribute !== 'function') return '';
  const action = element.getAttribute('data-action');
  const key = element.getAttribute('data-k');
  if (action === null || key === null) return '';
  const quote = (text) => String(text).replace(/["\\]/g, (character) => '\\' + character);
  let selector = '#gp-main [data-action="' + quote(action) + '"][data-k="' + quote(key) + '"]';
  const value = element.getAttribute('data-v');
  if (value !== null) selector += '[data-v="' + quote(value) + '"]';
  return selector;
}

// A data-v value: whole numbers (optionally negative) become numbers; everything else stays text.
export function parseControlValue(value) {
  if (value === null || value === undefined) return '';
  const text = String(value);
  return /^-?\d+$/.test(text) ? Number(text) : text;
}

// The basic view's table: `rows` are arrays of cell markup. Returns the markup and the page it shows.
export function profileTable(label, headers, rows, page, searchText) {
  const count = rows.length;
  const pages = Math.max(1, Math.ceil(count / GAME_PROFILE_ROWS_PER_PAGE));
  const current = Math.min(pages - 1, Math.max(0, Math.floor(Number(page) || 0)));
  const start = current * GAME_PROFILE_ROWS_PER_PAGE;
  const shown = rows.slice(start, start + GAME_PROFILE_ROWS_PER_PAGE);
  let html =
    '<div class="card profile-table-wrap" tabindex="0" aria-label="' + escapeAttr(label + ' table') + '"><table class="profile-table"><thead><tr>' +
    headers.map((header) => '<th scope="col">' + escapeHtml(header) + '</th>').join('') + '</tr></thead><tbody>';
  if (count === 0) {
    const text = String(searchText || '').trim() ? 'No matches. Try another name or clear your search.' : 'No entries in this view.';
    html += '<tr><td class="profile-table-empty" colspan="' + headers.length + '">' + escapeHtml(text) + '</td></tr>';
  } else {
    html += shown.map((cells) => '<tr>' + cells.map((cell) => '<td>' + cell + '</td>').join('') + '</tr>').join('');
  }
  html += '</tbody></table>';
  if (count > GAME_PROFILE_ROWS_PER_PAGE) {
    html +=
      '<div class="profile-table-footer"><span>' + (start + 1) + '–' + (start + shown.length) + ' of ' + count + '</span>' +
      '<button type="button" class="btn btn-sm" data-action="page-game-profile" data-delta="-1"' + (current === 0 ? ' disabled' : '') + '>Previous</button>' +
      '<button type="button" class="btn btn-sm" data-action="page-game-profile" data-delta="1"' + (current >= pages - 1 ? ' disabled' : '') + '>Next</button></div>';
  } else if (count > 0) {
    html += '<div class="profile-table-footer"><span>' + count + (count === 1 ? ' entry' : ' entries') + '</span></div>';
  }
  return { html: html + '</div>', page: current };
}

// The kit's name and links as the loaded kit gives them; an address it leaves empty draws plain text.
export function gameDataKit() {
  const kit = pageGlobal('TowerSDK') || {};
  return {
    name: typeof kit.SDK_NAME === 'string' && kit.SDK_NAME ? kit.SDK_NAME : 'Corvane’s reference data',
    version: typeof kit.SDK_VERSION === 'string' ? kit.SDK_VERSION : '',
    projectUrl: typeof kit.SDK_PROJECT_URL === 'string' ? kit.SDK_PROJECT_URL : '',
    licenseUrl: typeof kit.SDK_LICENSE_URL === 'string' ? kit.SDK_LICENSE_URL : '',
  };
}

function gameDataKitLabel() {
  const kit = gameDataKit();
  return kit.version ? kit.name + ' ' + kit.version : kit.name;
}

function kitLinkButton(label, url) {
  if (!url) return escapeHtml(label);
  return '<button type="button" class="link-button" data-action="open-url" data-url="' + escapeAttr(url) + '">' + escapeHtml(label) + '</button>';
}

// ---- Fetching ---------------------------------------------------------------------------------------------

function gameProfileFailureText(error) {
  const text = invokeErrorText(error);
  return text ? text : 'Command failed';
}

export function fetchGameProfile(refresh = false) {
  if (gameProfileFetching) return Promise.resolve();
  gameProfileRequest += 1;
  const request = gameProfileRequest;
  gameProfileFetching = true;
  const call = refresh
    ? window.transport.post('/api/game/profile/refresh').then((response) => (response && typeof response.json === 'function' ? response.json() : response))
    : window.transport.get('/api/game/profile');
  return Promise.resolve(call)
    .then(
      (status) => {
        if (request !== gameProfileRequest) return;
        gameProfileSnapshot = status;
        deps.renderGameProfileSnapshot();
      },
      (error) => {
        if (request !== gameProfileRequest) return;
        gameProfileSnapshot = Object.assign({}, isPlainObject(gameProfileSnapshot) ? gameProfileSnapshot : {}, {
          status: 'error',
          refreshing: false,
          error: gameProfileFailureText(error),
        });
        deps.renderGameProfileSnapshot();
      }
    )
    .finally(() => {
      if (request === gameProfileRequest) gameProfileFetching = false;
    });
}

export function invalidateGameProfile() {
  gameProfileRequest += 1;
  gameProfileFetching = false;
  gameProfileSnapshot = null;
  gameProfileSignature = '';
  modelRequest += 1;
  model = null;
  modelKey = '';
  modelError = '';
  modelLoading = '';
  viewState = { tab: viewState.tab };
}

export function loadGameProfileModel() {
  const profile = gameProfileSnapshot && isPlainObject(gameProfileSnapshot.profile) ? gameProfileSnapshot.profile : null;
  const key = profileModelKey(profile);
  if (!key || key === modelKey || key === modelLoading) return Promise.resolve();
  modelRequest += 1;
  const request = modelRequest;
  modelLoading = key;
  const exportReply = window.transport.get('/api/game/tool-export');
  const scripts = GAME_PROFILE_SCRIPTS.map((src) => deps.loadScriptOnce(src));
  // The loading steps name the reference data as soon as the kit says what it is.
  Promise.resolve(scripts[0]).then(
    () => {
      if (request === modelRequest) renderGameProfileLoadingSteps();
    },
    () => undefined
  );
  // Without the art table the view draws its own icons.
  let art;
  try {
    art = Promise.resolve(deps.loadScriptOnce(GAME_ART_SCRIPT)).catch(() => undefined);
  } catch (error) {
    art = Promise.resolve();
  }
  return Promise.all([exportReply, Promise.all(scripts), art])
    .then(([reply]) => {
      if (request !== modelRequest) return;
      const sdk = pageGlobal('TowerSDK');
      const data = pageGlobal('GameProfileData');
      const view = pageGlobal('GameProfileView');
      if (!sdk || !data || !view) throw new Error('The profile view did not load. Restart Corvane and try again.');
      const text = reply && typeof reply.export === 'string' ? reply.export : null;
      if (!text) throw new Error('The game export is no longer available. Choose Refresh save.');
      const json = JSON.parse(text);
      const root = sdk.decodeInflatedSave(new TextEncoder().encode(text));
      const exportedAt = profileDateValue(reply.meta && reply.meta.exported_at);
      model = data.build(sdk, root, json, { exportedAt, now: Date.now() });
      modelError = '';
    })
    .catch((error) => {
      if (request !== modelRequest) return;
      console.warn('Game Profile model failed:', error);
      modelError = gameProfileFailureText(error);
    })
    .finally(() => {
      if (request !== modelRequest) return;
      modelKey = key;
      modelLoading = '';
      deps.renderGameProfileSnapshot();
    });
}

// ---- Rendering --------------------------------------------------------------------------------------------

export function renderGameProfileView() {
  return (
    '<div class="scroll-area profile-view gp-root"><header class="page-head gp-header"><div>' +
    '<h1 class="page-title">Game Profile</h1>' +
    '<div class="gp-fresh"><span id="profile-status" class="profile-status" role="status" aria-live="polite"></span><span id="gp-source"></span></div>' +
    '</div><div class="gp-header-actions"><span id="gp-share-slot"></span>' +
    '<button type="button" class="btn" id="profile-refresh" data-action="refresh-game-profile">' + icon('refresh') + '<span>Refresh save</span></button>' +
    '</div></header><div id="gp-banners"></div><div id="gp-main"></div>' +
    '<p class="profile-footnote">This page uses saved game data, so values may lag behind the game.</p></div>'
  );
}

function gameProfileElement(id) {
  return typeof document !== 'undefined' && document ? document.getElementById(id) : null;
}

// Replaces a slot's content only when its markup changed, so focus and selection inside it survive polls.
function setGameProfileHtml(id, html) {
  const element = gameProfileElement(id);
  if (!element || element.__gpHtml === html) return element;
  element.innerHTML = html;
  element.__gpHtml = html;
  return element;
}

function gameProfileStatusLine(snapshot) {
  const status = snapshot || {};
  const profile = isPlainObject(status.profile) ? status.profile : null;
  const waitingForExport = Boolean(status.needs_tool_export) && !profile;
  const classes = ['profile-status'];
  let text;
  if (waitingForExport) text = 'Waiting for the game’s tool export.';
  else if (status.error) text = 'Couldn’t refresh your save.' + (profile ? ' Showing the last valid snapshot.' : ' Check your connection and try again. Details are below.');
  else if (status.refreshing) text = 'Refreshing saved game…';
  else if (profile) text = profileAgeLabel(status.age_seconds) + (status.stale ? ' · Update needed' : '');
  else text = 'Read a game save to view your profile.';
  if (status.error && !waitingForExport) classes.push('profile-error');
  else if (!status.refreshing && profile) classes.push(status.stale ? 'gp-fresh-stale' : 'gp-fresh-ok');
  return { text, className: classes.join(' ') };
}

export function renderGameProfileSnapshot() {
  if (activeRoute !== 'profile') return;
  const snapshot = gameProfileSnapshot;
  const profile = snapshot && isPlainObject(snapshot.profile) ? snapshot.profile : null;
  const library = gameProfileElement('profile-library');
  if (library) library.hidden = !profile;

  const statusElement = gameProfileElement('profile-status');
  if (statusElement) {
    const line = gameProfileStatusLine(snapshot);
    if (statusElement.textContent !== line.text) statusElement.textContent = line.text;
    if (statusElement.className !== line.className) statusElement.className = line.className;
  }
  const refreshing = Boolean(snapshot && snapshot.refreshing);
  const button = gameProfileElement('profile-refresh');
  if (button) {
    button.disabled = refreshing;
    const label = refreshing ? 'Refreshing…' : 'Refresh save';
    const span = button.querySelector('span');
    if (span && span.textContent !== label) span.textContent = label;
  }
  deps.renderGameProfileHeader();
  if (profileModelKey(profile) && profileModelKey(profile) !== modelKey) loadGameProfileModel();

  const signature = JSON.stringify([
    snapshot ? snapshot.generation : null,
    snapshot ? snapshot.status : null,
    snapshot ? snapshot.error : null,
    snapshot ? snapshot.stale : null,
    profile ? profile.sha256 : null,
    profile ? profile.acquired_at : null,
    modelKey,
    modelError,
    Boolean(model),
  ]);
  if (signature === gameProfileSignature) return;
  gameProfileSignature = signature;
  deps.renderGameProfileMain();
  renderGameProfileBanners();
  deps.renderGameProfileHeader();
  renderGameProfileAccount();
  renderGameProfileDetails();
}

export function renderGameProfileMain() {
  const main = gameProfileElement('gp-main');
  if (!main) return;
  const mode = currentGameProfileMode();
  if (mode !== mainMode) {
    mainMode = mode;
    if (mode === 'view') main.innerHTML = '<div id="gp-tabs"></div><div id="gp-body"></div>';
    else if (mode === 'loading') main.innerHTML = renderGameProfileLoading();
    else main.innerHTML = renderGameProfileLegacy();
    main.__gpHtml = undefined;
  }
  if (mode === 'view') deps.renderGameProfileBody();
}

export function gameProfileEnv() {
  const profile = gameProfileSnapshot && isPlainObject(gameProfileSnapshot.profile) ? gameProfileSnapshot.profile : {};
  const toolExport = isPlainObject(profile.tool_export) ? profile.tool_export : {};
  const data = pageGlobal('GameProfileData');
  return {
    now: new Date(),
    format: data ? data.format : undefined,
    device: typeof profile.source_device === 'string' ? profile.source_device : '',
    acquiredAt: profileDateValue(profile.acquired_at),
    sha256: toolExport.sha256 || profile.sha256 || '',
    exportedAt: profileDateValue(toolExport.exported_at),
    onError: (error) => console.warn('Game Profile section failed:', error),
  };
}

export function renderGameProfileBody() {
  const view = pageGlobal('GameProfileView');
  if (!model || !view) return;
  const tabKeys = Array.isArray(view.TABS) ? view.TABS.map((tab) => tab.key) : [];
  if (tabKeys.indexOf(viewState.tab) < 0) viewState.tab = 'overview';
  setGameProfileHtml('gp-tabs', view.tabs(viewState));
  const body = gameProfileElement('gp-body');
  if (!body) return;
  try {
    body.innerHTML = view.render(model, viewState, gameProfileEnv());
  } catch (error) {
    console.warn('Game Profile section failed:', error);
    body.innerHTML = '<div class="gp-empty">' + escapeHtml('The profile view couldn’t be drawn: ' + gameProfileFailureText(error)) + '</div>';
  }
}

function renderGameProfileLoading() {
  const profile = gameProfileSnapshot && isPlainObject(gameProfileSnapshot.profile) ? gameProfileSnapshot.profile : {};
  const device = profile.source_device ? String(profile.source_device) : 'your device';
  return (
    '<div class="gp-loading-state" role="status" aria-live="polite"><ol class="gp-steps">' +
    '<li>' + escapeHtml('Read the export from ' + device) + '</li>' +
    '<li>' + escapeHtml('Decoding modules and labs with ' + gameDataKitLabel() + '…') + '</li></ol>' +
    '<div class="gp-grid-3"><div class="gp-skel"></div><div class="gp-skel"></div><div class="gp-skel"></div></div>' +
    '<div class="gp-skel" style="height:220px"></div></div>'
  );
}

function renderGameProfileLoadingSteps() {
  const step = typeof document !== 'undefined' && document ? document.querySelector('#gp-main .gp-steps li:last-child') : null;
  const text = 'Decoding modules and labs with ' + gameDataKitLabel() + '…';
  if (step && step.textContent !== text) step.textContent = text;
}

export function renderGameProfileHeader() {
  const profile = gameProfileSnapshot && isPlainObject(gameProfileSnapshot.profile) ? gameProfileSnapshot.profile : null;
  let source = '';
  if (profile) {
    const toolExport = isPlainObject(profile.tool_export) ? profile.tool_export : {};
    const exported = profileDateValue(toolExport.exported_at);
    if (exported) {
      const seconds = Math.max(0, (Date.now() - exported.getTime()) / 1000);
      source += '<span class="gp-source-text">' + escapeHtml('Game export ' + profileAgeText(seconds) + ' · ' + exported.toLocaleString()) + '</span>';
    }
    if (profile.source_device) {
      source +=
        '<span class="gp-device" title="Corvane shows the profile of the device selected in Settings">' + escapeHtml(profile.source_device) + '</span>';
    }
  }
  setGameProfileHtml('gp-source', source);
  let share = '';
  if (currentGameProfileMode() === 'view') {
    share =
      '<span class="gp-share-note" role="status" aria-live="polite">' + escapeHtml(shareNote) + '</span>' +
      '<button type="button" class="btn" id="gp-share-export" data-action="export-profile-images" title="Save each profile page as a PNG image to share"' +
      (shareBusy ? ' disabled' : '') + '>' + icon('download') + '<span>' + (shareBusy ? 'Exporting…' : 'Export images') + '</span></button>';
  }
  setGameProfileHtml('gp-share-slot', share);
}

export function toolExportSteps() {
  return (
    '<ol class="paths-setup-steps">' +
    '<li>In the game, open Settings and tap your Player ID five times. This turns on the game’s External Tools Export.</li>' +
    '<li>Play for a moment so the game writes the export.</li>' +
    '<li>Come back here and choose Refresh save.</li></ol>' +
    '<p class="muted">To check it is on, look for External Tools Export under Settings → Toggles. Corvane never reads or shows your Player ID.</p>'
  );
}

function gameProfileDetailsBlock(summary, innerHtml) {
  if (!innerHtml) return '';
  return '<details class="gp-banner-details"><summary>' + escapeHtml(summary) + '</summary>' + innerHtml + '</details>';
}

export function gameProfileBanner(tone, content, details, actions) {
  const toneClass = tone === 'err' ? ' gp-banner-err' : tone === 'warn' ? ' gp-banner-warn' : '';
  const role = tone === 'err' ? 'alert' : 'status';
  return (
    '<div class="gp-banner' + toneClass + '" role="' + role + '"><div class="gp-banner-text"><p>' + content + '</p>' + (details || '') + '</div>' +
    (actions ? '<div class="gp-banner-actions">' + actions + '</div>' : '') + '</div>'
  );
}

const refreshAction = (label) =>
  '<button type="button" class="btn btn-sm" data-action="refresh-game-profile">' + escapeHtml(label) + '</button>';

function gameProfileBanners() {
  const snapshot = gameProfileSnapshot || {};
  const profile = isPlainObject(snapshot.profile) ? snapshot.profile : null;
  const mode = currentGameProfileMode();
  const needsExport = Boolean(snapshot.needs_tool_export);
  const acquired = profile ? profileDate({ utc: profile.acquired_at }) : '';
  const textDetails = (text) => (text ? gameProfileDetailsBlock('Details', '<p>' + escapeHtml(text) + '</p>') : '');
  const banners = [];
  if (profile && snapshot.error && !needsExport) {
    banners.push(
      gameProfileBanner(
        'err',
        '<b>Couldn’t refresh your save.</b>' + escapeHtml(' You’re looking at the last snapshot from ' + acquired + '.'),
        textDetails(snapshot.error),
        refreshAction('Try again')
      )
    );
  }
  if (profile && needsExport) {
    banners.push(
      gameProfileBanner(
        'warn',
        '<b>This profile can’t update until the game writes its tool export.</b>' + escapeHtml(' You’re looking at the snapshot from ' + acquired + '.'),
        gameProfileDetailsBlock('How to turn it on', toolExportSteps())
      )
    );
  }
  if (mode === 'view' && snapshot.stale && !snapshot.error && typeof snapshot.age_seconds === 'number') {
    const toolExport = isPlainObject(profile.tool_export) ? profile.tool_export : {};
    const from = profileDate({ utc: toolExport.exported_at || profile.acquired_at });
    const age = profileAgeText(snapshot.age_seconds).replace(' ago', ' old');
    banners.push(
      gameProfileBanner(
        'warn',
        '<b>' + escapeHtml('Snapshot · ' + age + '.') + '</b>' +
          escapeHtml(' Lab timers on this snapshot are paused. They count from ' + from + ', so some labs may already have finished in the game.'),
        '',
        refreshAction('Refresh save')
      )
    );
  }
  if (mode === 'legacy' && profile && !profileModelKey(profile) && !needsExport) {
    banners.push(
      gameProfileBanner(
        '',
        '<b>Turn on the game’s tool export for the full profile.</b> Battle history, modules, ultimate weapons, relics and more come from the export the game writes for community tools.',
        gameProfileDetailsBlock('How to turn it on', toolExportSteps())
      )
    );
  }
  if (mode === 'legacy' && modelError) {
    banners.push(
      gameProfileBanner('err', '<b>Couldn’t build the full profile from the game export.</b> Showing the basic view instead.', textDetails(modelError), refreshAction('Try again'))
    );
  }
  if (mode === 'view' && model) {
    const errors = Array.isArray(model.errors) ? model.errors : [];
    if (errors.length) {
      const names = [];
      for (const error of errors) {
        const name = titleize(error && error.section);
        if (names.indexOf(name) < 0) names.push(name);
      }
      const lines = errors.map((error) => (error && error.section) + ': ' + (error && error.message)).join('\n');
      banners.push(
        gameProfileBanner(
          'err',
          '<b>' + escapeHtml('Some sections couldn’t be read: ' + names.join(', ') + '.') + '</b> The rest of the profile is shown.',
          textDetails(lines)
        )
      );
    }
    const unknowns = Array.isArray(model.unknowns) ? model.unknowns : [];
    if (unknowns.length) {
      const count = unknowns.length;
      const line = count === 1 ? ' 1 item isn’t in ' : ' ' + count + ' items aren’t in ';
      banners.push(
        gameProfileBanner(
          'warn',
          '<b>Your game is newer than Corvane’s reference data.</b>' +
            escapeHtml(line + gameDataKitLabel() + ' yet.') +
            ' They stay visible by their ID with raw values, and totals still include them. An app update will name them.',
          '',
          '<button type="button" class="btn btn-sm" data-action="check-for-updates">Check for update</button>'
        )
      );
    }
    const warnings = Array.isArray(profile.warnings) ? profile.warnings : [];
    if (warnings.length) {
      banners.push(
        gameProfileBanner(
          '',
          '<b>Save notes</b>' + escapeHtml(' · ' + warnings.length + (warnings.length === 1 ? ' note' : ' notes') + ' from reading this save.'),
          gameProfileDetailsBlock('Show', warnings.map((warning) => '<p>' + escapeHtml(warning) + '</p>').join(''))
        )
      );
    }
  }
  return banners.join('');
}

function renderGameProfileBanners() {
  setGameProfileHtml('gp-banners', gameProfileBanners());
}

// ---- Basic view -------------------------------------------------------------------------------------------

const PROFILE_SECTIONS = {
  cards: {
    label: 'Cards',
    search: ['Search cards', 'Card name or ID'],
    filterLabel: 'Show',
    filters: [
      ['owned', 'Owned cards'],
      ['equipped', 'Equipped'],
      ['mastery', 'Mastery unlocked'],
      ['all', 'All cards'],
    ],
  },
  research: {
    label: 'Research',
    search: ['Search research', 'Research name or ID'],
    filterLabel: 'View',
    filters: [
      ['active', 'Labs'],
      ['researched', 'Researched'],
      ['all', 'All research'],
      ['cap', 'At max level'],
      ['history', 'Completed history'],
    ],
  },
  workshop: {
    label: 'Workshop',
    search: ['Search upgrades', 'Upgrade name or ID'],
    filterLabel: 'Category',
    filters: [
      ['attack', 'Attack'],
      ['defense', 'Defense'],
      ['utility', 'Utility'],
    ],
  },
  progression: { label: 'Progression', search: ['Search progress', 'Statistic or tier'], filterLabel: '', filters: [['all', 'Overview']] },
};
const PROFILE_SECTION_KEYS = ['cards', 'research', 'workshop', 'progression'];

function renderGameProfileLegacy() {
  const profile = gameProfileSnapshot && isPlainObject(gameProfileSnapshot.profile) ? gameProfileSnapshot.profile : null;
  const tabs = PROFILE_SECTION_KEYS.map((key) => {
    const on = key === gameProfileSection;
    return (
      '<button type="button" class="profile-tab' + (on ? ' selected' : '') + '"' + (on ? ' aria-current="page"' : '') +
      ' data-profile-section="' + escapeAttr(key) + '" data-action="select-profile-section">' + escapeHtml(PROFILE_SECTIONS[key].label) + '</button>'
    );
  }).join('');
  return (
    '<section id="profile-account" class="card profile-account" aria-label="Game account"></section>' +
    '<section id="profile-library" class="profile-library" aria-label="Saved game information"' + (profile ? '' : ' hidden') + '>' +
    '<div class="profile-tabs" role="group" aria-label="Profile sections">' + tabs + '</div>' +
    '<div id="profile-toolbar" class="profile-toolbar"></div><div id="profile-details" class="profile-details"></div></section>' +
    '<details id="profile-save-details" class="card profile-save-details"><summary><span><span class="card-title">Save details</span>' +
    '<small class="card-subtitle">Source, dates, and reference information</small></span>' + icon('chevron') + '</summary>' +
    '<div id="profile-save-info" class="profile-save-info"></div></details>'
  );
}

function renderGameProfileAccount() {
  const element = gameProfileElement('profile-account');
  if (!element) return;
  const snapshot = gameProfileSnapshot || {};
  const profile = isPlainObject(snapshot.profile) ? snapshot.profile : null;
  let html;
  if (profile) {
    const identity = isPlainObject(profile.identity) ? profile.identity : {};
    const cards = Array.isArray(profile.cards) ? profile.cards : [];
    const labs = Array.isArray(profile.labs) ? profile.labs : [];
    const owned = cards.filter((card) => card && card.unlocked === true).length;
    const active = labs.filter((lab) => lab && lab.active === true).length;
    html =
      '<div class="card-body"><h2 class="card-title">' + escapeHtml(identity.display_name || 'Tower player') + '</h2>' +
      '<p class="profile-account-counts">' + escapeHtml(owned + ' cards owned · ' + active + ' active labs') + '</p></div>';
  } else if (!snapshot.refreshing && snapshot.needs_tool_export) {
    const device = snapshot.selected_device ? String(snapshot.selected_device) : '';
    html =
      '<div class="card-body"><h2 class="card-title">' + escapeHtml(TOOL_EXPORT_NOTICE_HEADING) + '</h2><p>' +
      escapeHtml(
        (device ? device + ' is connected, but the game hasn’t written an export yet. ' : '') +
          'This game version encrypts its save, so Corvane reads the export the game writes for community tools. It takes about a minute, and you only do it once.'
      ) +
      '</p>' + toolExportSteps() +
      '<div class="profile-account-actions"><button type="button" class="btn btn-primary" data-action="refresh-game-profile">' + icon('refresh') +
      '<span>Refresh save</span></button><button type="button" class="btn" data-action="set-route" data-route="settings">Choose another device</button></div></div>';
  } else {
    const heading = snapshot.refreshing ? 'Reading your game save…' : snapshot.error ? 'Your save is unavailable' : 'No game profile yet';
    const text = snapshot.refreshing
      ? 'Your profile will appear when the save is ready.'
      : 'Connect your device in Settings, open the game, then choose Refresh save.';
    html = '<div class="card-body"><h2 class="card-title">' + escapeHtml(heading) + '</h2><p>' + escapeHtml(text) + '</p></div>';
  }
  setGameProfileHtml('profile-account', html);
}

function renderGameProfileDetails() {
  renderGameProfileToolbar();
  renderGameProfileTable();
  renderGameProfileSaveInfo();
}

function renderGameProfileToolbar() {
  const section = PROFILE_SECTIONS[gameProfileSection];
  let html =
    '<label class="field profile-search-field"><span>' + escapeHtml(section.search[0]) + '</span>' +
    '<input type="search" id="profile-search" data-action="search-game-profile" placeholder="' + escapeAttr(section.search[1]) + '" value="' +
    escapeAttr(gameProfileSearch) + '" autocomplete="off" spellcheck="false"></label>';
  if (gameProfileSection !== 'progression') {
    html +=
      '<label class="field profile-filter-field"><span>' + escapeHtml(section.filterLabel) + '</span><select id="profile-filter" data-action="filter-game-profile">' +
      section.filters
        .map(([value, label]) => '<option value="' + escapeAttr(value) + '"' + (value === gameProfileFilter ? ' selected' : '') + '>' + escapeHtml(label) + '</option>')
        .join('') + '</select></label>';
  }
  const toolbar = gameProfileElement('profile-toolbar');
  if (toolbar) toolbar.innerHTML = html;
}

const unknownText = (value) => (value === null || value === undefined || value === '' ? 'Unknown' : String(value));
const profileBadge = (text, muted) => '<span class="pill ' + (muted ? 'pill-muted' : 'pill-ok') + '">' + escapeHtml(text) + '</span>';

function profileMatches(name, id, searchText) {
  const needle = String(searchText || '').trim().toLowerCase();
  if (!needle) return true;
  return ((name === null || name === undefined ? '' : String(name)) + ' ' + (id === null || id === undefined ? '' : String(id))).toLowerCase().includes(needle);
}

function profileSectionRows(profile, section, filter, searchText) {
  const list = (value) => (Array.isArray(value) ? value.filter(isPlainObject) : []);
  const n = (value) => escapeHtml(profileNumber(value));
  if (section === 'cards') {
    const cards = list(profile.cards).filter((card) => {
      if (filter === 'owned' && card.unlocked !== true) return false;
      if (filter === 'equipped' && card.equipped !== true) return false;
      if (filter === 'mastery' && card.mastery !== true) return false;
      return profileMatches(card.name, card.id, searchText);
    });
    const status = (card) =>
      card.equipped === true ? profileBadge('Equipped') : card.unlocked === true ? profileBadge('Owned') : card.unlocked === false ? profileBadge('Locked', true) : 'Unknown';
    const mastery = (card) => (card.mastery === true ? profileBadge('Unlocked') : card.mastery === false ? profileBadge('Locked', true) : 'Unknown');
    return {
      headers: ['Card', 'Status', 'Level', 'Spare copies', 'Mastery'],
      rows: cards.map((card) => [escapeHtml(card.name || 'Unknown card #' + unknownText(card.id)), status(card), n(card.level), n(card.copies), mastery(card)]),
      above: typeof profile.card_slots === 'number' ? '<p class="profile-note">' + escapeHtml(profileNumber(profile.card_slots) + ' card slots unlocked') + '</p>' : '',
    };
  }
  if (section === 'research') {
    if (filter === 'active') {
      const labs = list(profile.labs).filter((lab) => profileMatches(lab.name, lab.research_id, searchText));
      const name = (lab) => (lab.name ? lab.name : lab.research_id === null || lab.research_id === undefined ? '—' : 'Research #' + lab.research_id);
      const status = (lab) => (lab.active === true ? profileBadge('Researching') : lab.active === false ? profileBadge('Idle', true) : 'Unknown');
      const boost = (lab) => {
        const text = profileSpeedBoost(lab);
        return text === 'None' ? '<span class="muted">None</span>' : escapeHtml(text);
      };
      return {
        headers: ['Lab', 'Research', 'Level', 'Status', 'Speed boost'],
        rows: labs.map((lab) => [escapeHtml(typeof lab.slot === 'number' ? String(lab.slot + 1) : 'Unknown'), escapeHtml(name(lab)), n(lab.level), status(lab), boost(lab)]),
      };
    }
    if (filter === 'history') {
      const history = list(profile.research_history).slice().reverse().filter((entry) => profileMatches(entry.name, entry.id, searchText));
      return {
        headers: ['Completed research', 'Level', 'Completed'],
        rows: history.map((entry) => [
          escapeHtml(entry.name || 'Research #' + (entry.id === null || entry.id === undefined ? '?' : entry.id)),
          n(entry.level),
          escapeHtml(profileDate(entry.date)),
        ]),
      };
    }
    const research = list(profile.research).filter((entry) => {
      if (filter === 'researched' && !(typeof entry.level === 'number' && entry.level > 0)) return false;
      if (filter === 'cap' && !(typeof entry.catalog_max === 'number' && typeof entry.level === 'number' && entry.level >= entry.catalog_max)) return false;
      return profileMatches(entry.name, entry.id, searchText);
    });
    const slots = (entry) => (Array.isArray(entry.active_slots) ? entry.active_slots.filter((slot) => typeof slot === 'number') : []);
    const status = (entry) => {
      const inLab = slots(entry);
      if (inLab.length) return profileBadge('Lab ' + inLab.map((slot) => slot + 1).join(', '));
      if (typeof entry.catalog_max === 'number' && typeof entry.level === 'number' && entry.level >= entry.catalog_max) return profileBadge('Maxed');
      if (entry.level === 0) return 'Not started';
      return 'Idle';
    };
    const progress = (entry) =>
      slots(entry).length && typeof entry.progress === 'number' ? escapeHtml((entry.progress * 100).toFixed(1) + '%') : '—';
    return {
      headers: ['Research', 'Level', 'Max level', 'Status', 'Progress'],
      rows: research.map((entry) => [escapeHtml(entry.name || 'Unknown research #' + unknownText(entry.id)), n(entry.level), n(entry.catalog_max), status(entry), progress(entry)]),
    };
  }
  if (section === 'workshop') {
    const workshop = isPlainObject(profile.workshop) ? profile.workshop : {};
    const category = isPlainObject(workshop[filter]) && Object.prototype.hasOwnProperty.call(workshop, filter) ? workshop[filter] : {};
    const upgrades = list(category.upgrades).filter((upgrade) => upgrade.name && profileMatches(upgrade.name, upgrade.id, searchText));
    const groups = Array.isArray(category.unlock_groups) ? category.unlock_groups : null;
    const groupList = groups
      ? '<ul>' + groups.map((group, index) => '<li>' + escapeHtml('Group ' + (index + 1) + ' · ' + (group === true ? 'Unlocked' : group === false ? 'Locked' : 'Unknown')) + '</li>').join('') + '</ul>'
      : '<p>Unavailable in this save.</p>';
    return {
      headers: ['Upgrade', 'Workshop level', 'Saved-run level', 'Max level'],
      rows: upgrades.map((upgrade) => [escapeHtml(upgrade.name), n(upgrade.workshop_level), n(upgrade.saved_run_level), n(upgrade.catalog_max)]),
      above: '<p class="profile-note">Starting upgrades and levels from your saved run.</p>',
      below: '<details class="profile-unlock-groups"><summary>Saved unlock groups</summary>' + groupList + '</details>',
    };
  }
  return null;
}

function renderGameProfileProgression(profile, searchText) {
  const needle = String(searchText || '').trim().toLowerCase();
  const matches = (text) => !needle || text.toLowerCase().includes(needle);
  const progression = isPlainObject(profile.progression) ? profile.progression : {};
  const savedRun = isPlainObject(profile.saved_run) ? profile.saved_run : {};
  const claims = isPlainObject(profile.claims) ? profile.claims : {};
  const whole = (value) => profileNumber(value, 0);
  const currencies = [
    ['Coins', progression.coins, 0],
    ['Gems', progression.gems],
    ['Stones', progression.stones],
    ['Medals', progression.medals],
  ].filter(([name]) => matches(name));
  const facts = (title, rows) => {
    const kept = rows.filter(([name]) => matches(title + ' ' + name));
    if (!kept.length) return '';
    return (
      '<div class="card profile-facts"><div class="card-body"><h3 class="card-title">' + escapeHtml(title) + '</h3><dl>' +
      kept.map(([name, value]) => '<dt>' + escapeHtml(name) + '</dt><dd>' + escapeHtml(value) + '</dd>').join('') + '</dl></div></div>'
    );
  };
  let html = '';
  if (currencies.length) {
    html +=
      '<div class="profile-currencies">' +
      currencies
        .map(
          ([name, value, digits]) =>
            '<div class="stat-card"><span class="stat-label">' + escapeHtml(name) + '</span><span class="stat-value">' + escapeHtml(profileNumber(value, digits)) + '</span></div>'
        )
        .join('') + '</div>';
  }
  const runFacts = facts('Saved run', [
    ['Tier', profileNumber(savedRun.currentTier)],
    ['Wave', profileNumber(savedRun.currentWave)],
    ['Cash', whole(savedRun.cash)],
  ]);
  const missionFacts = facts('Daily missions', [
    ['Completed this week', profileNumber(claims.completedMissionsThisWeek)],
    ['Completed total', profileNumber(claims.completedMissionsTotal)],
  ]);
  if (runFacts || missionFacts) html += '<div class="grid-2 profile-fact-grid">' + runFacts + missionFacts + '</div>';
  const values = (record) => (isPlainObject(record) && Array.isArray(record.values) ? record.values : []);
  const waves = values(progression.highestWaveThisTier);
  const coins = values(progression.highestCoinsEarnedThisTier);
  const runs = values(progression.roundsStartedThisTier);
  const tierRows = [];
  waves.forEach((wave, index) => {
    if (typeof wave === 'number' && wave > 0 && matches('Tier ' + index)) {
      tierRows.push([escapeHtml('Tier ' + index), escapeHtml(profileNumber(wave)), escapeHtml(whole(coins[index])), escapeHtml(profileNumber(runs[index]))]);
    }
  });
  let tableHtml = '';
  if (!needle || tierRows.length) {
    const table = profileTable('Tier history', ['Tier', 'Highest wave', 'Highest coins', 'Runs started'], tierRows, gameProfilePage, searchText);
    gameProfilePage = table.page;
    tableHtml = '<h3 class="profile-subtitle">Tier history</h3>' + table.html;
  }
  html += tableHtml;
  if (!html) html = '<div class="card"><div class="card-body">No matches. Try another name or clear your search.</div></div>';
  return html;
}

export function renderGameProfileTable() {
  const element = gameProfileElement('profile-details');
  if (!element) return;
  const profile = gameProfileSnapshot && isPlainObject(gameProfileSnapshot.profile) ? gameProfileSnapshot.profile : null;
  if (!profile) {
    element.innerHTML = '';
    return;
  }
  if (gameProfileSection === 'progression') {
    element.innerHTML = renderGameProfileProgression(profile, gameProfileSearch);
    return;
  }
  const built = profileSectionRows(profile, gameProfileSection, gameProfileFilter, gameProfileSearch);
  const table = profileTable(PROFILE_SECTIONS[gameProfileSection].label, built.headers, built.rows, gameProfilePage, gameProfileSearch);
  gameProfilePage = table.page;
  element.innerHTML = (built.above || '') + table.html + (built.below || '');
}

export function renderGameProfileSaveInfo() {
  const element = gameProfileElement('profile-save-info');
  if (!element) return;
  const snapshot = gameProfileSnapshot || {};
  const profile = isPlainObject(snapshot.profile) ? snapshot.profile : null;
  let html = '';
  if (profile) {
    const facts = [
      ['Source device', unknownText(profile.source_device)],
      ['Save read', profileDate(profile.acquired_at ? { utc: profile.acquired_at } : null)],
    ];
    if (profile.source === 'tool_export') {
      const toolExport = isPlainObject(profile.tool_export) ? profile.tool_export : {};
      facts.push(['Read from', 'Game tool export'], ['Exported', toolExport.exported_at ? profileDate({ utc: toolExport.exported_at }) : 'Unknown']);
    } else {
      facts.push(['Last cloud save', profileDate(profile.last_cloud_save)], ['Save revision', profileNumber(profile.save_revision)]);
    }
    html += '<dl class="profile-facts-list">' + facts.map(([name, value]) => '<dt>' + escapeHtml(name) + '</dt><dd>' + escapeHtml(value) + '</dd>').join('') + '</dl>';
  }
  if (snapshot.needs_tool_export && profile) {
    html +=
      '<div class="profile-detail-block"><h3>' + escapeHtml(TOOL_EXPORT_NOTICE_HEADING) + '</h3>' +
      '<p>This game version encrypts its save, so this profile can’t update until the game writes its tool export.</p>' + toolExportSteps() + '</div>';
  } else if (snapshot.error) {
    html += '<div class="profile-detail-block"><h3>Refresh details</h3><p class="profile-error-text">' + escapeHtml(snapshot.error) + '</p></div>';
  }
  const warnings = profile && Array.isArray(profile.warnings) ? profile.warnings : [];
  if (warnings.length) {
    html += '<div class="profile-detail-block"><h3>Save notes</h3>' + warnings.map((warning) => '<p>' + escapeHtml(warning) + '</p>').join('') + '</div>';
  }
  const kit = gameDataKit();
  html +=
    '<p>Profiles update automatically. Refresh save reads the selected device again. Some devices restrict access to the game’s save.</p>' +
    '<p>Card ownership comes from saved unlock flags. Workshop starting levels and saved-run levels are separate; zero levels do not establish whether an upgrade is unlocked.</p>' +
    '<p>Names and maximum levels come from Corvane’s own reference data for the game, not from the game: names may differ from the game’s, and costs, durations and maximum levels are Corvane’s estimates, not the game’s figures. Unknown cards and research remain visible by ID.</p>' +
    '<p class="profile-attribution">Reference: ' + kitLinkButton(gameDataKitLabel(), kit.projectUrl) +
    (kit.licenseUrl ? ' · ' + kitLinkButton('MIT license and notices', kit.licenseUrl) : '') + '</p>';
  element.innerHTML = html;
}

// ---- Basic view handlers ----------------------------------------------------------------------------------

export function selectProfileSection(section) {
  if (!Object.prototype.hasOwnProperty.call(PROFILE_SECTIONS, section)) return;
  gameProfileSection = section;
  gameProfileFilter = PROFILE_SECTIONS[section].filters[0][0];
  gameProfileSearch = '';
  gameProfilePage = 0;
  if (typeof document !== 'undefined' && document) {
    for (const button of document.querySelectorAll('.profile-tab')) {
      const on = button.getAttribute('data-profile-section') === section;
      button.classList.toggle('selected', on);
      if (on) button.setAttribute('aria-current', 'page');
      else button.removeAttribute('aria-current');
    }
  }
  renderGameProfileToolbar();
  renderGameProfileTable();
}

export function searchGameProfile(text) {
  gameProfileSearch = String(text === null || text === undefined ? '' : text).slice(0, GAME_PROFILE_SEARCH_MAX);
  gameProfilePage = 0;
  renderGameProfileTable();
}

export function filterGameProfile(value) {
  const section = PROFILE_SECTIONS[gameProfileSection];
  if (section.filters.some(([key]) => key === value)) gameProfileFilter = value;
  gameProfilePage = 0;
  renderGameProfileTable();
}

export function pageGameProfile(delta) {
  gameProfilePage = Math.max(0, gameProfilePage + (Number(delta) || 0));
  renderGameProfileTable();
}

// ---- Full view handlers -----------------------------------------------------------------------------------

function restoreGameProfileFocus(selector) {
  if (!selector || typeof document === 'undefined' || !document) return;
  try {
    const target = document.querySelector(selector);
    if (target && typeof target.focus === 'function') target.focus({ preventScroll: true });
  } catch (error) {
    // A selector the document refuses leaves focus where it is.
  }
}

export function selectProfileViewOption(element) {
  const key = element && element.getAttribute('data-k');
  if (!key) return;
  const selector = controlSelector(element);
  viewState[key] = parseControlValue(element.getAttribute('data-v'));
  const key2 = element.getAttribute('data-k2');
  if (key2) viewState[key2] = parseControlValue(element.getAttribute('data-v2'));
  if (key === 'tab' || key2 === 'tab') {
    storeGameProfileTab(String(viewState.tab));
    const strip = gameProfileElement('gp-tabs');
    if (strip && typeof strip.scrollIntoView === 'function') strip.scrollIntoView({ block: 'nearest' });
  }
  deps.renderGameProfileBody();
  restoreGameProfileFocus(selector);
}

export function toggleProfileViewOption(element) {
  const key = element && element.getAttribute('data-k');
  if (!key) return;
  const selector = element.id ? '#' + (typeof CSS !== 'undefined' && CSS.escape ? CSS.escape(element.id) : element.id) : controlSelector(element);
  viewState[key] = !viewState[key];
  deps.renderGameProfileBody();
  restoreGameProfileFocus(selector);
}

export function searchProfileView(element) {
  const key = element && element.getAttribute('data-k');
  if (!key) return;
  const selector = controlSelector(element);
  const start = element.selectionStart;
  const end = element.selectionEnd;
  viewState[key] = String(element.value === null || element.value === undefined ? '' : element.value).slice(0, GAME_PROFILE_SEARCH_MAX);
  if (/Q$/.test(key)) viewState[key.replace(/Q$/, 'Page')] = 0;
  deps.renderGameProfileBody();
  if (!selector || typeof document === 'undefined' || !document) return;
  try {
    const replacement = document.querySelector(selector);
    if (replacement && replacement !== element) {
      replacement.focus({ preventScroll: true });
      if (typeof start === 'number' && typeof end === 'number') replacement.setSelectionRange(start, end);
    }
  } catch (error) {
    // Focus and caret are a convenience; the typed text is stored either way.
  }
}

// ---- Share images ----------------------------------------------------------------------------------------

const GAME_PROFILE_SHARE_SCRIPT = '/profile-share.js';

function gameProfileShareSavedText(reply) {
  const count = Number(reply.count) || 0;
  const segments = typeof reply.path === 'string' ? reply.path.split(/[\\/]/).filter((part) => part !== '') : [];
  const where = segments.length ? segments[segments.length - 1] : 'your folder';
  return 'Saved ' + count + (count === 1 ? ' image' : ' images') + ' to ' + where;
}

// Renders every page of the share script offscreen, captures each to a PNG and hands them to the back-end,
// which asks for a folder. The pages are drawn one at a time into one host that never stays behind.
export function exportGameProfileImages() {
  if (shareBusy || !model) return Promise.resolve();
  shareBusy = true;
  shareNote = 'Rendering images…';
  deps.renderGameProfileHeader();
  let host = null;
  const removeHost = () => {
    if (host && host.parentNode) host.parentNode.removeChild(host);
  };
  return Promise.resolve()
    .then(() => {
      host = document.createElement('div');
      host.className = 'gp-share-host';
      host.setAttribute('aria-hidden', 'true');
      return deps.loadScriptOnce(GAME_PROFILE_SHARE_SCRIPT);
    })
    .then(() => {
      const share = pageGlobal('GameProfileShare');
      if (!share) throw new Error('The image export did not load.');
      document.body.appendChild(host);
      const css = share.documentCss(document);
      const images = [];
      return share
        .pages(model, gameProfileEnv())
        .reduce(
          (chain, page) =>
            chain.then(() => {
              host.innerHTML = page.html;
              return share.capture(host.firstElementChild, { scale: 2, css }).then((data) => {
                images.push({ name: page.file, data });
              });
            }),
          Promise.resolve()
        )
        .then(() => images);
    })
    .then((images) => {
      removeHost();
      shareNote = 'Choose a folder…';
      deps.renderGameProfileHeader();
      return window.transport.post('/api/profile/share-images', { images });
    })
    .then((response) => (response && typeof response.json === 'function' ? response.json() : response))
    .then((reply) => {
      if (reply && reply.cancelled) shareNote = '';
      else if (reply && reply.ok) shareNote = gameProfileShareSavedText(reply);
      else if (reply && reply.error && typeof reply.error !== 'string') throw reply.error;
      else throw new Error((reply && reply.error) || 'Image export failed');
    })
    .catch((error) => {
      console.error('Game Profile image export failed:', error);
      shareNote = 'Couldn’t export images: ' + invokeErrorText(error);
    })
    .finally(() => {
      removeHost();
      shareBusy = false;
      deps.renderGameProfileHeader();
    });
}
