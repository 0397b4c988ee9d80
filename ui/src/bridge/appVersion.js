import { loadApp as shellLoadApp } from '../shell/index.js';

// __APP_VERSION__ is package.json's version, put in by the build (vite.config.js).
export const APP_VERSION = __APP_VERSION__;

/** The version the shell's app binding reports; the build's own when the
 *  binding cannot be loaded, has no getVersion or fails. */
export async function readAppVersion(loadApp = shellLoadApp) {
  try {
    const app = await loadApp();
    if (typeof app?.getVersion !== 'function') return APP_VERSION;
    return await app.getVersion();
  } catch {
    return APP_VERSION;
  }
}
