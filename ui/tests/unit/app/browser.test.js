import { describe, expect, it } from 'vitest';
import {
  activeBrandOf,
  filterBarVehicleOptions,
  hasSearchCriteria,
  loadGroups,
  searchSelection,
  selectionGroups,
  selectionVehicles,
} from '../../../src/app/browser.js';
import { fail, fakeBackend } from '../testing/fakes.js';

it('filterBarVehicleOptions keeps one option per first word, from the first vehicle', () => {
  const options = filterBarVehicleOptions([
    { id: 5, name: 'Gol 1.6' },
    { id: 6, name: 'GOL G5' },
    { id: 7, name: 'S10/BLAZER' },
    { id: 8, name: '' },
    { id: 9, name: 'Uno' },
  ]);
  expect(options).toEqual([
    { label: 'Gol', value: '5' },
    { label: 'S10', value: '7' },
    { label: 'Uno', value: '9' },
  ]);
});

it('activeBrandOf compares ids as text', () => {
  const list = [
    { id: 1, name: 'A' },
    { id: 22, name: 'B' },
  ];
  expect(activeBrandOf(list, '22')).toBe(list[1]);
  expect(activeBrandOf(list, '')).toBeNull();
  expect(activeBrandOf(list, '3')).toBeNull();
});

const sel = (over) => ({
  activeBrandId: null,
  selectedBrandId: '',
  selectedGroup: '',
  selectedVehicleId: '',
  searchText: '',
  selectedMake: '',
  ...over,
});

describe('searchSelection', () => {
  it.each([
    ['nothing chosen', sel({}), null],
    ['a make alone', sel({ selectedMake: 'FIAT' }), null],
    ['brand id 0', sel({ activeBrandId: 0, selectedBrandId: 0 }), null],
    [
      'one space',
      sel({ searchText: ' ' }),
      { brand_id: null, group: null, vehicle_id: null, make: null, code_query: ' ', limit: 200 },
    ],
    [
      'everything',
      sel({
        activeBrandId: 3,
        selectedBrandId: 3,
        selectedGroup: 'FREIO',
        selectedVehicleId: '12',
        searchText: 'pastilha 2012',
        selectedMake: 'VW',
      }),
      { brand_id: 3, group: 'FREIO', vehicle_id: 12, make: 'VW', code_query: 'pastilha 2012', limit: 200 },
    ],
  ])('%s', async (_n, selection, params) => {
    expect(hasSearchCriteria(selection)).toBe(params !== null);
    if (params === null) return;
    const b = fakeBackend({ search_products_cmd: [{ id: 1 }] });
    expect(await searchSelection({ bridge: b.bridge, selection })).toEqual({ searchResults: [{ id: 1 }] });
    expect(b.calls[0].payload.params).toEqual(params);
  });

  it('a failed search gives only its status text, so the previous results stay', async () => {
    const b = fakeBackend({ search_products_cmd: fail('no such table: products') });
    expect(await searchSelection({ bridge: b.bridge, selection: sel({ searchText: 'x' }) })).toEqual({
      statusText: 'Falha ao buscar: no such table: products',
    });
  });
});

it('the selection asks groups then narrowed vehicles; failures keep the lists', async () => {
  const b = fakeBackend({ get_groups_cmd: fail('x'), get_vehicles_filtered_cmd: fail('y') });
  const selection = {
    bridge: b.bridge,
    activeBrandId: 4,
    activeBrand: { id: 4, name: 'M' },
    selectedGroup: '',
    selectedMake: 'VW',
  };
  expect(await selectionGroups(selection)).toEqual({ statusText: 'Falha ao carregar grupos: x' });
  expect(await selectionVehicles(selection)).toEqual({});
  expect(b.calls).toEqual([
    { cmd: 'get_groups_cmd', payload: { brand_id: 4, brandId: 4, brand_name: 'M', brandName: 'M' } },
    { cmd: 'get_vehicles_filtered_cmd', payload: { brandId: 4, group: null, make: 'VW' } },
  ]);
});

it('loadGroups drops empty names and asks for all brands by default', async () => {
  const b = fakeBackend({ get_groups_cmd: ['FREIO', '', null, 'MOTOR'] });
  expect(await loadGroups({ bridge: b.bridge })).toEqual({ groupList: ['FREIO', 'MOTOR'] });
  expect(b.calls[0].payload).toEqual({ brand_id: null, brandId: null, brand_name: null, brandName: null });
});
