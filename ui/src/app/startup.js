import { errorText } from '../common/errors.js';

export const MANIFEST_KEY = 'manifestUrl';
const RETIRED_MANIFEST_PATH = '/releases/latest/download/manifest.json';

/** The manifest address for this page's life, worked out once at mount. */
export function resolveManifestAddress(storage, defaultUrl) {
  let stored;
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

export const syncStatusText = (r) => `Sincronizado: db v${r?.db_version || '?'} | imgs +${r?.downloaded_images ?? 0}`;

export function indexStatusText(index, cleanupSuffix) {
  return `Indexados ${index?.matched ?? 0}/${index?.scanned ?? 0} imagens.${cleanupSuffix}`;
}

export function imagesDownloadedText(payload) {
  const downloaded = payload?.downloaded ?? 0;
  const errors = payload?.errors ?? 0;
  return `Imagens atualizadas (${downloaded} baixadas${errors !== 0 ? `, ${errors} erros` : ''}).`;
}

/** The three catalogue lists as the page keeps them; the vehicles serve both
 *  the filter bar and the print dialog. */
export async function fetchCatalogLists({ bridge }) {
  const { brands, vehicles, makes } = await bridge.loadCatalogLists();
  return { brandList: brands, vehicleList: vehicles, allVehicles: vehicles, makeList: makes };
}

/** The start-up sequence. No step's failure stops it; the page is ready once
 *  every call has answered. `report` receives each change of the page's state
 *  (ready, imagesDir, installedVersion, statusText, imageStatusText, syncing)
 *  as it happens: the launches load as soon as the images folder is known. */
export async function runStartup({ bridge, reload, readAppVersion, loadBranding, manifestAddress, storage, report }) {
  report({ ready: false });

  try {
    const init = await bridge.initApp();
    report({ imagesDir: init?.images_dir ?? '' });
  } catch (err) {
    report({ statusText: `Falha ao iniciar: ${errorText(err)}` });
  }

  const version = await readAppVersion();
  report({ installedVersion: version || '0.0.0' });

  try {
    await reload();
  } catch (err) {
    report({ statusText: `Falha ao carregar catalogos: ${errorText(err)}` });
  }

  if (manifestAddress) {
    report({ syncing: true });
    try {
      const result = await bridge.syncFromManifest(manifestAddress, { skipImages: true });
      report({ statusText: syncStatusText(result) });
      try {
        storage.setItem(MANIFEST_KEY, manifestAddress);
      } catch {
        /* not remembered; the next start uses the default again */
      }
      if (result?.updated_db === true) await reload();
    } catch (err) {
      report({ statusText: `Falha ao sincronizar: ${errorText(err)}` });
      try {
        await reload();
      } catch {
        /* the lists stay as they were */
      }
    }
    report({ syncing: false });
    report({ imageStatusText: await indexImages({ bridge, manifestAddress }) });
  }

  await loadBranding();
  report({ ready: true });
}

/** Indexes the photographs, then cleans up at once; gives the images text. */
async function indexImages({ bridge, manifestAddress }) {
  try {
    const index = await bridge.indexImagesFromManifest(manifestAddress);
    let suffix;
    try {
      const cleanup = await bridge.cleanupImagesFromManifest(manifestAddress);
      suffix = ` Limpeza: ${cleanup?.removed_files ?? 0} removidas.`;
    } catch (err) {
      suffix = ` Falha na limpeza: ${errorText(err)}`;
    }
    return indexStatusText(index, suffix);
  } catch (err) {
    return `Falha ao indexar: ${errorText(err)}`;
  }
}

export const CLEANUP_STARTED_TEXT = 'Limpando imagens obsoletas (manifest)...';

/** The clean-up that runs once, some time after the page became ready (the
 *  caller shows CLEANUP_STARTED_TEXT meanwhile); gives its status text. */
export async function runDelayedCleanup({ bridge, manifestAddress }) {
  try {
    const r = await bridge.cleanupImagesFromManifest(manifestAddress);
    return `Limpeza de imagens concluida: ${r?.removed_files ?? 0} removidas.`;
  } catch (err) {
    return `Falha ao limpar imagens: ${errorText(err)}`;
  }
}

export const CLEANUP_DELAY_MS = 15000;
export const IMAGE_STATUS_CLEAR_MS = 2000;
