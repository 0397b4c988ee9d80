// What the page's views and logic use of the shell. The plug-in bindings load on first use.
// The print run's workers and the code that feeds them take BlobText, workerCalls and
// invokeFromWorker from core.js itself, so a worker's bundle holds none of the window's pieces.
export { invoke, listen, unlisten, Channel, convertFileSrc } from './core.js';
export { save as saveDialog } from './dialog.js';
export { installLinkOpener } from './links.js';

export const loadApp = () => import('./app.js');
export const loadUpdater = () => import('./updater.js');
export const loadProcess = () => import('./process.js');
export const loadOpener = () => import('./opener.js');
