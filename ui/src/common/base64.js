// Standard Base64 (with padding) of bytes, for documents of tens of megabytes, and
// back: the engine's own codec where it has one, else btoa / atob.

// Whole groups of three bytes, so each block's text ends without padding and the
// texts join into the text of the whole; small enough to pass as arguments.
const BLOCK_BYTES = 3 * 8192;

export function bytesToBase64(bytes) {
  if (typeof bytes.toBase64 === 'function') return bytes.toBase64();
  const pieces = [];
  for (let i = 0; i < bytes.length; i += BLOCK_BYTES) {
    pieces.push(btoa(String.fromCharCode.apply(null, bytes.subarray(i, i + BLOCK_BYTES))));
  }
  return pieces.join('');
}

export function base64ToBytes(text) {
  if (typeof Uint8Array.fromBase64 === 'function') return Uint8Array.fromBase64(text);
  const bin = atob(text);
  const bytes = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
  return bytes;
}

const ALPHABET = Uint8Array.from('ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/', (c) =>
  c.charCodeAt(0),
);
const PAD = 61; // "="

/** The Base64 text of bytesToBase64, as its ASCII bytes: for a Blob of a whole
 *  document, which the engine makes from bytes far faster than from a text. */
export function base64Bytes(bytes) {
  const n = bytes.length;
  const whole = n - (n % 3);
  const out = new Uint8Array(Math.ceil(n / 3) * 4);
  let j = 0;
  for (let i = 0; i < whole; i += 3) {
    const v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out[j++] = ALPHABET[v >> 18];
    out[j++] = ALPHABET[(v >> 12) & 63];
    out[j++] = ALPHABET[(v >> 6) & 63];
    out[j++] = ALPHABET[v & 63];
  }
  if (whole < n) {
    const two = whole + 1 < n;
    const v = (bytes[whole] << 16) | (two ? bytes[whole + 1] << 8 : 0);
    out[j] = ALPHABET[v >> 18];
    out[j + 1] = ALPHABET[(v >> 12) & 63];
    out[j + 2] = two ? ALPHABET[(v >> 6) & 63] : PAD;
    out[j + 3] = PAD;
  }
  return out;
}
