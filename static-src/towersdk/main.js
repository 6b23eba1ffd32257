// The served script's entry: publishes the frozen global `TowerSDK` to the page.
import { TowerSDK } from './api.js';

globalThis.TowerSDK = TowerSDK;
