// Placeholder until engine events and activity presentation are built.

function handleEvent(payload) {}

function activityTimestamp(value) {
  const time = Date.parse(value);
  return Number.isFinite(time) ? time : 0;
}

function claimActivityKey(data) {
  return data ? data.id : undefined;
}

function setDashboardActivityFilter(value) {}
