// Under node the script only lists its pure helpers and tables; in the page it installs the action listeners
// and starts the page once the document is ready.
if (typeof module === 'object' && module && module.exports) {
  module.exports = {
    ICONS,
    UI_ACTIONS,
    AUTOMATION_SECTIONS,
    MAX_LOG_ENTRIES,
    MAX_CLAIMS_SHOWN,
    icon,
    escapeHtml,
    escapeAttr,
    dataAttrs,
    safeId,
    emptyState,
    toggleMarkup,
    actionButtonId,
    formatDateTime,
    formatUptime,
    formatNumber,
    formatBytes,
    titleize,
    invokeErrorText,
    safeErrorString,
    brandMark,
    automationSectionEntries,
    mergeClaims,
  };
} else if (typeof document !== 'undefined') {
  installGlobalHandlers();
  if (document.readyState !== 'loading') initCorvaneApp();
  else document.addEventListener('DOMContentLoaded', initCorvaneApp);
}
