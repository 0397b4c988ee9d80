import { describe, expect, it } from 'vitest';
import {
  fetchCatalogLists,
  imagesDownloadedText,
  resolveManifestAddress,
  runStartup,
} from '../../../src/app/startup.js';
import { fail, fakeBackend, memoryStorage } from '../testing/fakes.js';

const DEFAULT = 'https://pub.example/manifest.json';

describe('resolveManifestAddress', () => {
  it.each([
    [{}, DEFAULT, {}],
    [{ manifestUrl: '' }, DEFAULT, { manifestUrl: '' }],
    [{ manifestUrl: 'https://own/m.json' }, 'https://own/m.json', { manifestUrl: 'https://own/m.json' }],
    [{ manifestUrl: 'https://h/o/r/releases/latest/download/manifest.json' }, DEFAULT, { manifestUrl: DEFAULT }],
  ])('stored %j', (initial, expected, after) => {
    const storage = memoryStorage(initial);
    expect(resolveManifestAddress(storage, DEFAULT)).toBe(expected);
    expect(storage.dump()).toEqual(after);
  });
});

it.each([
  [{ downloaded: 3, errors: 0 }, 'Imagens atualizadas (3 baixadas).'],
  [{ downloaded: 3, errors: 2 }, 'Imagens atualizadas (3 baixadas, 2 erros).'],
  [null, 'Imagens atualizadas (0 baixadas).'],
])('images_downloaded text for %j', (payload, text) => {
  expect(imagesDownloadedText(payload)).toBe(text);
});

function harness(answers, { address = DEFAULT, storage = memoryStorage(), version = '1.5.20' } = {}) {
  const backend = fakeBackend({
    init_app: { data_dir: '/d', images_dir: '/d/images', db_path: '/d/catalog.db', db_version: 1 },
    get_brands_cmd: [{ id: 1, name: 'A' }],
    get_vehicles_cmd: [{ id: 2, name: 'GOL 1.0' }],
    get_makes_cmd: ['VW'],
    get_groups_cmd: ['FREIO'],
    sync_from_manifest: { updated_db: false, downloaded_images: 0, db_version: 4 },
    index_images_from_manifest: { scanned: 10, matched: 7, inserted: 7 },
    cleanup_images_from_manifest: { removed_files: 2, kept_files: 8, total_scanned: 10, manifest_files: 8 },
    ...answers,
  });
  const state = {};
  const trace = [];
  const report = (patch) => {
    Object.assign(state, patch);
    trace.push(...Object.keys(patch));
  };
  const run = () =>
    runStartup({
      bridge: backend.bridge,
      report,
      reload: async () => {
        Object.assign(state, await fetchCatalogLists({ bridge: backend.bridge }));
        state.groupList = await backend.bridge.getGroups(null, null);
      },
      readAppVersion: async () => {
        trace.push('readAppVersion');
        return version;
      },
      loadBranding: async () => {
        trace.push('loadBranding');
        return [];
      },
      manifestAddress: address,
      storage,
    });
  return { backend, state, trace, run, storage };
}

const LISTS = ['get_brands_cmd', 'get_vehicles_cmd', 'get_makes_cmd', 'get_groups_cmd'];

describe('runStartup', () => {
  it('runs init_app first, then lists, sync, index, clean-up, and branding last', async () => {
    const h = harness();
    await h.run();
    expect(h.backend.names()).toEqual([
      'init_app',
      ...LISTS,
      'sync_from_manifest',
      'index_images_from_manifest',
      'cleanup_images_from_manifest',
    ]);
    expect(h.backend.calls.find((c) => c.cmd === 'sync_from_manifest').payload).toEqual({
      manifestUrl: DEFAULT,
      skipImages: true,
    });
    expect(h.trace.slice(-2)).toEqual(['loadBranding', 'ready']);
    expect(h.state).toMatchObject({
      ready: true,
      syncing: false,
      imagesDir: '/d/images',
      installedVersion: '1.5.20',
      statusText: 'Sincronizado: db v4 | imgs +0',
      imageStatusText: 'Indexados 7/10 imagens. Limpeza: 2 removidas.',
      brandList: [{ id: 1, name: 'A' }],
      allVehicles: [{ id: 2, name: 'GOL 1.0' }],
      groupList: ['FREIO'],
    });
    expect(h.storage.dump()).toEqual({ manifestUrl: DEFAULT });
  });

  it('reloads the lists after a sync that replaced the database', async () => {
    const h = harness({ sync_from_manifest: { updated_db: true, downloaded_images: 5, db_version: 0 } });
    await h.run();
    expect(h.backend.names().filter((n) => n === 'get_brands_cmd')).toHaveLength(2);
    expect(h.state.statusText).toBe('Sincronizado: db v? | imgs +5');
  });

  it('a failed sync reports, reloads once more, keeps the address unstored and still indexes', async () => {
    const h = harness({ sync_from_manifest: fail('HTTP 404') });
    await h.run();
    expect(h.state.statusText).toBe('Falha ao sincronizar: HTTP 404');
    expect(h.backend.names().filter((n) => n === 'get_brands_cmd')).toHaveLength(2);
    expect(h.backend.names()).toContain('cleanup_images_from_manifest');
    expect(h.storage.dump()).toEqual({});
    expect(h.state.ready).toBe(true);
  });

  it('a failing index skips the clean-up', async () => {
    const h = harness({ index_images_from_manifest: fail('sem manifest') });
    await h.run();
    expect(h.backend.names()).not.toContain('cleanup_images_from_manifest');
    expect(h.state.imageStatusText).toBe('Falha ao indexar: sem manifest');
  });

  it('a failing clean-up ends up in the index text', async () => {
    const h = harness({ cleanup_images_from_manifest: fail('disco cheio'), index_images_from_manifest: {} });
    await h.run();
    expect(h.state.imageStatusText).toBe('Indexados 0/0 imagens. Falha na limpeza: disco cheio');
  });

  it('a failing init_app and list load do not stop the sequence', async () => {
    const h = harness({
      init_app: fail('sem pasta'),
      get_makes_cmd: fail('db'),
      sync_from_manifest: { updated_db: false },
    });
    await h.run();
    expect(h.state.imagesDir).toBeUndefined();
    expect(h.state.statusText).toBe('Sincronizado: db v? | imgs +0');
    expect(h.trace).toContain('loadBranding');
    expect(h.state.ready).toBe(true);
  });

  it('reports the first list failure when there is no manifest address', async () => {
    const h = harness({ get_brands_cmd: fail('locked') }, { address: '', version: '' });
    await h.run();
    expect(h.state.statusText).toBe('Falha ao carregar catalogos: locked');
    expect(h.state.installedVersion).toBe('0.0.0');
    expect(h.backend.names()).not.toContain('sync_from_manifest');
    // a failed list load asks for no groups
    expect(h.backend.names()).not.toContain('get_groups_cmd');
  });
});
