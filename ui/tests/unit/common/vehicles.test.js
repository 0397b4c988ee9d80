import { describe, expect, it } from 'vitest';
import { firstVehicleToken } from '../../../src/common/vehicles.js';

describe('firstVehicleToken', () => {
  it.each([
    ['GOL 1.0 2010/2014', 'GOL'],
    ['S10/BLAZER', 'S10'],
    ['  palio\tweekend', 'palio'],
    ['/ / ', '/ / '],
    ['', ''],
    [null, ''],
  ])('%j -> %j', (name, token) => {
    expect(firstVehicleToken(name)).toBe(token);
  });
});
