import { invoke } from './core.js';

/** The native save dialog: the chosen path, or null when cancelled. */
export const save = (options = {}) => invoke('plugin:dialog|save', { options: Object.freeze({ ...options }) });
