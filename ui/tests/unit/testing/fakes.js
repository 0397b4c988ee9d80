import { vi } from 'vitest';
import { withCatalogQueries } from '../../../src/app/catalogQueries.js';
import { createBackendBridge } from '../../../src/bridge/backendBridge.js';

/** A backend whose commands answer from a table: a value, a function of the
 *  payload, or a `fail(text)` marker. Every call is recorded in order. `bridge`
 *  has the shape of the page's dependency: the wrappers and the composite calls. */
export function fakeBackend(answers = {}) {
  const calls = [];
  const invoke = vi.fn(async (cmd, payload) => {
    calls.push({ cmd, payload });
    let a = answers[cmd];
    if (typeof a === 'function') a = await a(payload);
    if (a && a.__fail) throw a.__fail;
    return a ?? null;
  });
  return {
    calls,
    invoke,
    bridge: withCatalogQueries(createBackendBridge(invoke)),
    names: () => calls.map((c) => c.cmd),
  };
}

export const fail = (text) => ({ __fail: text });

export function memoryStorage(initial = {}) {
  const data = new Map(Object.entries(initial));
  return {
    getItem: (k) => (data.has(k) ? data.get(k) : null),
    setItem: (k, v) => data.set(k, String(v)),
    removeItem: (k) => data.delete(k),
    dump: () => Object.fromEntries(data),
  };
}
