// The page's Base64 worker: the Base64 of each document it is sent, written into a
// Blob (a document of tens of megabytes: the text never reaches the page's thread).
// The bytes go back when it cannot, so the page writes the text itself.
import { base64Bytes } from '../common/base64.js';

self.postMessage({ ready: true });

self.onmessage = ({ data: { id, bytes } }) => {
  try {
    self.postMessage({ id, blob: new Blob([base64Bytes(bytes)]) });
  } catch {
    self.postMessage({ id, bytes }, [bytes.buffer]);
  }
};
