// The served script's entry: publishes the frozen global `GameProfileData` to the page.
import { GameProfileData } from './api.js';

globalThis.GameProfileData = GameProfileData;
