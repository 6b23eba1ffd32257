// Replies of the game profile commands for the page tests: status objects with the keys in the back-end's
// order, the profiles the page reads, and the tool export reply.
'use strict';

const STATUS_KEYS = [
  'debug_mode',
  'selected_device',
  'generation',
  'refreshing',
  'status',
  'error',
  'needs_tool_export',
  'last_attempt_at',
  'age_seconds',
  'stale',
  'refresh_interval_seconds',
  'profile',
];
const STATUS_DEFAULTS = {
  debug_mode: false,
  selected_device: 'SIM123',
  generation: 1,
  refreshing: false,
  status: 'empty',
  error: null,
  needs_tool_export: false,
  last_attempt_at: null,
  age_seconds: null,
  stale: true,
  refresh_interval_seconds: 120,
  profile: null,
};
const TOOL_EXPORT_NOTICE =
  'This game version encrypts its save, and the game’s tool export is not turned on yet. In the game, open Settings and tap your Player ID five times.';

// A status object; overrides replace defaults in place, so the key order stays the back-end's.
function statusReply(overrides) {
  const reply = {};
  for (const key of STATUS_KEYS) reply[key] = Object.prototype.hasOwnProperty.call(overrides || {}, key) ? overrides[key] : STATUS_DEFAULTS[key];
  return reply;
}

// A profile read from a save (no tool export): the basic view's fields.
function saveProfile(overrides) {
  return Object.assign(
    {
      source: 'save',
      source_device: 'SIM123',
      acquired_at: '2025-05-20T12:05:00Z',
      sha256: 'c'.repeat(64),
      tool_export: null,
      tool_export_error: null,
      identity: { account_key: 'acct-1', player_id: null, display_name: 'Save Player', scope: 'device' },
      warnings: [],
      last_cloud_save: { utc: '2025-05-19T08:00:00Z' },
      save_revision: 42,
      cards: [
        { id: 0, name: 'Coins', level: 3, copies: 2, unlocked: true, equipped: true, mastery: false },
        { id: 1, name: 'Damage', level: 1, copies: 0, unlocked: true, equipped: false, mastery: true },
        { id: 2, name: null, level: null, copies: null, unlocked: false, equipped: false, mastery: null },
      ],
      card_slots: 8,
      labs: [{ slot: 0, research_id: 3, name: 'Coins', level: 24, active: true, speed: 2, boost_remaining_seconds: 121 }],
      research: [],
      research_history: [],
      workshop: null,
      progression: { coins: 1250000, gems: 40, stones: 12, medals: 3 },
      saved_run: null,
      claims: null,
    },
    overrides
  );
}

// A profile built from the tool export whose digest and acquisition time key the model.
function toolProfile(overrides) {
  return saveProfile(
    Object.assign(
      {
        source: 'tool_export',
        tool_export: { sha256: 'e'.repeat(64), bytes: 1000, export_version: 1, exported_at: '2025-05-20T12:00:00Z', acquired_at: '2025-05-20T12:05:00Z' },
        identity: { account_key: 'acct-1', player_id: null, display_name: 'Dark Knight', scope: 'device' },
      },
      overrides
    )
  );
}

const toolExportReply = (text) => ({
  meta: { sha256: 'e'.repeat(64), bytes: text.length, export_version: 1, exported_at: '2025-05-20T12:00:00Z', acquired_at: '2025-05-20T12:05:00Z' },
  export: text,
});

module.exports = { statusReply, saveProfile, toolProfile, toolExportReply, TOOL_EXPORT_NOTICE, STATUS_KEYS };
