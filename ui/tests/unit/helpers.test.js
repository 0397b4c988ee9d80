import { describe, expect, it } from 'vitest';
import {
  compareVersions,
  joinImagesDir,
  parseStoredHeaderLogos,
  readAppVersion,
  settingOrDefault,
  toDisplayUrl,
  toImagesUrl,
} from '../../src/bridge/helpers.js';

const convert = (p) => `asset://localhost/${encodeURIComponent(p)}`;

describe('joinImagesDir', () => {
  it.each([
    ['C:\\dados\\images', 'Marca\\x.png', 'C:/dados/images/Marca/x.png'],
    ['C:\\dados\\images\\', 'x.png', 'C:/dados/images/x.png'],
    ['/home/u/images/', 'x.png', '/home/u/images/x.png'],
    ['C:\\dados\\images', '', 'C:\\dados\\images'],
    ['C:\\dados\\images', undefined, 'C:\\dados\\images'],
    ['/d/images', 'D:\\fotos\\a.png', 'D:/fotos/a.png'],
    ['/d/images', '\\\\srv\\share\\a.png', '//srv/share/a.png'],
    ['/d/images', 'HTTPS://h/a\\b.png', 'HTTPS://h/a/b.png'],
    ['/d/images', '/abs/a.png', '/abs/a.png'],
  ])('%j + %j', (dir, path, expected) => {
    expect(joinImagesDir(dir, path)).toBe(expected);
  });
});

describe('toDisplayUrl', () => {
  it.each([
    ['', ''],
    [null, ''],
    ['https://x/a b.png', 'https://x/a b.png'],
    ['./images/Peça 1.png', '/images/Pe%C3%A7a%201.png'],
    ['images/x.png', '/images/x.png'],
    ['x.png', '/images/x.png'],
    ['IMAGES/sub/x.png', '/images/sub/x.png'],
    ['HTTPS://h/x.png', '/images/HTTPS%3A//h/x.png'],
    ['/images/header-logos/a b.png', '/images/header-logos/a%20b.png'],
    // already an address: encoded once, never twice
    ['/images/header-logos/a%20b.png', '/images/header-logos/a%20b.png'],
    ['a\\b.png', '/images/a%5Cb.png'],
    ['C:\\fotos\\a.png', 'asset://localhost/C%3A%5Cfotos%5Ca.png'],
    ['\\\\srv\\a.png', 'asset://localhost/%5C%5Csrv%5Ca.png'],
  ])('%j -> %j', (path, expected) => {
    expect(toDisplayUrl(path, convert)).toBe(expected);
  });
});

describe('toImagesUrl', () => {
  it.each([
    ['', ''],
    ['http://h/x.png', 'http://h/x.png'],
    ['/images/header-logos/my logo.png', '/images/header-logos/my%20logo.png'],
    ['/images/header-logos/my%20logo.png', '/images/header-logos/my%20logo.png'],
    ['images/header-logos/a b.png', '/images/header-logos/a b.png'],
    ['header-logos\\x.png', '/images/header-logos/x.png'],
  ])('%j -> %j', (path, expected) => {
    expect(toImagesUrl(path)).toBe(expected);
  });
});

describe('settingOrDefault and parseStoredHeaderLogos', () => {
  it.each([
    [' /images/a.png ', 'd', '/images/a.png'],
    ['NULL', 'd', 'd'],
    ['Undefined', 'd', 'd'],
    ['   ', 'd', 'd'],
    [null, undefined, ''],
  ])('settingOrDefault(%j, %j)', (v, f, expected) => {
    expect(settingOrDefault(v, f)).toBe(expected);
  });

  it.each([
    [null, []],
    ['', []],
    ['not json', []],
    ['{"a":1}', []],
    ['[" a.png ", "", "  ", 5, null, "b.png"]', ['a.png', 'b.png']],
  ])('parseStoredHeaderLogos(%j)', (text, expected) => {
    expect(parseStoredHeaderLogos(text)).toEqual(expected);
  });
});

describe('compareVersions', () => {
  it.each([
    ['1.10.0', '1.9.9', 1],
    ['1.5', '1.5.0', 0],
    ['1.5.19', '1.5.20', -1],
    ['1.5.3', '1.5.20', -1],
    ['2.0.0-beta', '1.9', 1],
    ['1.5.20rc', '1.5.20', 0],
    ['x.1', '0.1', 0],
    [undefined, '0.0.0', 0],
  ])('%j vs %j', (a, b, expected) => {
    expect(compareVersions(a, b)).toBe(expected);
  });
});

describe('readAppVersion', () => {
  it.each([
    ['binding fails to load', () => Promise.reject(new Error('no chunk')), '1.5.20'],
    ['binding without getVersion', async () => ({}), '1.5.20'],
    ['getVersion rejects', async () => ({ getVersion: () => Promise.reject('denied') }), '1.5.20'],
    ['getVersion answers', async () => ({ getVersion: async () => '2.0.1' }), '2.0.1'],
  ])('%s', async (_name, loadApp, expected) => {
    await expect(readAppVersion(loadApp)).resolves.toBe(expected);
  });
});
