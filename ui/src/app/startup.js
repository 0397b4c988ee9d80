import { errorText } from './errors.js';

export const MANIFEST_KEY = 'manifestUrl';
const RETIRED_MANIFEST_PATH = '/releases/latest/download/manifest.json';

/** The manifest address for this page's life, worked out once at mount. */
export function resolveManifestAddress(storage, defaultUrl) {
  let stored = '';
  try {
    stored = storage.getItem(MANIFEST_KEY) ?? '';
  } catch {
    stored = '';
  }
  if (stored.includes(RETIRED_MANIFEST_PATH)) {
    try {
      storage.setItem(MANIFEST_KEY, defaultUrl);
    } catch {
      /* the default still applies for this life */
    }
    return defaultUrl;
  }
  return stored || defaultUrl;
}

export const syncStatusText = (r) =>
  `Sincronizado: db v${r?.db_version || '?'} | imgs +${r?.downloaded_images ?? 0}`;

export function indexStatusText(index, cleanupSuffix) {
  return `Indexados ${index?.matched ?? 0}/${index?.scanned ?? 0} imagens.${cleanupSuffix}`;
}

export function imagesDownloadedText(payload) {
  const downloaded = payload?.downloaded ?? 0;
  const errors = payload?.errors ?? 0;
  return `Imagens atualizadas (${downloaded} baixadas${errors !== 0 ? `, ${errors} erros` : ''}).`;
}

/** Loads the three catalogue lists, then the groups of all brands. */
export async function reloadLists({ bridge, set, loadGroups }) {
  const { brands, vehicles, makes } = await bridge.loadCatalogLists();
  set.brandList(brands);
  set.vehicleList(vehicles);
  set.allVehicles(vehicles);
  set.makeList(makes);
  await loadGroups(null, null);
}

/** The start-up sequence. No step's failure stops it; the page is ready once
 *  every call has answered. */
export async function runStartup({ bridge, set, reload, readAppVersion, loadBranding, manifestAddress, storage }) {
  set.ready(false);

  try {
    const init = await bridge.initApp();
    set.imagesDir(init?.images_dir ?? '');
  } catch (err) {
    set.statusText(`Falha ao iniciar: ${errorText(err)}`);
  }

  const version = await readAppVersion();
  set.installedVersion(version || '0.0.0');

  try {
    await reload();
  } catch (err) {
    set.statusText(`Falha ao carregar catalogos: ${errorText(err)}`);
  }

  if (manifestAddress) {
    set.syncing(true);
    try {
      const result = await bridge.syncFromManifest(manifestAddress, { skipImages: true });
      set.statusText(syncStatusText(result));
      try {
        storage.setItem(MANIFEST_KEY, manifestAddress);
      } catch {
        /* not remembered; the next start uses the default again */
      }
      if (result?.updated_db === true) await reload();
    } catch (err) {
      set.statusText(`Falha ao sincronizar: ${errorText(err)}`);
      try {
        await reload();
      } catch {
        /* the lists stay as they were */
      }
    }
    set.syncing(false);

    try {
      const index = await bridge.indexImagesFromManifest(manifestAddress);
      let suffix;
      try {
        const cleanup = await bridge.cleanupImagesFromManifest(manifestAddress);
        suffix = ` Limpeza: ${cleanup?.removed_files ?? 0} removidas.`;
      } catch (err) {
        suffix = ` Falha na limpeza: ${errorText(err)}`;
      }
      set.imageStatusText(indexStatusText(index, suffix));
    } catch (err) {
      set.imageStatusText(`Falha ao indexar: ${errorText(err)}`);
    }
  }

  await loadBranding();
  set.ready(true);
}

/** The clean-up that runs once, some time after the page became ready. */
export async function runDelayedCleanup({ bridge, manifestAddress, setUpdateStatusText }) {
  setUpdateStatusText('Limpando imagens obsoletas (manifest)...');
  try {
    const r = await bridge.cleanupImagesFromManifest(manifestAddress);
    setUpdateStatusText(`Limpeza de imagens concluida: ${r?.removed_files ?? 0} removidas.`);
  } catch (err) {
    setUpdateStatusText(`Falha ao limpar imagens: ${errorText(err)}`);
  }
}

export const CLEANUP_DELAY_MS = 15000;
export const IMAGE_STATUS_CLEAR_MS = 2000;
