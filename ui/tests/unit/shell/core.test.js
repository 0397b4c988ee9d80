import { afterEach, describe, expect, it, vi } from 'vitest';

// core.js keeps module state (handlers, the event stream); each test loads a fresh copy.
async function freshCore() {
  vi.resetModules();
  return import('../../../src/shell/core.js');
}

afterEach(() => {
  delete window.webkit;
  sessionStorage.clear();
  window.location.hash = '';
  vi.unstubAllGlobals();
});

describe('shell core', () => {
  it('in the window: posts the text of {cmd, payload} and unwraps the reply', async () => {
    const postMessage = vi.fn(async (text) =>
      JSON.parse(text).cmd === 'bad' ? { ok: false, error: 'Command bad not found' } : { ok: true, value: 5 },
    );
    window.webkit = { messageHandlers: { ipc: { postMessage } } };
    const core = await freshCore();
    await expect(core.invoke('init_app', { a: 1 })).resolves.toBe(5);
    await expect(core.invoke('bad')).rejects.toBe('Command bad not found');
    expect(postMessage).toHaveBeenCalledWith('{"cmd":"init_app","payload":{"a":1}}');
  });

  it('in the bridge host: posts to its own origin with the token from the fragment, kept for reloads', async () => {
    const token = 'ab'.repeat(16);
    window.location.hash = `#bridge=${token}`;
    const fetchMock = vi.fn(async () => ({ ok: true, json: async () => ({ ok: true, value: [1] }) }));
    vi.stubGlobal('fetch', fetchMock);
    const core = await freshCore();
    await expect(core.invoke('get_brands_cmd')).resolves.toEqual([1]);
    const [url, init] = fetchMock.mock.calls[0];
    expect(url).toBe('/__bridge/invoke');
    expect(init.headers['X-Bridge-Token']).toBe(token);
    expect(JSON.parse(init.body)).toEqual({ cmd: 'get_brands_cmd', payload: {} });
    window.location.hash = '';
    await core.invoke('x');
    expect(fetchMock.mock.calls[1][1].headers['X-Bridge-Token']).toBe(token);
  });

  it('in the bridge host: the body is the JSON of the call, the payload written once', async () => {
    const fetchMock = vi.fn(async () => ({ ok: true, json: async () => ({ ok: true, value: null }) }));
    vi.stubGlobal('fetch', fetchMock);
    const core = await freshCore();
    const payload = {
      b: [1, 'x', null, { c: undefined, d: -0, e: 1e21 }],
      2: 'dois',
      channel: { toJSON: () => '__CHANNEL__:7' },
      skip: undefined,
      text: 'ação "aspas" \\ \u2028',
    };
    await core.invoke('save_pdf_base64', payload);
    const body = fetchMock.mock.calls[0][1].body;
    expect(body).toBe(JSON.stringify({ cmd: 'save_pdf_base64', payload: JSON.parse(JSON.stringify(payload)) }));
  });

  it('in the bridge host: a large payload goes as a Blob of the same JSON', async () => {
    const fetchMock = vi.fn(async () => ({ ok: true, json: async () => ({ ok: true, value: null }) }));
    vi.stubGlobal('fetch', fetchMock);
    const core = await freshCore();
    const payload = { path: '/t/catalogo.pdf', dataBase64: 'QUJD'.repeat(300000) };
    await core.invoke('save_pdf_base64', payload);
    const body = fetchMock.mock.calls[0][1].body;
    expect(body).toBeInstanceOf(Blob);
    const text = await new Promise((resolve) => {
      const reader = new FileReader();
      reader.onload = () => resolve(reader.result);
      reader.readAsText(body);
    });
    expect(text).toBe(JSON.stringify({ cmd: 'save_pdf_base64', payload }));
  });

  const blobText = (blob) =>
    new Promise((resolve) => {
      const reader = new FileReader();
      reader.onload = () => resolve(reader.result);
      reader.readAsText(blob);
    });

  it('a text kept in a Blob joins the body as that text, and reaches the window as text', async () => {
    const fetchMock = vi.fn(async () => ({ ok: true, json: async () => ({ ok: true, value: null }) }));
    vi.stubGlobal('fetch', fetchMock);
    let core = await freshCore();
    const payload = (c) => ({ path: '/t/a.pdf', dataBase64: new c.BlobText(new Blob(['QUJD'])), also: ['x'] });
    const expected = { path: '/t/a.pdf', dataBase64: 'QUJD', also: ['x'] };
    await core.invoke('save_pdf_base64', payload(core));
    const body = fetchMock.mock.calls[0][1].body;
    expect(body).toBeInstanceOf(Blob);
    expect(await blobText(body)).toBe(JSON.stringify({ cmd: 'save_pdf_base64', payload: expected }));

    const postMessage = vi.fn(async () => ({ ok: true, value: null }));
    window.webkit = { messageHandlers: { ipc: { postMessage } } };
    core = await freshCore();
    // jsdom's Blob cannot give its text; the web views' can.
    Blob.prototype.text = function text() {
      return blobText(this);
    };
    try {
      await core.invoke('save_pdf_base64', payload(core));
    } finally {
      delete Blob.prototype.text;
    }
    expect(postMessage).toHaveBeenCalledWith(JSON.stringify({ cmd: 'save_pdf_base64', payload: expected }));
  });

  it('workers call the bridge host with the page token; in the window they cannot', async () => {
    const token = 'cd'.repeat(16);
    window.location.hash = `#bridge=${token}`;
    const fetchMock = vi.fn(async () => ({ ok: true, json: async () => ({ ok: true, value: 'data:x' }) }));
    vi.stubGlobal('fetch', fetchMock);
    let core = await freshCore();
    const calls = core.workerCalls();
    expect(calls).toEqual({ url: new URL('/__bridge/invoke', window.location.href).href, token });
    // As a worker would, with only what the page gave it.
    await expect(core.invokeFromWorker(calls, 'read_image_base64', { pathOrRel: '/a.jpg' })).resolves.toBe('data:x');
    const [url, init] = fetchMock.mock.calls[0];
    expect(url).toBe(calls.url);
    expect(init.headers['X-Bridge-Token']).toBe(token);
    expect(JSON.parse(init.body)).toEqual({ cmd: 'read_image_base64', payload: { pathOrRel: '/a.jpg' } });

    window.webkit = { messageHandlers: { ipc: { postMessage: vi.fn() } } };
    core = await freshCore();
    expect(core.workerCalls()).toBeNull();
  });

  it('a refused bridge request rejects with a text', async () => {
    vi.stubGlobal(
      'fetch',
      vi.fn(async () => ({ ok: false, status: 403 })),
    );
    const core = await freshCore();
    await expect(core.invoke('init_app')).rejects.toBe('bridge answered 403');
  });

  it('listen registers with the shell before later calls, events reach the callback, unlisten removes it', async () => {
    const postMessage = vi.fn(async (text) => ({
      ok: true,
      value: JSON.parse(text).cmd === 'plugin:event|listen' ? 77 : null,
    }));
    const posted = (k) => JSON.parse(postMessage.mock.calls[k][0]);
    window.webkit = { messageHandlers: { ipc: { postMessage } } };
    const core = await freshCore();
    const seen = [];
    const registration = core.listen('images_downloaded', (e) => seen.push(e.payload));
    await core.invoke('init_app');
    const stop = await registration;
    expect(postMessage.mock.calls.map((c) => JSON.parse(c[0]).cmd)).toEqual(['plugin:event|listen', 'init_app']);
    const listenCall = posted(0);
    expect(listenCall).toEqual({
      cmd: 'plugin:event|listen',
      payload: { event: 'images_downloaded', handler: expect.any(Number) },
    });
    window.__shellEvent('images_downloaded', { downloaded: 1, errors: 0 });
    window.__shellEvent('other', {});
    await stop();
    window.__shellEvent('images_downloaded', { downloaded: 2, errors: 0 });
    expect(seen).toEqual([{ downloaded: 1, errors: 0 }]);
    expect(posted(2)).toEqual({
      cmd: 'plugin:event|unlisten',
      payload: { event: 'images_downloaded', eventId: 77 },
    });
  });

  it('channels travel as their marker and receive their messages', async () => {
    const core = await freshCore();
    const got = [];
    const ch = new core.Channel((m) => got.push(m));
    expect(JSON.parse(JSON.stringify({ onEvent: ch }))).toEqual({ onEvent: `__CHANNEL__:${ch.id}` });
    window.__shellChannel(ch.id, { event: 'Progress' });
    ch.close();
    window.__shellChannel(ch.id, { event: 'Finished' });
    expect(got).toEqual([{ event: 'Progress' }]);
  });
});

describe('link opener', () => {
  it.each([
    ['a _blank web link', { href: 'https://x.example/a', target: '_blank' }, {}, 'https://x.example/a'],
    ['a mailto link with ctrl', { href: 'mailto:a@b.c' }, { ctrlKey: true }, 'mailto:a@b.c'],
    ['a plain mailto link', { href: 'mailto:a@b.c' }, {}, null],
    ['a _blank javascript link', { href: 'javascript:void(0)', target: '_blank' }, {}, null],
    ['alt held', { href: 'https://x.example/', target: '_blank' }, { altKey: true }, null],
  ])('%s', async (_n, attrs, mods, opened) => {
    const { installLinkOpener } = await import('../../../src/shell/links.js');
    const call = vi.fn(async () => {});
    const remove = installLinkOpener(document, call);
    const a = document.createElement('a');
    Object.assign(a, attrs);
    a.appendChild(document.createElement('span'));
    document.body.appendChild(a);
    const ev = new MouseEvent('click', { bubbles: true, cancelable: true, button: 0, ...mods });
    // keep jsdom from navigating
    document.addEventListener('click', (e) => e.preventDefault(), { once: true });
    a.firstChild.dispatchEvent(ev);
    remove();
    a.remove();
    if (opened) expect(call).toHaveBeenCalledWith('plugin:opener|open_url', { url: opened });
    else expect(call).not.toHaveBeenCalled();
  });
});
