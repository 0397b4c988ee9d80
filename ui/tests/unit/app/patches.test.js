import { expect, it } from 'vitest';
import { applyPatch } from '../../../src/app/patches.js';

it('applyPatch sets each named value and refuses a name without a setter', () => {
  const seen = {};
  const setters = { a: (v) => (seen.a = v), b: (v) => (seen.b = v) };
  applyPatch(setters, { a: 1 });
  applyPatch(setters, null);
  expect(seen).toEqual({ a: 1 });
  expect(() => applyPatch(setters, { c: 2 })).toThrow('no setter for c');
});
