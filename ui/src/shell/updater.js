import { Channel, invoke } from './core.js';

/** An update offered by the shell's updater; `rid` names it in the shell. */
export class Update {
  constructor(meta) {
    this.rid = meta.rid;
    this.available = meta.available ?? true;
    this.currentVersion = meta.currentVersion ?? meta.current_version ?? '';
    this.version = meta.version ?? '';
    this.date = meta.date ?? null;
    this.body = meta.body ?? null;
  }

  async downloadAndInstall(onEvent) {
    const channel = new Channel(onEvent);
    try {
      await invoke('plugin:updater|download_and_install', { onEvent: channel, rid: this.rid });
    } finally {
      channel.close();
    }
  }
}

export async function check(options = {}) {
  const meta = await invoke('plugin:updater|check', { ...options });
  return meta ? new Update(meta) : null;
}
