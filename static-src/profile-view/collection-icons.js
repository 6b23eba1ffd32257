// The Collections tab's own stroke drawings of cards and ultimate weapons, drawn for Corvane on a 24-unit
// grid; the icon set's entry wins where it has one. Colours come from the callers' fixed tables.

import { num, safeColor } from './blocks.js';

const CARD_DRAWINGS = [
  ['Damage', '<path d="M19 5 8.5 15.5M19 5h-4M19 5v4M6 13l5 5M7.5 16.5l-3 3"/>'],
  ['Attack Speed', '<path d="M7 12h12M15 8l4 4-4 4M3 8h5M3 16h5M4 12h1"/>'],
  ['Health', '<path d="M12 20s-7.5-4.6-7.5-10.2A4.2 4.2 0 0 1 12 7.3a4.2 4.2 0 0 1 7.5 2.5C19.5 15.4 12 20 12 20z"/>'],
  ['Health Regen', '<path d="M12 20s-7.5-4.6-7.5-10.2A4.2 4.2 0 0 1 12 7.3a4.2 4.2 0 0 1 7.5 2.5C19.5 15.4 12 20 12 20z"/><path d="M12 10.5v5M9.5 13h5"/>'],
  ['Range', '<circle cx="12" cy="12" r="8.5"/><circle cx="12" cy="12" r="4.5"/><circle cx="12" cy="12" r="0.8"/><path d="M12 2v3M12 19v3M2 12h3M19 12h3"/>'],
  ['Cash', '<rect x="3" y="7" width="18" height="10" rx="1.5"/><circle cx="12" cy="12" r="2.5"/><path d="M6 10v4M18 10v4"/>'],
  ['Coins', '<ellipse cx="12" cy="7" rx="6" ry="2.5"/><path d="M6 7v10c0 1.4 2.7 2.5 6 2.5s6-1.1 6-2.5V7M6 12c0 1.4 2.7 2.5 6 2.5s6-1.1 6-2.5"/>'],
  ['Slow Aura', '<path d="M7 3.5h10M7 20.5h10M8 3.5c0 5 8 5 8 8.5s-8 3.5-8 8.5M16 3.5c0 5-8 5-8 8.5s8 3.5 8 8.5"/>'],
  ['Critical Chance', '<path d="M12 3l2 7 7 2-7 2-2 7-2-7-7-2 7-2z"/>'],
  ['Enemy Balance', '<path d="M12 4v16M7.5 20h9M5 7.5h14M5 7.5 2.5 13h5zM19 7.5 16.5 13h5z"/>'],
  ['Extra Defense', '<path d="M12 3l7.5 3v5c0 5-3.2 8.2-7.5 10-4.3-1.8-7.5-5-7.5-10V6z"/><path d="M12 9v6M9 12h6"/>'],
  ['Fortress', '<path d="M4 20V8h3v3h3V8h4v3h3V8h3v12z"/><path d="M10 20v-3.5a2 2 0 0 1 4 0V20"/>'],
  ['Free Upgrades', '<circle cx="12" cy="12" r="8.5"/><path d="M12 16.5v-9M8.5 11 12 7.5l3.5 3.5"/>'],
  ['Extra Orb', '<circle cx="12" cy="12" r="3"/><circle cx="12" cy="12" r="8.5"/><circle cx="20.5" cy="12" r="1.8"/><circle cx="3.5" cy="12" r="1.8"/>'],
  ['Plasma Cannon', '<path d="M4 15.5 14 9.5l2 3.5-10 6z"/><path d="M15.5 10.5 19 8.5M17 13.5l3.5-2M6.5 20.5h7"/>'],
  ['Critical Coin', '<circle cx="12" cy="12" r="8"/><path d="M13.5 7 10 12.5h4L10.5 17"/>'],
  ['Wave Skip', '<path d="M3 10c1.8-2 3.2-2 5 0s3.2 2 5 0M3 15c1.8-2 3.2-2 5 0s3.2 2 5 0M16 7.5l4.5 4.5-4.5 4.5"/>'],
  ['Intro Sprint', '<path d="M5 6l6 6-6 6M12 6l6 6-6 6"/>'],
  ['Land Mine Stun', '<path d="M5 17a7 7 0 0 1 14 0z"/><path d="M3 17h18M12 10V6.5M8.5 11 6.8 8.3M15.5 11l1.7-2.7"/>'],
  ['Recovery Package', '<path d="M4 8.5h16V19H4zM4 8.5 6 5h12l2 3.5"/><path d="M12 11v5.5M9.25 13.75h5.5"/>'],
  ['Super Tower', '<path d="M8.5 21l1.3-11h4.4l1.3 11zM8 10h8M10 10V6.5h4V10M12 6.5V3l3 1.2L12 5.4"/>'],
  ['Second Wind', '<path d="M3.5 9h10a3 3 0 1 0-3-3M3.5 14h14a3 3 0 1 1-3 3M3.5 18.5h6"/>'],
  ['Wave Accelerator', '<path d="M3.5 17a8.5 8.5 0 1 1 17 0"/><path d="M12 17l4.5-5.5M7 17H5.5M18.5 17H17"/><circle cx="12" cy="17" r="1.2"/>'],
  ['Nuke', '<circle cx="12" cy="12" r="1.6"/><path d="M10.6 10.4 7.6 5.2A7.5 7.5 0 0 0 4.5 11.5h6M13.4 10.4l3-5.2a7.5 7.5 0 0 1 3.1 6.3h-6M10.7 13.6l-3 5.2a7.5 7.5 0 0 0 8.6 0l-3-5.2"/>'],
  ['Cells', '<rect x="7.5" y="5.5" width="9" height="15" rx="1.5"/><path d="M10 3h4M10 10h4M10 13.5h4M10 17h4"/>'],
  ['Energy Net', '<path d="M12 3l9 9-9 9-9-9z"/><path d="M7.5 7.5l9 9M16.5 7.5l-9 9"/>'],
  ['Demon Mode', '<path d="M5 3c0 4 1.8 6.2 4.2 7.2M19 3c0 4-1.8 6.2-4.2 7.2"/><circle cx="12" cy="14.5" r="6"/><path d="M9.3 13.5l1.7 1M14.7 13.5l-1.7 1M10 17.5h4"/>'],
  ['Berserker', '<path d="M5 20 15 8"/><path d="M12.5 5c3.2.4 5.8 3 6.3 6.3l-3.6-.6-2.7-2.7z"/>'],
  ['Ultimate Crit', '<path d="M12 3l2.6 5.6 6.1.7-4.5 4.2 1.2 6L12 16.6l-5.4 2.9 1.2-6-4.5-4.2 6.1-.7z"/>'],
  ['Death Ray', '<circle cx="6" cy="12" r="3"/><path d="M9 12h12M8.8 9.6 20 6.5M8.8 14.4 20 17.5"/>'],
  ['Energy Shield', '<path d="M3.5 18a8.5 8.5 0 0 1 17 0M7.5 18a4.5 4.5 0 0 1 9 0M2.5 18h19"/>'],
  ['Area of Effect', '<circle cx="12" cy="12" r="2.8"/><path d="M12 3v3M12 18v3M3 12h3M18 12h3M5.6 5.6l2.1 2.1M16.3 16.3l2.1 2.1M5.6 18.4l2.1-2.1M16.3 7.7l2.1-2.1"/>'],
];
const CARD_OUTLINE = '<rect x="5" y="3" width="14" height="18" rx="2"/><path d="M8.5 7.5h7"/>';
const WEAPON_DRAWINGS = [
  ['Chain Lightning', '<path d="M13.5 2 5.5 13h6l-1.5 9 8.5-12.5h-6z"/>'],
  ['Smart Missiles', '<path d="M20 4c-4 0-8 2-11 6l5 5c4-3 6-7 6-11z"/><path d="M9 10l-4 .8L4 14l3-1M14 15l-.8 4-3.2 1 1-3M6.5 17.5 4 20"/>'],
  ['Death Wave', '<circle cx="12" cy="12" r="2.5"/><path d="M6.5 12a5.5 5.5 0 0 1 11 0M3 12a9 9 0 0 1 18 0M17.5 12a5.5 5.5 0 0 1-11 0"/>'],
  ['Chrono Field', '<circle cx="12" cy="12" r="8.5"/><path d="M12 6.5V12l3.5 2.3M12 2v1.5M22 12h-1.5"/>'],
  ['Inner Land Mines', '<circle cx="12" cy="12" r="8.5"/><circle cx="12" cy="7.5" r="1.6"/><circle cx="8.1" cy="14.2" r="1.6"/><circle cx="15.9" cy="14.2" r="1.6"/>'],
  ['Golden Tower', '<path d="M8 21h8M9.2 21V11h5.6v10M8 11h8L17 5l-3 2-2-4-2 4-3-2z"/>'],
  ['Poison Swamp', '<path d="M12 3c3 4 4.8 6.4 4.8 8.8a4.8 4.8 0 0 1-9.6 0C7.2 9.4 9 7 12 3z"/><path d="M3 20c1.8-1.4 3.6-1.4 5.4 0s3.6 1.4 5.4 0 3.6-1.4 5.4 0 1.5 1 1.8 0"/>'],
  ['Black Hole', '<circle cx="12" cy="12" r="2.5"/><path d="M12 4.5a7.5 7.5 0 0 1 7.5 7.5M12 19.5A7.5 7.5 0 0 1 4.5 12M6.5 8A6 6 0 0 1 14 6.3M17.5 16a6 6 0 0 1-7.5 1.7"/>'],
  ['Spotlight', '<path d="M3 5.5 7.5 3l2 3.5L5 9z"/><path d="M9 6l11 8.5M6.5 9 14 20M20 14.5 14 20"/>'],
  ['The Dome', '<path d="M3 18a9 9 0 0 1 18 0z"/><path d="M12 9V5M12 5h2.5M7.5 18v-3M12 18v-4M16.5 18v-3"/>'],
];
const WEAPON_TRIANGLE = '<path d="M12 4l8.5 15h-17z"/>';

export function strokeIcon(body, px, color) {
  const size = num(px) > 0 ? num(px) : 24;
  return (
    '<svg class="gp-draw" width="' + size + '" height="' + size + '" viewBox="0 0 24 24" fill="none" stroke="' + safeColor(color || 'currentColor') +
    '" stroke-width="1.6" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">' + body + '</svg>'
  );
}
const lowerName = (name) => String(name === null || name === undefined ? '' : name).trim().toLowerCase();
const iconSet = () => {
  const icons = globalThis.GameIcons;
  return icons && typeof icons.has === 'function' && typeof icons.get === 'function' ? icons : null;
};

// A card: the icon set's entry, else the exact drawing, else the longest drawing name the card's name starts
// with ("Critical Coin+" is "Critical Coin", never "Critical Chance"), else the card outline.
function cardDrawing(name) {
  const key = lowerName(name);
  let best = null;
  for (const [drawingName, body] of CARD_DRAWINGS) {
    const k = drawingName.toLowerCase();
    if (k === key) return body;
    if (key.startsWith(k) && (!best || k.length > best[0].length)) best = [k, body];
  }
  return best ? best[1] : CARD_OUTLINE;
}
export function cardIcon(name, size, color) {
  const icons = iconSet();
  if (icons && icons.has('card', name)) return icons.get('card', name, size, color);
  return strokeIcon(cardDrawing(name), size, color);
}

// A weapon: the icon set's entry in full colour, else the first drawing whose name equals the weapon's or
// begins it, else the triangle.
function weaponDrawing(name) {
  const key = lowerName(name);
  const found = WEAPON_DRAWINGS.find(([drawingName]) => key === drawingName.toLowerCase() || key.startsWith(drawingName.toLowerCase()));
  return found ? found[1] : WEAPON_TRIANGLE;
}
export function weaponIcon(name, size, color) {
  const icons = iconSet();
  if (icons && icons.has('uw', name)) return icons.get('uw', name, size);
  return strokeIcon(weaponDrawing(name), size, color);
}
