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
