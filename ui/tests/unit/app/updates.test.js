import { describe, expect, it, vi } from 'vitest';
import {
  cleanReleaseVersion,
  detectPlatform,
  fetchLatestRelease,
  handleUpdate,
  openExternal,
  pickInstallerUrl,
  findUpdate,
} from '../../../src/app/updates.js';

const WIN = 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36';
const LINUX = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36';
const MAC_ARM = 'Mozilla/5.0 (Macintosh; arm64 Mac OS X)';

it.each([
  [' V1.5.21 ', '1.5.21'],
  ['v2', '2'],
  ['vv3', 'v3'],
  [undefined, ''],
])('cleanReleaseVersion(%j)', (tag, v) => {
  expect(cleanReleaseVersion(tag)).toBe(v);
});

it.each([
  [WIN, { platform: 'windows', arch: 'x64' }],
  [LINUX, { platform: 'linux', arch: 'x64' }],
  [MAC_ARM, { platform: 'macos', arch: 'arm64' }],
  ['Something aarch64 amd64', { platform: 'unknown', arch: 'x64' }],
  ['', { platform: 'unknown', arch: null }],
])('detectPlatform(%j)', (ua, expected) => {
  expect(detectPlatform(ua)).toEqual(expected);
});

describe('pickInstallerUrl', () => {
  const a = (name) => ({ name, url: `https://dl/${name}` });
  it.each([
    [
      'windows x64 setup wins over msi and signature',
      [
        a('latest.json'),
        a('app_1.5.21_x64-setup.exe'),
        a('app_1.5.21_x64-setup.exe.sig'),
        a('app_1.5.21_x64_en-US.msi'),
      ],
      'windows',
      'x64',
      'https://dl/app_1.5.21_x64-setup.exe',
    ],
    ['unknown platform takes the first asset', [a('one.bin'), a('two.bin')], 'unknown', null, 'https://dl/one.bin'],
    [
      'windows with other platforms only takes the x64 name',
      [a('app_aarch64.dmg'), a('app_amd64.deb'), a('app_x64.AppImage')],
      'windows',
      'x64',
      'https://dl/app_amd64.deb',
    ],
    ['windows with nothing fitting', [a('app_aarch64.dmg')], 'windows', 'x64', null],
    [
      'linux prefers AppImage',
      [a('app.rpm'), a('app.deb'), a('app.AppImage')],
      'linux',
      'arm64',
      'https://dl/app.AppImage',
    ],
    ['no assets', [], 'linux', null, null],
    ['not a list', null, 'linux', null, null],
  ])('%s', (_n, assets, platform, arch, expected) => {
    expect(pickInstallerUrl(assets, platform, arch)).toBe(expected);
  });
});

describe('fetchLatestRelease', () => {
  const get = (status, body) => vi.fn(async () => ({ ok: status < 300, status, json: async () => body }));

  it('reads tag, page and assets, keeping https addresses only', async () => {
    const f = get(200, {
      tag_name: 'v1.5.21',
      html_url: 'https://git.example/r/1.5.21',
      assets: [
        { name: 'a.exe', browser_download_url: 'https://dl/a.exe' },
        { name: 'b.exe', browser_download_url: 'http://dl/b.exe' },
        { name: '', browser_download_url: 'https://dl/c' },
        { name: 'd.msi' },
        { name: 'e.exe', browser_download_url: 'javascript:alert(1)' },
      ],
    });
    await expect(fetchLatestRelease({ fetch: f, url: 'https://api/x', pageUrl: 'https://page' })).resolves.toEqual({
      version: '1.5.21',
      htmlUrl: 'https://git.example/r/1.5.21',
      assets: [{ name: 'a.exe', url: 'https://dl/a.exe' }],
    });
    expect(f).toHaveBeenCalledWith('https://api/x', { headers: { Accept: 'application/vnd.github+json' } });
  });

  it('falls back to the name, and to the page setting for a missing or non-https page', async () => {
    await expect(
      fetchLatestRelease({ fetch: get(200, { name: 'V2.0.0' }), url: 'u', pageUrl: 'https://page' }),
    ).resolves.toEqual({
      version: '2.0.0',
      htmlUrl: 'https://page',
      assets: [],
    });
    const r = await fetchLatestRelease({
      fetch: get(200, { tag_name: '1', html_url: 'file:///etc' }),
      url: 'u',
      pageUrl: 'https://page',
    });
    expect(r.htmlUrl).toBe('https://page');
  });

  it('rejects an unsuccessful answer with its status', async () => {
    await expect(fetchLatestRelease({ fetch: get(403, {}), url: 'u', pageUrl: 'p' })).rejects.toThrow(
      'GitHub latest release failed: 403',
    );
  });
});

function check({ updater, release, version = '1.5.20', ua = WIN }) {
  const fetchLatest = vi.fn(async () => {
    if (release instanceof Error) throw release;
    return release;
  });
  const p = findUpdate({ version, loadUpdater: updater, fetchLatest, userAgent: ua }).then((found) => ({ ...found }));
  return { p, fetchLatest };
}

describe('findUpdate', () => {
  const none = async () => ({ check: async () => null });
  const release = (version, assets = [], htmlUrl = 'https://page/1') => ({ version, htmlUrl, assets });

  it('an update from the updater can be installed in place', async () => {
    const update = { available: true, version: '1.6.0', downloadAndInstall: vi.fn() };
    const c = check({ updater: async () => ({ check: async () => update }) });
    expect(await c.p).toEqual({
      pendingUpdate: update,
      updateInfo: { availableVersion: '1.6.0', downloadUrl: null },
      updateDismissed: false,
      canInstallUpdate: true,
    });
    expect(c.fetchLatest).not.toHaveBeenCalled();
  });

  it.each([
    [
      'newer release with an installer',
      none,
      release('1.5.21', [{ name: 'x_x64-setup.exe', url: 'https://dl/x' }]),
      { availableVersion: '1.5.21', downloadUrl: 'https://dl/x', downloadKind: 'direct' },
    ],
    [
      'newer release without a fitting asset',
      none,
      release('1.5.21', [{ name: 'x.dmg', url: 'https://dl/x' }]),
      { availableVersion: '1.5.21', downloadUrl: 'https://page/1', downloadKind: 'page' },
    ],
    [
      'updater check fails',
      async () => ({ check: async () => Promise.reject('feed down') }),
      release('1.6'),
      { availableVersion: '1.6', downloadUrl: 'https://page/1', downloadKind: 'page' },
    ],
    [
      'updater binding fails to load',
      async () => Promise.reject(new Error('chunk')),
      release('1.6'),
      { availableVersion: '1.6', downloadUrl: 'https://page/1', downloadKind: 'page' },
    ],
    ['older release (3 < 20)', none, release('1.5.3'), undefined],
    ['empty version', none, release(''), undefined],
    ['release request fails', none, new Error('GitHub latest release failed: 403'), undefined],
  ])('%s', async (_n, updater, rel, info) => {
    const c = check({ updater, release: rel });
    const state = await c.p;
    expect(state.updateInfo).toEqual(info);
    if (info) expect(state).toMatchObject({ updateDismissed: false, canInstallUpdate: false });
  });

  it('an updater binding without check ends the check without the fallback', async () => {
    const c = check({ updater: async () => ({}), release: release('9.9.9') });
    expect((await c.p).updateInfo).toBeUndefined();
    expect(c.fetchLatest).not.toHaveBeenCalled();
  });
});

describe('openExternal', () => {
  const opener = () => ({
    openUrl: vi.fn(async () => {}),
    openPath: vi.fn(async () => Promise.reject('Command plugin:opener|open_path not allowed by ACL')),
  });

  it('web addresses go to openUrl, other targets to openPath (whose rejection reaches the caller)', async () => {
    const o = opener();
    const openWindow = vi.fn();
    await openExternal('HTTPS://x', { loadOpener: async () => o, openWindow });
    expect(o.openUrl).toHaveBeenCalledWith('HTTPS://x');
    await expect(openExternal('C:\\a.exe', { loadOpener: async () => o, openWindow })).rejects.toMatch(
      'not allowed by ACL',
    );
    expect(openWindow).not.toHaveBeenCalled();
  });

  it('opens a new window when the binding does not load', async () => {
    const openWindow = vi.fn();
    await openExternal('https://x', { loadOpener: async () => Promise.reject(new Error('x')), openWindow });
    expect(openWindow).toHaveBeenCalledWith('https://x', '_blank');
  });
});

describe('handleUpdate', () => {
  const base = (over) => {
    const texts = [];
    return {
      texts,
      args: {
        pendingUpdate: null,
        updateInfo: null,
        releasePageUrl: 'https://page',
        setUpdateStatusText: (t) => texts.push(t),
        loadProcess: async () => ({
          relaunch: async () => Promise.reject('Command plugin:process|restart not allowed by ACL'),
        }),
        openExternal: vi.fn(async () => {}),
        openWindow: vi.fn(),
        ...over,
      },
    };
  };

  it('installs in place, then reports the refused restart', async () => {
    const b = base({ pendingUpdate: { downloadAndInstall: vi.fn(async () => {}) } });
    await handleUpdate(b.args);
    expect(b.texts).toEqual([
      'Baixando e instalando atualização...',
      'Atualização aplicada. Reiniciando...',
      'Falha ao atualizar: Command plugin:process|restart not allowed by ACL',
    ]);
  });

  it.each([
    [{ downloadUrl: 'https://dl/x.exe' }, 'https://dl/x.exe'],
    [{ downloadUrl: null }, 'https://page'],
    [{ downloadUrl: 'file:///C:/evil.exe' }, 'https://page'],
  ])('opens %j as %j, falling back to a new window', async (info, target) => {
    const b = base({ updateInfo: info, openExternal: vi.fn(async () => Promise.reject('refused')) });
    await handleUpdate(b.args);
    expect(b.args.openExternal).toHaveBeenCalledWith(target);
    expect(b.args.openWindow).toHaveBeenCalledWith(target, '_blank', 'noreferrer');
  });
});
