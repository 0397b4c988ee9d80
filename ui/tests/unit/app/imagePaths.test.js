import { describe, expect, it } from 'vitest';
import { joinImagesDir, toDisplayUrl, toImagesUrl } from '../../../src/app/imagePaths.js';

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
    expect(toDisplayUrl(path)).toBe(expected);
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
    // never the shell's asset address
    ['C:\\logos\\a b.png', '/images/C:/logos/a b.png'],
  ])('%j -> %j', (path, expected) => {
    expect(toImagesUrl(path)).toBe(expected);
  });
});
