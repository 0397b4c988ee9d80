import { convertFileSrc as shellConvertFileSrc, loadApp as shellLoadApp } from '../shell/index.js';

export const DEFAULT_LOGO = '/images/logo.png';
export const DEFAULT_BACKGROUND = '/images/bg.png';
export const IMAGES_BASE = '/images';
export const APP_VERSION = '1.5.20';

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

export function toDisplayUrl(path, convertFileSrc = shellConvertFileSrc) {
  if (!path) return '';
  if (path.startsWith('http://') || path.startsWith('https://')) return path;
  if (path.startsWith('/')) return encodeRootedPath(path);
  if (LOCAL_ABSOLUTE.test(path)) return convertFileSrc(path, 'asset');
  const rest = path.replace(IMAGES_PREFIX, '');
  return `${IMAGES_BASE}/${rest.split('/').map(encodeURIComponent).join('/')}`;
}

export function settingOrDefault(value, fallback = '') {
  const text = value == null ? '' : String(value).trim();
  if (!text || /^(null|undefined)$/i.test(text)) return fallback;
  return text;
}

export function parseStoredHeaderLogos(text) {
  if (!text) return [];
  try {
    const value = JSON.parse(text);
    if (!Array.isArray(value)) return [];
    return value.filter((v) => typeof v === 'string' && v.trim() !== '').map((v) => v.trim());
  } catch {
    return [];
  }
}

export function toImagesUrl(path) {
  if (!path) return '';
  if (/^https?:\/\//.test(path)) return path;
  if (path.startsWith('/')) return encodeRootedPath(path);
  return `${IMAGES_BASE}/${path.replace(IMAGES_PREFIX, '').replace(/\\/g, '/')}`;
}

function versionPieces(v) {
  return String(v ?? '0.0.0')
    .split('.')
    .map((p) => {
      const m = /^\d+/.exec(p);
      return m ? parseInt(m[0], 10) : 0;
    });
}

export function compareVersions(a = '0.0.0', b = '0.0.0') {
  const pa = versionPieces(a);
  const pb = versionPieces(b);
  for (let i = 0; i < Math.max(pa.length, pb.length); i++) {
    const x = pa[i] ?? 0;
    const y = pb[i] ?? 0;
    if (x > y) return 1;
    if (x < y) return -1;
  }
  return 0;
}

export async function readAppVersion(loadApp = shellLoadApp) {
  try {
    const app = await loadApp();
    if (typeof app?.getVersion !== 'function') return APP_VERSION;
    return await app.getVersion();
  } catch {
    return APP_VERSION;
  }
}
