import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useCatalogBrowser } from '../../../src/app/useCatalogBrowser.js';
import { useCatalogLists } from '../../../src/app/useCatalogLists.js';
import { fakeBackend } from '../testing/fakes.js';
import { renderHook } from '../testing/renderHook.jsx';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

const settle = () => act(() => vi.advanceTimersByTimeAsync(0));

function mountBrowser(answers) {
  const backend = fakeBackend({
    get_groups_cmd: ['FREIO'],
    get_vehicles_filtered_cmd: [],
    search_products_cmd: [],
    ...answers,
  });
  const status = { text: '' };
  const closeLightbox = vi.fn();
  // Setters are stable in the page (they come from useState), and so here.
  const setStatusText = (t) => (status.text = t);
  const h = renderHook(() => {
    const lists = useCatalogLists({ bridge: backend.bridge, setStatusText });
    const browser = useCatalogBrowser({
      bridge: backend.bridge,
      imagesDir: '/d/images',
      lists,
      setStatusText,
      closeLightbox,
    });
    return { lists, browser };
  });
  return { backend, status, closeLightbox, h, browser: () => h.current().browser };
}

describe('useCatalogBrowser', () => {
  it('only the latest opening stores its photographs, even when an earlier one answers last', async () => {
    const pending = {};
    const m = mountBrowser({
      get_product_details_cmd: ({ productId }) => ({
        id: productId,
        code: `P${productId}`,
        images: [`${productId}.png`],
      }),
      read_image_base64: ({ pathOrRel }) => new Promise((r) => (pending[pathOrRel] = r)),
    });
    await settle();
    // the first product's photograph is still being read when the second opens
    await act(async () => {
      m.browser().openProduct(1);
    });
    await settle();
    await act(async () => {
      m.browser().openProduct(2);
    });
    await settle();
    await act(async () => pending['/d/images/2.png']('data:2'));
    await act(async () => pending['/d/images/1.png']('data:1'));
    expect(m.browser().productDetails).toMatchObject({ code: 'P2' });
    expect(m.browser().productPhotos).toEqual(['data:2']);
    m.h.unmount();
  });

  it('a change of the selection clears the product and searches once after the pause; no criteria, no call', async () => {
    const m = mountBrowser({ search_products_cmd: [{ id: 7 }] });
    await act(async () => vi.advanceTimersByTimeAsync(250));
    expect(m.backend.names()).not.toContain('search_products_cmd');
    expect(m.browser().searchResults).toEqual([]);
    const cleared = m.closeLightbox.mock.calls.length;
    await act(async () => m.browser().setSearchText('disco'));
    expect(m.closeLightbox.mock.calls.length).toBe(cleared + 1);
    await act(async () => vi.advanceTimersByTimeAsync(250));
    expect(m.backend.names().filter((n) => n === 'search_products_cmd')).toHaveLength(1);
    expect(m.browser().searchResults).toEqual([{ id: 7 }]);
    m.h.unmount();
  });

  it('choosing the chosen brand again goes back to all brands', async () => {
    const m = mountBrowser({});
    await act(async () => m.h.current().lists.apply({ brandList: [{ id: 3, name: 'M' }] }));
    const brand = () => m.h.current().lists.brandList[0];
    await act(async () => m.browser().chooseBrand(brand()));
    expect(m.browser().activeBrand).toBe(brand());
    await act(async () => m.browser().chooseBrand(brand()));
    expect(m.browser().selectedBrandId).toBe('');
    const groupCalls = m.backend.calls.filter((c) => c.cmd === 'get_groups_cmd').map((c) => c.payload.brandId);
    expect(groupCalls).toContain(3);
    expect(groupCalls.at(-1)).toBeNull();
    m.h.unmount();
  });
});
