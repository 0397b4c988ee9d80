import { describe, expect, it } from 'vitest';
import { readAppVersion } from '../../../src/bridge/appVersion.js';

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
