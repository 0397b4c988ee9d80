import { describe, expect, it } from 'vitest';
import {
  choosePhotoPaths,
  isLaunchPhotoPath,
  normalizeProductDetails,
  fetchProductDetails,
  pickText,
  productDetailRows,
  readProductPhotos,
} from '../../../src/app/details.js';
import { loadLaunches, startLoading, stepIndex } from '../../../src/app/launches.js';
import { fail, fakeBackend } from '../testing/fakes.js';

it('pickText skips missing and blank values and turns numbers into text', () => {
  expect(pickText({ a: null, b: '  ', c: 789 }, 'a', 'b', 'c')).toBe('789');
  expect(pickText({ a: ' x ' }, 'a')).toBe('x');
  expect(pickText(null, 'a')).toBeNull();
  expect(pickText({}, 'a')).toBeNull();
});

it('normalizes a product and lists its detail rows in order', () => {
  const p = normalizeProductDetails({
    id: 4,
    code: ' A1 ',
    description: null,
    brand: '   ',
    application: '  ',
    details: 'Linha 1\nLinha 2',
    ean_gtin: ' ',
    gtin: 7891234,
    altura: '10',
    largura: null,
    comprimento: ' 30 ',
    images: 'x.png',
  });
  expect(p).toMatchObject({
    id: 4,
    code: 'A1',
    description: '',
    brand: '',
    application: null,
    ean_gtin: '7891234',
    images: [],
  });
  expect(productDetailRows(p)).toEqual([
    { label: null, value: 'Linha 1\nLinha 2' },
    { label: 'EAN/GTIN', value: '7891234' },
    { label: 'Altura', value: '10' },
    { label: 'Comprimento', value: '30' },
  ]);
  expect(productDetailRows(null)).toEqual([]);
  expect(normalizeProductDetails(null)).toBeNull();
});

describe('isLaunchPhotoPath', () => {
  it.each([
    ['lancamentos/a.png', true],
    ['Marca/LANÇAMENTOS/a.png', true],
    ['C:\\img\\Lancamentos\\a.png', true],
    ['x/lancamentos', true],
    ['lancamentos2024/a.png', false],
    ['pre-lancamentos/a.png', false],
    ['a.png', false],
  ])('%j -> %j', (path, expected) => {
    expect(isLaunchPhotoPath(path)).toBe(expected);
  });
});

describe('choosePhotoPaths', () => {
  it.each([
    [
      'prefers paths carrying the code',
      { code: 'Ab12', images: ['x/ab12-1.png', 'y/other.png', 'z/AB12_2.png'] },
      ['x/ab12-1.png', 'z/AB12_2.png'],
    ],
    ['keeps all when none carries the code', { code: 'Q9', images: ['a.png', 'b.png'] }, ['a.png', 'b.png']],
    ['drops launch photos', { code: '', images: ['lançamentos/a.png', 'B/Lancamentos/c.png', 'd.png'] }, ['d.png']],
    [
      'one path per file name, first wins',
      { code: '', images: ['a/X.png', 'b\\x.PNG', 'c/y.png'] },
      ['a/X.png', 'c/y.png'],
    ],
    ['drops empty file names', { code: '', images: ['dir/', 'a.png'] }, ['a.png']],
  ])('%s', (_n, product, expected) => {
    expect(choosePhotoPaths(product)).toEqual(expected);
  });
});

describe('product details', () => {
  it('reads photos one by one under the images folder, dropping failures and repeated contents', async () => {
    const b = fakeBackend({
      get_product_details_cmd: { id: 1, code: 'P', images: ['a.png', 'b.png', 'c.png', 'd.png'] },
      read_image_base64: ({ pathOrRel }) =>
        pathOrRel.endsWith('c.png')
          ? fail('missing')
          : pathOrRel.endsWith('d.png')
            ? 'data:a'
            : `data:${pathOrRel.at(-5)}`,
    });
    const { productDetails } = await fetchProductDetails({ bridge: b.bridge, id: 1 });
    const photos = await readProductPhotos({
      bridge: b.bridge,
      imagesDir: 'C:\\dados\\images',
      product: productDetails,
    });
    expect(b.calls.filter((c) => c.cmd === 'read_image_base64').map((c) => c.payload.pathOrRel)).toEqual([
      'C:/dados/images/a.png',
      'C:/dados/images/b.png',
      'C:/dados/images/c.png',
      'C:/dados/images/d.png',
    ]);
    expect(photos).toEqual(['data:a', 'data:b']);
  });

  it('a failing detail read gives only its status text, so the panel stays', async () => {
    const b = fakeBackend({ get_product_details_cmd: fail('Produto nao encontrado') });
    expect(await fetchProductDetails({ bridge: b.bridge, id: 99 })).toEqual({
      statusText: 'Falha ao carregar detalhes: Produto nao encontrado',
    });
  });
});

describe('launches', () => {
  it('stepIndex wraps both ways', () => {
    expect(stepIndex(0, -1, 3)).toBe(2);
    expect(stepIndex(2, 1, 3)).toBe(0);
    expect(stepIndex(0, 1, 1)).toBe(0);
  });

  async function load(answers, imagesDir = '/d/images') {
    const b = fakeBackend(answers);
    const loading = startLoading({ open: false, index: 3, loading: false, error: 'old' });
    const result = await loadLaunches({ bridge: b.bridge, imagesDir });
    return { b, carousel: result.carousel(loading), seen: [loading], state: { photos: result.photos } };
  }

  it.each([
    ['no images folder', {}, '', { open: false, index: 3, loading: false, error: 'Pasta de imagens não localizada.' }],
    [
      'no launch photos',
      { list_launch_images: [] },
      '/d',
      { open: false, index: 3, loading: false, error: 'Nenhuma imagem de lançamento encontrada.' },
    ],
    [
      'listing fails',
      { list_launch_images: fail('io') },
      '/d',
      { open: false, index: 0, loading: false, error: 'Falha ao carregar lançamentos: io' },
    ],
  ])('%s', async (_n, answers, dir, expected) => {
    const r = await load(answers, dir);
    expect(r.seen[0]).toMatchObject({ loading: true, error: '' });
    expect(r.carousel).toEqual(expected);
  });

  it('opens at the first photo with repeated contents shown once', async () => {
    const r = await load({
      list_launch_images: [
        'C:\\d\\images\\lancamentos\\1.png',
        'C:\\d\\images\\lancamentos\\2.png',
        'C:\\d\\images\\lancamentos\\3.png',
      ],
      read_image_base64: ({ pathOrRel }) => (pathOrRel.endsWith('3.png') ? 'data:1' : `data:${pathOrRel.at(-5)}`),
    });
    expect(r.b.calls[1].payload.pathOrRel).toBe('C:/d/images/lancamentos/1.png');
    expect(r.state.photos).toEqual(['data:1', 'data:2']);
    expect(r.carousel).toEqual({ open: true, index: 0, loading: false, error: '' });
  });
});
