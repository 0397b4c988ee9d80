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

/** A text argument kept in a Blob: sent as that text without the page ever holding
 *  it as a string (a whole document in Base64). Only for text that JSON writes as
 *  it is, with no escapes: Base64, or any other printable ASCII without `"` and `\`. */
export class BlobText {
  constructor(blob) {
    this.blob = blob;
  }
}

// A BlobText's place in the arguments' JSON; the nonce keeps any real text from matching.
const BLOB_NONCE = Math.random().toString(36).slice(2);
const blobMark = (k) => `\u0001${BLOB_NONCE}:${k}\u0001`;
const BLOB_MARKS = new RegExp(`"\\\\u0001${BLOB_NONCE}:(\\d+)\\\\u0001"`, 'g');

/** The arguments as JSON (`text`), each BlobText in it as its mark, and the Blobs in
 *  order. Channels travel as their id marker; everything else as plain JSON. */
function argsJson(payload) {
  const blobs = [];
  const text = JSON.stringify(payload ?? {}, (key, value) => {
    if (!(value instanceof BlobText)) return value;
    blobs.push(value.blob);
    return blobMark(blobs.length - 1);
  });
  if (text === undefined) JSON.parse(text); // no JSON form: fails as parsing it back would
  return { text, blobs };
}

const messageHead = (cmd) => `{"cmd":${JSON.stringify(cmd)},"payload":`;

/** The message as the window takes it: one JSON text, posted as it is written. */
const messageText = (cmd, payloadText) => `${messageHead(cmd)}${payloadText}}`;

/** The message with each BlobText read back into its place (a BlobText needs no escapes). */
async function messageWithBlobTexts(cmd, { text, blobs }) {
  const texts = await Promise.all(blobs.map((b) => b.text()));
  return messageText(
    cmd,
    text.replace(BLOB_MARKS, (mark, k) => `"${texts[Number(k)]}"`),
  );
}

// From this many characters the body goes as a Blob: a text body holds the page's
// thread while the browser sends it (seconds for a whole PDF), a Blob does not.
const LARGE_BODY = 1 << 20;

// The arguments are written as JSON once: a large argument (a whole PDF) is not parsed
// back and written again, and a BlobText joins the body as its Blob, never read here.
function requestBody(cmd, { text, blobs }) {
  const head = messageHead(cmd);
  if (!blobs.length && text.length < LARGE_BODY) return messageText(cmd, text);
  if (!blobs.length) return new Blob([head, text, '}']);
  const parts = [head];
  let at = 0;
  for (const m of text.matchAll(BLOB_MARKS)) {
    parts.push(text.slice(at, m.index), '"', blobs[Number(m[1])], '"');
    at = m.index + m[0].length;
  }
  parts.push(text.slice(at), '}');
  return new Blob(parts);
}

const INVOKE_PATH = '/__bridge/invoke';

/** One call to the bridge host at `url` with `token`; the answer as invoke() gives it. */
async function invokeOverHttp(cmd, args, { url = INVOKE_PATH, token = bridgeToken() } = {}) {
  let res;
  try {
    res = await fetch(url, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Bridge-Token': token },
      body: requestBody(cmd, args),
    });
  } catch (err) {
    throw String(err?.message ?? err);
  }
  if (!res.ok) throw `bridge answered ${res.status}`;
  return unwrap(await res.json());
}

/** Calls a named command with one object of named arguments. Rejects with the
 *  shell's error text (a plain string). */
export async function invoke(cmd, payload = {}) {
  const args = argsJson(payload);
  const handler = nativeHandler();
  if (handler) {
    // Posted at once unless a Blob must be read first, so calls go out in the order they are made.
    const message = args.blobs.length ? await messageWithBlobTexts(cmd, args) : messageText(cmd, args.text);
    return unwrap(await handler.postMessage(message));
  }
  return invokeOverHttp(cmd, args);
}

/** Where a worker of the page calls the backend itself (the bridge host: its address
 *  and this page's token), or null where only the page can (the window). */
export function workerCalls() {
  if (typeof window === 'undefined' || nativeHandler() || typeof fetch !== 'function') return null;
  return { url: new URL(INVOKE_PATH, window.location.href).href, token: bridgeToken() };
}

/** invoke() from a worker, over what workerCalls() gave the page. */
export const invokeFromWorker = (calls, cmd, payload = {}) => invokeOverHttp(cmd, argsJson(payload), calls);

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
