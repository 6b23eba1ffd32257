// The profile data model (/profile-data.js): turns the game's tool export into the model the profile view
// draws and the share images reuse. The files of static-src/profile-data/ are joined in name order into one
// strict function; 99-close.js publishes `GameProfileData` {build, format, SECTIONS}. It holds no state between
// calls and never talks to the back-end. The model holds texts and numbers only; the view escapes them.
// Export keys are read from `json` as the game writes them (PascalCase); save-root keys from `root` (the kit's
// camelCase form). The per-tier arrays of the export are indexed by the tier number.
import { FORMAT } from './format.js';
import { build, SECTIONS } from './build.js';

export const GameProfileData = Object.freeze({ build, format: FORMAT, SECTIONS });
