// Everything the page uses of the shell. The plug-in bindings load on first use.
export { invoke, listen, unlisten, Channel, convertFileSrc } from './core.js';
export { save as saveDialog } from './dialog.js';
export { installLinkOpener } from './links.js';

export const loadApp = () => import('./app.js');
export const loadUpdater = () => import('./updater.js');
export const loadProcess = () => import('./process.js');
export const loadOpener = () => import('./opener.js');
