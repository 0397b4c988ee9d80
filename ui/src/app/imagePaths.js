import { convertFileSrc } from '../shell/index.js';

export const DEFAULT_LOGO = '/images/logo.png';
export const DEFAULT_BACKGROUND = '/images/bg.png';
export const IMAGES_BASE = '/images';

const ABSOLUTE_OR_ADDRESS = /^(?:https?:\/\/|\/|\\\\|[A-Za-z]:[\\/])/i;
const LOCAL_ABSOLUTE = /^(?:[A-Za-z]:[\\/]|\\\\)/;
export const IMAGES_PREFIX = /^\.?\/?images\/?/i;

export function joinImagesDir(imagesDir, path) {
  if (!path) return imagesDir;
  if (ABSOLUTE_OR_ADDRESS.test(path)) return path.replace(/\\/g, '/');
  const dir = imagesDir ?? '';
  const sep = dir.endsWith('/') || dir.endsWith('\\') ? '' : '/';
  return `${dir}${sep}${path}`.replace(/\\/g, '/');
}

function decodeOrKeep(piece) {
  try {
    return decodeURIComponent(piece);
  } catch {
    return piece;
  }
}

// A path that starts with "/" may already be an address (a stored header logo
// is kept encoded), so its pieces are encoded exactly once.
function encodeRootedPath(path) {
  const pieces = path.split('/');
  return pieces.map((p, i) => (i === 0 ? p : encodeURIComponent(decodeOrKeep(p)))).join('/');
}

// The shown form is what the page loads: a local absolute path becomes the
// shell's asset address (which never loads, so the caller's fall-back applies)
// and each piece of an embedded image's path is encoded. The header-logo form is
// what the branding keeps: backslashes become "/" and nothing is encoded.
function imageAddress(path, { shown }) {
  if (!path) return '';
  if (path.startsWith('http://') || path.startsWith('https://')) return path;
  if (path.startsWith('/')) return encodeRootedPath(path);
  if (shown && LOCAL_ABSOLUTE.test(path)) return convertFileSrc(path, 'asset');
  const rest = path.replace(IMAGES_PREFIX, '');
  const tail = shown ? rest.split('/').map(encodeURIComponent).join('/') : rest.replace(/\\/g, '/');
  return `${IMAGES_BASE}/${tail}`;
}

export const toDisplayUrl = (path) => imageAddress(path, { shown: true });

export const toImagesUrl = (path) => imageAddress(path, { shown: false });
