// The page's one seam to the desktop shell. In the window the shell offers a
// script-message handler with reply; in the developer bridge host (plain
// browser) the same calls travel over HTTP to the page's own origin.

const eventHandlers = new Map(); // event name -> Map(local id -> callback)
const channels = new Map(); // channel id -> callback
let nextLocalId = 1;

function dispatchEvent(name, payload) {
  const handlers = eventHandlers.get(name);
  if (!handlers) return;
  for (const [id, cb] of [...handlers]) {
    try {
      cb({ event: name, id, payload });
    } catch (err) {
      // one listener's fault must not starve the others
      setTimeout(() => {
        throw err;
      });
    }
  }
}

function dispatchChannel(id, message) {
  const cb = channels.get(Number(id));
  if (cb) cb(message);
}

if (typeof window !== 'undefined') {
  // Defined before any call is made: the shell delivers events and channel
  // messages by calling these with the values as arguments.
  window.__shellEvent = dispatchEvent;
  window.__shellChannel = dispatchChannel;
}

function nativeHandler() {
  return typeof window !== 'undefined' ? (window.webkit?.messageHandlers?.ipc ?? null) : null;
}

const TOKEN_KEY = '__bridgeToken';

function bridgeToken() {
  const m = /(?:^#|[#&])bridge=([0-9a-fA-F]{32})(?:&|$)/.exec(window.location.hash || '');
  if (m) {
    try {
      sessionStorage.setItem(TOKEN_KEY, m[1]);
    } catch {
      /* storage may be off; the hash still works for this load */
    }
    return m[1];
  }
  try {
    return sessionStorage.getItem(TOKEN_KEY) || '';
  } catch {
    return '';
  }
}

function unwrap(reply) {
  if (typeof reply === 'string') {
    try {
      reply = JSON.parse(reply);
    } catch {
      /* reported as malformed below */
    }
  }
  if (reply && typeof reply === 'object' && 'ok' in reply) {
    if (reply.ok) return reply.value ?? null;
    throw reply.error;
  }
  throw 'malformed reply from the shell';
}

// From this many characters the body goes as a Blob: a text body holds the page's
// thread while the browser sends it (seconds for a whole PDF), a Blob does not.
const LARGE_BODY = 1 << 20;

// `payloadJson` is the payload already written as JSON: a large argument (a whole
// PDF) is written once, not parsed back and written again.
function requestBody(cmd, payloadJson) {
  const parts = [`{"cmd":${JSON.stringify(cmd)},"payload":`, payloadJson, '}'];
  return payloadJson.length < LARGE_BODY ? parts.join('') : new Blob(parts);
}

async function invokeOverHttp(cmd, payloadJson) {
  let res;
  try {
    res = await fetch('/__bridge/invoke', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Bridge-Token': bridgeToken() },
      body: requestBody(cmd, payloadJson),
    });
  } catch (err) {
    throw String(err?.message ?? err);
  }
  if (!res.ok) throw `bridge answered ${res.status}`;
  return unwrap(await res.json());
}

// Channels travel as their id marker; everything else as plain JSON.
function argsJson(payload) {
  const text = JSON.stringify(payload ?? {});
  if (text === undefined) JSON.parse(text); // no JSON form: fails as parsing it back would
  return text;
}

/** Calls a named command with one object of named arguments. Rejects with the
 *  shell's error text (a plain string). */
export async function invoke(cmd, payload = {}) {
  const text = argsJson(payload);
  const handler = nativeHandler();
  if (handler) return unwrap(await handler.postMessage({ cmd, payload: JSON.parse(text) }));
  return invokeOverHttp(cmd, text);
}

let eventSource = null;
let eventSourceReady = null;

function ensureEventStream() {
  if (nativeHandler() || typeof EventSource === 'undefined') return Promise.resolve();
  if (eventSourceReady) return eventSourceReady;
  eventSourceReady = new Promise((resolve) => {
    eventSource = new EventSource(`/__bridge/events?token=${encodeURIComponent(bridgeToken())}`);
    eventSource.onmessage = (msg) => {
      let data;
      try {
        data = JSON.parse(msg.data);
      } catch {
        return;
      }
      if (data && typeof data.event === 'string') dispatchEvent(data.event, data.payload);
      else if (data && data.channel != null) dispatchChannel(data.channel, data.message);
    };
    eventSource.onopen = () => resolve();
    // A stream that cannot open must not hold the listener forever.
    eventSource.onerror = () => resolve();
  });
  return eventSourceReady;
}

/** Listens to an application event; resolves with a function that removes
 *  the listener again. */
export async function listen(event, callback) {
  const localId = nextLocalId++;
  if (!eventHandlers.has(event)) eventHandlers.set(event, new Map());
  eventHandlers.get(event).set(localId, callback);
  try {
    // In the window the registration is posted at once, so it goes out
    // before any call the page starts after it.
    if (!nativeHandler()) await ensureEventStream();
    const eventId = await invoke('plugin:event|listen', { event, handler: localId });
    return () => unlisten(event, eventId, localId);
  } catch (err) {
    eventHandlers.get(event)?.delete(localId);
    throw err;
  }
}

export async function unlisten(event, eventId, localId) {
  if (localId != null) eventHandlers.get(event)?.delete(localId);
  await invoke('plugin:event|unlisten', { event, eventId });
}

/** A one-way message channel from the shell to the page (download progress). */
export class Channel {
  constructor(onmessage) {
    this.id = nextLocalId++;
    this.onmessage = onmessage ?? (() => {});
    channels.set(this.id, (m) => this.onmessage(m));
  }

  close() {
    channels.delete(this.id);
  }

  toJSON() {
    return `__CHANNEL__:${this.id}`;
  }
}

/** The shell's address for a local file under its asset protocol. The shell
 *  serves no such protocol, so these addresses never load; callers fall back. */
export function convertFileSrc(filePath, protocol = 'asset') {
  return `${protocol}://localhost/${encodeURIComponent(filePath)}`;
}
