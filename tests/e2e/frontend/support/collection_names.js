// The card and ultimate-weapon names the profile view draws itself when the icon set has no entry for them.
'use strict';

const CARD_NAMES = ['Damage', 'Attack Speed', 'Health', 'Health Regen', 'Range', 'Cash', 'Coins', 'Slow Aura', 'Critical Chance', 'Enemy Balance', 'Extra Defense', 'Fortress', 'Free Upgrades', 'Extra Orb', 'Plasma Cannon', 'Critical Coin', 'Wave Skip', 'Intro Sprint', 'Land Mine Stun', 'Recovery Package', 'Super Tower', 'Second Wind', 'Wave Accelerator', 'Nuke', 'Cells', 'Energy Net', 'Demon Mode', 'Berserker', 'Ultimate Crit', 'Death Ray', 'Energy Shield', 'Area of Effect'];
const WEAPON_NAMES = ['Chain Lightning', 'Smart Missiles', 'Death Wave', 'Chrono Field', 'Inner Land Mines', 'Golden Tower', 'Poison Swamp', 'Black Hole', 'Spotlight', 'The Dome'];

module.exports = { CARD_NAMES, WEAPON_NAMES };
