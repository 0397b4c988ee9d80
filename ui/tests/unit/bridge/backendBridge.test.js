import { describe, expect, it } from 'vitest';
import { createBackendBridge } from '../../../src/bridge/backendBridge.js';
import { fail, fakeBackend } from '../testing/fakes.js';

// The wrappers alone, over the recording backend.
function recorder(answers) {
  const { calls, invoke } = fakeBackend(answers);
  return { calls, bridge: createBackendBridge(invoke) };
}

describe('backendBridge wrappers', () => {
  it('sends each command with its argument keys', async () => {
    const { calls, bridge } = recorder();
    await bridge.initApp();
    await bridge.getVehiclesFiltered(3, 'G', null);
    await bridge.getProductDetails(9);
    await bridge.readImageBase64('a/b.png');
    await bridge.indexImagesFromManifest('https://m');
    await bridge.cleanupImagesFromManifest('https://m');
    await bridge.exportPrintExcel({ lines: [] }, '/tmp/x.xlsx');
    await bridge.savePdfBase64('/tmp/x.pdf', 'QUJD');
    expect(calls).toEqual([
      { cmd: 'init_app', payload: {} },
      { cmd: 'get_vehicles_filtered_cmd', payload: { brandId: 3, group: 'G', make: null } },
      { cmd: 'get_product_details_cmd', payload: { productId: 9 } },
      { cmd: 'read_image_base64', payload: { pathOrRel: 'a/b.png' } },
      { cmd: 'index_images_from_manifest', payload: { manifestUrl: 'https://m' } },
      { cmd: 'cleanup_images_from_manifest', payload: { manifestUrl: 'https://m' } },
      { cmd: 'export_print_excel_cmd', payload: { params: { lines: [] }, path: '/tmp/x.xlsx' } },
      { cmd: 'save_pdf_base64', payload: { path: '/tmp/x.pdf', dataBase64: 'QUJD' } },
    ]);
  });

  it.each([
    [undefined, false],
    [{}, false],
    [{ skipImages: 'yes' }, false],
    [{ skipImages: true }, true],
  ])('syncFromManifest options %j send skipImages %j', async (options, expected) => {
    const { calls, bridge } = recorder();
    await bridge.syncFromManifest('https://m', options);
    expect(calls[0]).toEqual({
      cmd: 'sync_from_manifest',
      payload: { manifestUrl: 'https://m', skipImages: expected },
    });
  });

  it.each([
    ['', 'Marca', { brand_id: null, brandId: null, brand_name: 'Marca', brandName: 'Marca' }],
    ['4', null, { brand_id: 4, brandId: 4, brand_name: null, brandName: null }],
    ['x', '', { brand_id: null, brandId: null, brand_name: '', brandName: '' }],
  ])('getGroups(%j, %j) makes the id a number and passes the name unchanged', async (id, name, expected) => {
    const { calls, bridge } = recorder();
    await bridge.getGroups(id, name);
    expect(calls[0]).toEqual({ cmd: 'get_groups_cmd', payload: expected });
  });

  it('wrappers pass a rejection through unchanged', async () => {
    const { bridge } = recorder({ get_product_details_cmd: fail('Produto 5 nao encontrado') });
    await expect(bridge.getProductDetails(5)).rejects.toBe('Produto 5 nao encontrado');
  });
});
