import { describe, expect, it } from 'vitest';
import { readAppVersion } from '../../../src/bridge/appVersion.js';

describe('readAppVersion', () => {
  it.each([
    ['binding fails to load', () => Promise.reject(new Error('no chunk')), __APP_VERSION__],
    ['binding without getVersion', async () => ({}), __APP_VERSION__],
    ['getVersion rejects', async () => ({ getVersion: () => Promise.reject('denied') }), __APP_VERSION__],
    ['getVersion answers', async () => ({ getVersion: async () => '2.0.1' }), '2.0.1'],
  ])('%s', async (_name, loadApp, expected) => {
    await expect(readAppVersion(loadApp)).resolves.toBe(expected);
  });
});
