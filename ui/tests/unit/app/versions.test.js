import { describe, expect, it } from 'vitest';
import { compareVersions } from '../../../src/app/versions.js';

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
