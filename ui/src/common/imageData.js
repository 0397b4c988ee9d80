/** A photograph as a data address, read by the backend; no path, no read. */
export async function loadImageDataUrl(bridge, path) {
  if (!path) return '';
  return bridge.readImageBase64(path);
}
