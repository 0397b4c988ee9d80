import { describe, expect, it, vi } from 'vitest';
import {
  backgroundStyle,
  cssUrl,
  loadBranding,
  normalizeBranding,
  normalizeBrandingPath,
  normalizeHeaderLogos,
  readStoredBranding,
  versionedImageUrl,
} from '../../../src/app/branding.js';
import { memoryStorage } from '../testing/fakes.js';

describe('normalizeBrandingPath', () => {
  it.each([
    ['images/marca.png', '/images/marca.png'],
    ['./Images/sub\\m.png', '/images/sub/m.png'],
    ['logo.png', '/images/logo.png'],
    ['C:\\branding\\logo.png', 'C:\\branding\\logo.png'],
    ['/images/a b.png', '/images/a b.png'],
    ['https://cdn.example/l.png', 'https://cdn.example/l.png'],
    // plain http from outside is not used
    ['http://cdn.example/l.png', '/fb.png'],
    ['  null ', '/fb.png'],
    [undefined, '/fb.png'],
  ])('%j -> %j', (value, expected) => {
    expect(normalizeBrandingPath(value, '/fb.png')).toBe(expected);
  });
});

it('normalizeHeaderLogos keeps order, drops empties, repeats and plain http', () => {
  expect(
    normalizeHeaderLogos([
      'header-logos/a.png',
      '',
      '/images/header-logos/a.png',
      'images/header-logos/b c.png',
      'http://x/y.png',
      '/images/d e.png',
    ]),
  ).toEqual(['/images/header-logos/a.png', '/images/header-logos/b c.png', '/images/d%20e.png']);
  expect(normalizeHeaderLogos('a.png')).toEqual([]);
  expect(() => normalizeHeaderLogos([5])).toThrow();
});

describe('normalizeBranding', () => {
  it.each([
    ['header_logos wins, even empty', { header_logos: [], headerLogos: ['a.png'] }, []],
    ['headerLogos when header_logos is missing', { headerLogos: ['a.png'] }, ['/images/a.png']],
    ['headerLogos when header_logos is blank text', { header_logos: '', headerLogos: ['a.png'] }, ['/images/a.png']],
    ['neither', {}, []],
  ])('%s', (_n, branding, logos) => {
    expect(normalizeBranding(branding)).toEqual({
      logo: '/images/logo.png',
      background: '/images/bg.png',
      headerLogos: logos,
    });
  });
});

it('readStoredBranding falls back for blank or junk values', () => {
  expect(
    readStoredBranding(
      memoryStorage({ 'ui.logoPath': 'undefined', 'ui.bgPath': ' /images/x.png ', 'ui.headerLogos': '{}' }),
    ),
  ).toEqual({
    logoPath: '/images/logo.png',
    backgroundPath: '/images/x.png',
    headerLogoList: [],
  });
});

describe('versionedImageUrl', () => {
  it.each([
    ['/images/logo.png', 0, '/images/logo.png'],
    ['/images/logo.png', 1700, '/images/logo.png?v=1700'],
    ['/images/header-logos/my%20logo.png', 9, '/images/header-logos/my%20logo.png?v=9'],
    ['https://cdn/x.png', 9, 'https://cdn/x.png'],
    ['C:\\l.png', 9, 'asset://localhost/C%3A%5Cl.png'],
  ])('%j at %j', (path, v, expected) => {
    expect(versionedImageUrl(path, v)).toBe(expected);
  });
});

it('cssUrl quotes and escapes what would end the value', () => {
  expect(cssUrl('/images/bg.png?v=1')).toBe('url("/images/bg.png?v=1")');
  expect(cssUrl('/images/a") ; background:red; ("\\x')).toBe('url("/images/a\\") ; background:red; (\\"\\\\x")');
  expect(cssUrl('a\nb')).toBe('url("a\\a b")');
  expect(backgroundStyle('')).toBeUndefined();
  expect(backgroundStyle('/images/bg.png')).toEqual({
    backgroundImage: 'url("/images/bg.png")',
    backgroundSize: 'cover',
    backgroundPosition: 'center',
    backgroundRepeat: 'no-repeat',
  });
});

describe('loadBranding', () => {
  const response = (ok, body) => ({ ok, json: async () => (body instanceof Error ? Promise.reject(body) : body) });
  const run = (fetchImpl, refresh = vi.fn(async () => ({ ok: true, logo: 'b.png', header_logos: ['h.png'] }))) => {
    const applied = [];
    const p = loadBranding({
      fetch: fetchImpl,
      now: () => 42,
      refreshBrandingConfig: refresh,
      applyBranding: (b) => {
        applied.push(b);
        return normalizeBranding(b).headerLogos;
      },
    });
    return { p, applied, refresh };
  };

  it('applies the embedded file fetched with a time query', async () => {
    const fetchImpl = vi.fn(async () => response(true, { logo: 'logo.png', headerLogos: ['header-logos/x.png'] }));
    const r = run(fetchImpl);
    await expect(r.p).resolves.toEqual(['/images/header-logos/x.png']);
    expect(fetchImpl).toHaveBeenCalledWith('/images/branding.json?v=42');
    expect(r.refresh).not.toHaveBeenCalled();
  });

  it.each([
    ['an unsuccessful answer applies nothing and asks no backend', async () => response(false), [], 0],
    ['null applies nothing', async () => response(true, null), [], 0],
    ['a failed request asks the backend', async () => Promise.reject(new TypeError('net')), ['/images/h.png'], 1],
    ['bad JSON asks the backend', async () => response(true, new SyntaxError('x')), ['/images/h.png'], 1],
    [
      'a file that makes applying throw asks the backend',
      async () => response(true, { headerLogos: [7] }),
      ['/images/h.png'],
      1,
    ],
  ])('%s', async (_n, fetchImpl, result, refreshCalls) => {
    const r = run(fetchImpl);
    await expect(r.p).resolves.toEqual(result);
    expect(r.refresh).toHaveBeenCalledTimes(refreshCalls);
  });

  it('never rejects, even when the backend fails too', async () => {
    const r = run(
      async () => Promise.reject(new TypeError('net')),
      async () => Promise.reject('no project'),
    );
    await expect(r.p).resolves.toEqual([]);
  });
});
