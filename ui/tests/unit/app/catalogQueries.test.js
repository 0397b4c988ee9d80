import { describe, expect, it } from 'vitest';
import { toNumberOrNull } from '../../../src/common/numbers.js';
import { fail, fakeBackend } from '../testing/fakes.js';

describe('toNumberOrNull', () => {
  it.each([
    [null, null],
    [undefined, null],
    ['', null],
    ['12', 12],
    ['abc', null],
    [0, 0],
    [7, 7],
  ])('%j -> %j', (input, expected) => {
    expect(toNumberOrNull(input)).toBe(expected);
  });
});

describe('composite calls', () => {
  it.each([
    ['', '', { brand_id: null, brandId: null, brand_name: null, brandName: null }],
    [3, 'Marca', { brand_id: 3, brandId: 3, brand_name: 'Marca', brandName: 'Marca' }],
    ['4', 'X', { brand_id: 4, brandId: 4, brand_name: 'X', brandName: 'X' }],
  ])('loadGroupsFor(%j, %j)', async (id, name, expected) => {
    const { calls, bridge } = fakeBackend();
    await bridge.loadGroupsFor(id, name);
    expect(calls[0]).toEqual({ cmd: 'get_groups_cmd', payload: expected });
  });

  it('loadFilteredVehicles turns empty values into null', async () => {
    const { calls, bridge } = fakeBackend();
    await bridge.loadFilteredVehicles('', '', '');
    await bridge.loadFilteredVehicles('5', 'FREIO', 'FIAT');
    expect(calls.map((c) => c.payload)).toEqual([
      { brandId: null, group: null, make: null },
      { brandId: 5, group: 'FREIO', make: 'FIAT' },
    ]);
  });

  it.each([
    [{}, { brand_id: null, group: null, vehicle_id: null, make: null, code_query: null, limit: 200 }],
    [
      {
        selectedBrandId: '7',
        selectedVehicleId: 'abc',
        selectedGroup: 'G',
        selectedMake: 'M',
        searchText: ' ',
        limit: 5,
      },
      { brand_id: 7, group: 'G', vehicle_id: null, make: 'M', code_query: ' ', limit: 5 },
    ],
  ])('searchCatalog(%j)', async (input, params) => {
    const { calls, bridge } = fakeBackend();
    await bridge.searchCatalog(input);
    expect(calls[0].cmd).toBe('search_products_cmd');
    expect(calls[0].payload.params).toEqual(params);
    expect(Object.keys(calls[0].payload.params)).toEqual([
      'brand_id',
      'group',
      'vehicle_id',
      'make',
      'code_query',
      'limit',
    ]);
  });

  it('loadCatalogLists runs the three lists together and maps null to empty', async () => {
    const { bridge } = fakeBackend({
      get_brands_cmd: [{ id: 1, name: 'A' }],
      get_vehicles_cmd: null,
      get_makes_cmd: ['FIAT'],
    });
    await expect(bridge.loadCatalogLists()).resolves.toEqual({
      brands: [{ id: 1, name: 'A' }],
      vehicles: [],
      makes: ['FIAT'],
    });
  });

  it('loadCatalogLists rejects as a whole when one list fails', async () => {
    const { bridge } = fakeBackend({ get_makes_cmd: fail('db locked') });
    await expect(bridge.loadCatalogLists()).rejects.toBe('db locked');
  });
});
