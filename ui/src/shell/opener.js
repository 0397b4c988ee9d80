import { invoke } from './core.js';

export const openUrl = (url, openWith) => invoke('plugin:opener|open_url', { url, with: openWith });
export const openPath = (path, openWith) => invoke('plugin:opener|open_path', { path, with: openWith });
export const revealItemInDir = (path) => invoke('plugin:opener|reveal_item_in_dir', { paths: [path] });
