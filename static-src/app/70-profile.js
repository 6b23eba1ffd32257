// Placeholder until the game profile page and its share images are built.

let gameProfileSignature = '';
let gpMainMode = '';

function renderGameProfileView() {
  return (
    '<div class="scroll-area profile-view"><div class="page-head"><div><h1 class="page-title">Game Profile</h1></div></div>' +
    emptyState('log', 'The game profile is not available yet.') +
    '</div>'
  );
}

function renderGameProfileSnapshot() {}
function fetchGameProfile(force) {}
function invalidateGameProfile() {}
function exportGameProfileImages() {}
function selectProfileSection(section) {}
function pageGameProfile(delta) {}
function gpSet(element) {}
function gpToggle(element) {}
function filterGameProfile(value) {}
function searchGameProfile(value) {}
function gpSearch(element) {}
