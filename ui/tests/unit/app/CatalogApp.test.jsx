import { StrictMode, act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createCatalogApp } from '../../../src/app/CatalogApp.jsx';
import * as settings from '../../../src/app/settings.js';
import { fakeBackend, memoryStorage } from '../testing/fakes.js';

globalThis.IS_REACT_ACT_ENVIRONMENT = true;

const BASE_ANSWERS = {
  init_app: { data_dir: '/d', images_dir: '/d/images', db_path: '/d/catalog.db', db_version: 1 },
  get_brands_cmd: [{ id: 1, name: 'Marca A' }],
  get_vehicles_cmd: [{ id: 2, name: 'GOL 1.0' }],
  get_makes_cmd: ['VW'],
  get_groups_cmd: ['FREIO'],
  get_vehicles_filtered_cmd: [],
  search_products_cmd: [],
  sync_from_manifest: { updated_db: false, downloaded_images: 0, db_version: 3 },
  index_images_from_manifest: { scanned: 0, matched: 0, inserted: 0 },
  cleanup_images_from_manifest: { removed_files: 0 },
  list_launch_images: [],
};

function mount(answers = {}, { strict = false, stored = {}, branding = { logo: 'logo.png' } } = {}) {
  const backend = fakeBackend({ ...BASE_ANSWERS, ...answers });
  const eventListeners = new Map();
  const unlisten = vi.fn();
  const shell = {
    listen: vi.fn(async (name, cb) => {
      eventListeners.set(name, cb);
      return unlisten;
    }),
    loadUpdater: async () => ({ check: async () => null }),
    loadOpener: async () => ({ openUrl: vi.fn(async () => {}) }),
    loadProcess: async () => ({ relaunch: async () => {} }),
    loadApp: async () => ({ getVersion: async () => '1.5.20' }),
    installLinkOpener: () => () => {},
  };
  const storage = memoryStorage(stored);
  const images = [];
  const deps = () => ({
    bridge: backend.bridge,
    shell,
    settings,
    storage,
    fetch: async (url) => {
      if (String(url).startsWith('/images/branding.json')) return { ok: true, json: async () => branding };
      return { ok: false, status: 404, json: async () => ({}) };
    },
    now: () => 1000,
    userAgent: () => 'jsdom',
    openWindow: vi.fn(),
    createImage: () => {
      const img = {};
      images.push(img);
      return img;
    },
    readAppVersion: async () => '1.5.20',
  });
  const App = createCatalogApp(deps);
  const el = document.createElement('div');
  document.body.appendChild(el);
  const root = createRoot(el);
  act(() =>
    root.render(
      strict ? (
        <StrictMode>
          <App />
        </StrictMode>
      ) : (
        <App />
      ),
    ),
  );
  return {
    backend,
    storage,
    images,
    el,
    root,
    unlisten,
    emit: (name, payload) => act(() => eventListeners.get(name)?.({ event: name, payload })),
    main: () => el.querySelector('main'),
    unmount: () => act(() => root.unmount()),
  };
}

const settle = () => act(() => vi.advanceTimersByTimeAsync(0));
const advance = (ms) => act(() => vi.advanceTimersByTimeAsync(ms));
const count = (m, cmd) => m.backend.names().filter((n) => n === cmd).length;

function typeInto(input, value) {
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, value);
  input.dispatchEvent(new Event('input', { bubbles: true }));
}

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
  document.body.innerHTML = '';
});

describe('CatalogApp', () => {
  it('shows only the loading screen until every start-up call has answered', async () => {
    let answerSync;
    const m = mount({ sync_from_manifest: () => new Promise((r) => (answerSync = r)) });
    await settle();
    expect(m.backend.names()[0]).toBe('init_app');
    expect(m.main().textContent).toBe('Carregando...');
    expect(m.el.querySelector('.appbar')).toBeNull();
    await act(async () => answerSync({ updated_db: false }));
    await settle();
    expect(m.el.querySelector('.appbar h1').textContent).toBe('Catálogo Tamvik');
    // the branding applied at the end is already on the first ready frame
    expect(m.el.querySelector('.brand-logo').getAttribute('src')).toBe('/images/logo.png?v=1000');
    m.unmount();
  });

  it('debounces typing: one search with the last text, 250 ms after the last keystroke', async () => {
    const m = mount();
    await settle();
    const input = m.el.querySelector('input.filter-code');
    await act(async () => typeInto(input, 'p'));
    await advance(100);
    await act(async () => typeInto(input, 'pa'));
    await advance(100);
    await act(async () => typeInto(input, 'pas 2012'));
    await advance(249);
    expect(count(m, 'search_products_cmd')).toBe(0);
    await advance(1);
    expect(count(m, 'search_products_cmd')).toBe(1);
    expect(m.backend.calls.find((c) => c.cmd === 'search_products_cmd').payload.params.code_query).toBe('pas 2012');
    m.unmount();
  });

  it('runs the delayed clean-up once, 15 s after ready, whatever re-renders happen', async () => {
    const m = mount();
    await settle();
    expect(m.el.querySelector('.appbar')).not.toBeNull();
    expect(count(m, 'cleanup_images_from_manifest')).toBe(1); // the start-up one
    const input = m.el.querySelector('input.filter-code');
    for (let i = 0; i < 5; i++) {
      await act(async () => typeInto(input, `x${i}`));
      await advance(2000);
    }
    expect(count(m, 'cleanup_images_from_manifest')).toBe(1);
    await advance(5000 - 1);
    expect(count(m, 'cleanup_images_from_manifest')).toBe(1);
    await advance(1);
    expect(count(m, 'cleanup_images_from_manifest')).toBe(2);
    expect(m.main().dataset.updateStatus).toBe('Limpeza de imagens concluida: 0 removidas.');
    await advance(60000);
    expect(count(m, 'cleanup_images_from_manifest')).toBe(2);
    m.unmount();
  });

  it('arms the clean-up once under strict mode too', async () => {
    const m = mount({}, { strict: true });
    await settle();
    await advance(15000);
    await advance(30000);
    expect(count(m, 'init_app')).toBe(1);
    expect(count(m, 'cleanup_images_from_manifest')).toBe(2);
    m.unmount();
  });

  it('unmounting cancels the clean-up and removes the event listener', async () => {
    const m = mount();
    await settle();
    m.unmount();
    // an event the shell sends before the removal has gone through
    m.emit('images_downloaded', { downloaded: 1, errors: 0 });
    expect(vi.getTimerCount()).toBe(0);
    await advance(20000);
    expect(count(m, 'cleanup_images_from_manifest')).toBe(1);
    expect(m.unlisten).toHaveBeenCalledTimes(1);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('clears the images text 2 s after each event, each event with its own timer', async () => {
    const m = mount();
    await settle();
    m.emit('images_downloaded', { downloaded: 4, errors: 1 });
    expect(m.main().dataset.imageStatus).toBe('Imagens atualizadas (4 baixadas, 1 erros).');
    await advance(1500);
    m.emit('images_downloaded', { downloaded: 2, errors: 0 });
    await advance(500); // the first event's timer clears the second text
    expect(m.main().dataset.imageStatus).toBe('');
    m.unmount();
  });

  it('opening A then B shows only B even when A answers last', async () => {
    const pending = {};
    const m = mount({
      search_products_cmd: [
        { id: 1, code: 'AAA', description: 'Produto A' },
        { id: 2, code: 'BBB', description: '<img src=x onerror=alert(1)>', vehicles: '<b>GOL</b>' },
      ],
      get_product_details_cmd: ({ productId }) =>
        productId === 1
          ? { id: 1, code: 'AAA', images: ['aaa.png'] }
          : { id: 2, code: 'BBB', description: '<i>x</i>', images: ['bbb.png'] },
      read_image_base64: ({ pathOrRel }) => new Promise((r) => (pending[pathOrRel] = r)),
    });
    await settle();
    await act(async () => typeInto(m.el.querySelector('input.filter-code'), 'a'));
    await advance(250);
    const rows = m.el.querySelectorAll('li.item');
    expect(rows).toHaveLength(2);
    // catalogue texts are text, never markup
    expect(rows[1].querySelector('img, b')).toBeNull();
    expect(rows[1].textContent).toContain('<img src=x onerror=alert(1)>');
    await act(async () => rows[0].click());
    await act(async () => rows[1].click());
    await settle();
    await act(async () => pending['/d/images/bbb.png']('data:image/png;base64,Qg=='));
    await act(async () => pending['/d/images/aaa.png']('data:image/png;base64,QQ=='));
    await settle();
    const thumbs = [...m.el.querySelectorAll('img.thumb')].map((i) => i.getAttribute('src'));
    expect(thumbs).toEqual(['data:image/png;base64,Qg==']);
    expect(m.el.querySelector('.details-wrap strong').textContent).toBe('BBB');
    expect(m.el.querySelector('.details-wrap i')).toBeNull();
    m.unmount();
  });

  it('a logo that does not load falls back to the default; a replaced probe no longer counts', async () => {
    const m = mount({}, { stored: { 'ui.logoPath': '/images/minha.png' }, branding: { logo: 'outra.png' } });
    const first = m.images.find((i) => i.src === '/images/minha.png');
    const staleFailure = first.onerror;
    await settle();
    expect(m.el.querySelector('.brand-logo').getAttribute('src')).toBe('/images/outra.png?v=1000');
    await act(async () => staleFailure());
    expect(m.el.querySelector('.brand-logo').getAttribute('src')).toBe('/images/outra.png?v=1000');
    const current = m.images.filter((i) => i.src === '/images/outra.png').at(-1);
    await act(async () => current.onerror());
    expect(m.el.querySelector('.brand-logo').getAttribute('src')).toBe('/images/logo.png?v=1000');
    expect(m.storage.getItem('ui.logoPath')).toBe('/images/logo.png');
    m.unmount();
  });

  it('keys act on the carousel only while it is open', async () => {
    const m = mount({
      list_launch_images: ['/d/images/lancamentos/1.png', '/d/images/lancamentos/2.png'],
      read_image_base64: ({ pathOrRel }) => `data:${pathOrRel}`,
    });
    await settle();
    const counter = () => m.el.querySelector('.launch-counter')?.textContent;
    expect(counter()).toBe('1 / 2');
    await act(async () => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowLeft' })));
    expect(counter()).toBe('2 / 2');
    await act(async () => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' })));
    expect(counter()).toBeUndefined();
    await act(async () => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight' })));
    expect(counter()).toBeUndefined();
    await act(async () => m.el.querySelector('button.launch-button').click());
    await settle();
    expect(counter()).toBe('1 / 2');
    m.unmount();
  });
});
