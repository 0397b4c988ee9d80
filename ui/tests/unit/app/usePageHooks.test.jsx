import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useBranding } from '../../../src/app/useBranding.js';
import { useDelayedCleanup } from '../../../src/app/useDelayedCleanup.js';
import { useImagesDownloadedStatus } from '../../../src/app/useImagesDownloadedStatus.js';
import { useLaunchCarousel } from '../../../src/app/useLaunchCarousel.js';
import { useSettingsMenu } from '../../../src/app/useSettingsMenu.js';
import { useStartup } from '../../../src/app/useStartup.js';
import { useUpdateCheck } from '../../../src/app/useUpdateCheck.js';
import * as settings from '../../../src/app/settings.js';
import { fail, fakeBackend, memoryStorage } from '../testing/fakes.js';
import { renderHook } from '../testing/renderHook.jsx';

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  document.body.innerHTML = '';
});

const settle = () => act(() => vi.advanceTimersByTimeAsync(0));

describe('useBranding', () => {
  it('applies a branding object: paths, storage copies and versioned addresses', () => {
    const storage = memoryStorage({ 'ui.headerLogos': '["a.png"]' });
    const props = { storage, now: () => 42, createImage: () => ({}) };
    const h = renderHook(useBranding, props);
    expect(h.current()).toMatchObject({ logoPath: '/images/logo.png', headerLogoList: ['a.png'] });
    let logos;
    act(() => {
      logos = h.current().applyBranding({ logo: 'novo.png', header_logos: ['h/1.png'] });
    });
    expect(logos).toEqual(['/images/h/1.png']);
    expect(h.current().imageUrl(h.current().logoPath)).toBe('/images/novo.png?v=42');
    expect(storage.dump()).toMatchObject({
      'ui.logoPath': '/images/novo.png',
      'ui.headerLogos': '["/images/h/1.png"]',
    });
    act(() => h.current().dropHeaderLogo('/images/h/1.png'));
    expect(storage.getItem('ui.headerLogos')).toBe('[]');
    h.unmount();
  });
});

it('useImagesDownloadedStatus removes its listener even when the page goes before the registration answers', async () => {
  let register;
  const unlisten = vi.fn();
  const listen = vi.fn(() => new Promise((r) => (register = r)));
  const h = renderHook(useImagesDownloadedStatus, { listen });
  h.unmount();
  await act(async () => register(unlisten));
  expect(unlisten).toHaveBeenCalledTimes(1);
});

describe('useDelayedCleanup', () => {
  const mount = (props) => {
    const b = fakeBackend({ cleanup_images_from_manifest: fail('disco cheio') });
    const texts = [];
    const setUpdateStatusText = (t) => texts.push(t);
    const h = renderHook(useDelayedCleanup, {
      ready: false,
      bridge: b.bridge,
      manifestAddress: 'https://m',
      setUpdateStatusText,
      ...props,
    });
    return {
      b,
      texts,
      h,
      props: { ready: false, bridge: b.bridge, manifestAddress: 'https://m', setUpdateStatusText, ...props },
    };
  };

  it('arms once the page is ready and reports the clean-up 15 s later', async () => {
    const m = mount();
    expect(m.h.current()).toBe(false);
    m.h.rerender({ ...m.props, ready: true });
    expect(m.h.current()).toBe(true);
    await act(() => vi.advanceTimersByTimeAsync(15000));
    expect(m.texts).toEqual(['Limpando imagens obsoletas (manifest)...', 'Falha ao limpar imagens: disco cheio']);
    m.h.unmount();
  });

  it('never arms without a manifest address; unmounting cancels an armed one', async () => {
    const none = mount({ ready: true, manifestAddress: '' });
    expect(none.h.current()).toBe(false);
    none.h.unmount();
    const armed = mount({ ready: true });
    armed.h.unmount();
    await act(() => vi.advanceTimersByTimeAsync(20000));
    expect(armed.b.calls).toEqual([]);
  });
});

describe('useStartup', () => {
  const stable = {
    setInstalledVersion: vi.fn(),
    setStatusText: vi.fn(),
    setImageStatusText: vi.fn(),
    applyBranding: (b) => b,
  };
  const deps = (bridge) => ({
    bridge,
    storage: memoryStorage(),
    readAppVersion: async () => '2.0.0',
    fetch: async () => ({ ok: false }),
    now: () => 1,
  });

  it('runs once across re-renders and routes the sequence into the page state', async () => {
    const b = fakeBackend({ init_app: { images_dir: '/img' } });
    const reload = vi.fn(async () => {});
    const props = { deps: deps(b.bridge), manifestAddress: '', reload, ...stable };
    const h = renderHook(useStartup, props);
    h.rerender({ ...props });
    await settle();
    expect(b.names()).toEqual(['init_app']);
    expect(reload).toHaveBeenCalledTimes(1);
    expect(h.current()).toEqual({ ready: true, imagesDir: '/img', syncing: false });
    expect(stable.setInstalledVersion).toHaveBeenCalledWith('2.0.0');
    h.unmount();
  });
});

describe('useUpdateCheck', () => {
  const deps = (over) => ({
    settings,
    shell: { loadUpdater: async () => ({ check: async () => ({ available: true, version: '9.0.0' }) }) },
    readAppVersion: async () => '1.5.20',
    userAgent: () => 'Linux x86_64',
    fetch: async () => ({ ok: false, status: 500 }),
    ...over,
  });

  it("shows the installed version and the updater's update, dismissable", async () => {
    const h = renderHook(useUpdateCheck, { deps: deps(), setUpdateStatusText: vi.fn() });
    await settle();
    expect(h.current()).toMatchObject({ installedVersion: '1.5.20', bannerShown: true, canInstallUpdate: true });
    expect(h.current().updateInfo).toEqual({ availableVersion: '9.0.0', downloadUrl: null });
    act(() => h.current().dismiss());
    expect(h.current().bannerShown).toBe(false);
    h.unmount();
  });

  it('drops the results of a check the page did not live to see', async () => {
    let answer;
    const h = renderHook(useUpdateCheck, {
      deps: deps({ readAppVersion: () => new Promise((r) => (answer = r)) }),
      setUpdateStatusText: vi.fn(),
    });
    const before = h.current();
    h.unmount();
    await act(async () => answer('3.0.0'));
    expect(before.installedVersion).toBe('0.0.0');
    expect(h.current()).toBe(before);
  });
});

it('useSettingsMenu closes on a press outside its wrapper, not inside', () => {
  const inside = document.body.appendChild(document.createElement('div'));
  const h = renderHook(useSettingsMenu);
  h.current().settingsWrapper.current = inside;
  act(() => h.current().toggleSettings());
  act(() => inside.dispatchEvent(new MouseEvent('mousedown', { bubbles: true })));
  expect(h.current().settingsOpen).toBe(true);
  act(() => document.body.dispatchEvent(new MouseEvent('mousedown', { bubbles: true })));
  expect(h.current().settingsOpen).toBe(false);
  act(() => h.current().openPrivacy());
  expect(h.current()).toMatchObject({ settingsOpen: false, privacyOpen: true });
  h.unmount();
});

describe('useLaunchCarousel', () => {
  it('opens by itself once the images folder is known, and steps around both ways', async () => {
    const b = fakeBackend({
      list_launch_images: ['/i/lancamentos/1.png', '/i/lancamentos/2.png'],
      read_image_base64: ({ pathOrRel }) => `data:${pathOrRel}`,
    });
    const h = renderHook(useLaunchCarousel, { bridge: b.bridge, imagesDir: '' });
    await settle();
    expect(b.calls).toEqual([]);
    h.rerender({ bridge: b.bridge, imagesDir: '/i' });
    await settle();
    expect(h.current().carousel).toEqual({ open: true, index: 0, loading: false, error: '' });
    act(() => h.current().step(-1));
    expect(h.current().carousel.index).toBe(1);
    act(() => h.current().step(1));
    expect(h.current().carousel.index).toBe(0);
    h.unmount();
  });
});
