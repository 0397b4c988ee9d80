import { invoke } from './core.js';

export const relaunch = () => invoke('plugin:process|restart');
export const exit = (code = 0) => invoke('plugin:process|exit', { code });
