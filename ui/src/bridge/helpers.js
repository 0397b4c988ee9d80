import { loadApp as shellLoadApp } from '../shell/index.js';

// __APP_VERSION__ is package.json's version, put in by the build (vite.config.js).
export const APP_VERSION = __APP_VERSION__;

export async function readAppVersion(loadApp = shellLoadApp) {
  try {
    const app = await loadApp();
    if (typeof app?.getVersion !== 'function') return APP_VERSION;
    return await app.getVersion();
  } catch {
    return APP_VERSION;
  }
}
