import { DEFAULT_BACKGROUND, DEFAULT_LOGO, IMAGES_PREFIX, toDisplayUrl, toImagesUrl } from './imagePaths.js';
import { parseStoredHeaderLogos, settingOrDefault } from './storedValues.js';

export const LOGO_KEY = 'ui.logoPath';
export const BG_KEY = 'ui.bgPath';
export const HEADER_LOGOS_KEY = 'ui.headerLogos';

const KEPT_AS_IS = /^(?:https:\/\/|\/|[A-Za-z]:[\\/])/i;
// Branding may come from outside the program; plain http images are not
// used (the policy would refuse them anyway).
const isPlainHttp = (v) => /^http:\/\//i.test(v);

export function normalizeBrandingPath(value, fallback) {
  const text = settingOrDefault(value, fallback);
  if (isPlainHttp(text)) return fallback;
  if (KEPT_AS_IS.test(text)) return text;
  return `/images/${text.replace(IMAGES_PREFIX, '').replace(/\\/g, '/')}`;
}

export function normalizeHeaderLogos(list) {
  if (!Array.isArray(list)) return [];
  const out = [];
  for (const entry of list) {
    const url = toImagesUrl(entry);
    if (!url || isPlainHttp(url) || out.includes(url)) continue;
    out.push(url);
  }
  return out;
}

const isBlankList = (v) => v === undefined || v === null || v === '';

/** The branding object reduced to the three values the page shows. */
export function normalizeBranding(branding) {
  const list = !isBlankList(branding.header_logos) ? branding.header_logos : branding.headerLogos;
  return {
    logo: normalizeBrandingPath(branding.logo, DEFAULT_LOGO),
    background: normalizeBrandingPath(branding.background, DEFAULT_BACKGROUND),
    headerLogos: normalizeHeaderLogos(isBlankList(list) ? [] : list),
  };
}

export function readStoredBranding(storage) {
  const get = (k) => {
    try {
      return storage.getItem(k);
    } catch {
      return null;
    }
  };
  return {
    logoPath: settingOrDefault(get(LOGO_KEY), DEFAULT_LOGO),
    backgroundPath: settingOrDefault(get(BG_KEY), DEFAULT_BACKGROUND),
    headerLogoList: parseStoredHeaderLogos(get(HEADER_LOGOS_KEY)),
  };
}

export function storeItem(storage, key, value) {
  try {
    storage.setItem(key, value);
  } catch {
    /* storage full or off: the state still holds the value */
  }
}

export function versionedImageUrl(path, brandingVersion) {
  const url = toDisplayUrl(path);
  if (!url || !url.startsWith('/images/') || !brandingVersion) return url;
  return `${url}${url.includes('?') ? '&' : '?'}v=${brandingVersion}`;
}

/** A CSS url() value: quoted, with quotes, backslashes and line breaks escaped. */
export function cssUrl(address) {
  const escaped = String(address)
    .replace(/[\\"]/g, '\\$&')
    .replace(/[\n\r\f]/g, (c) => `\\${c.charCodeAt(0).toString(16)} `);
  return `url("${escaped}")`;
}

export function backgroundStyle(address) {
  if (!address) return undefined;
  return {
    backgroundImage: cssUrl(address),
    backgroundSize: 'cover',
    backgroundPosition: 'center',
    backgroundRepeat: 'no-repeat',
  };
}

/** Fetches the embedded branding file, falling back to the backend when the
 *  fetch breaks down; resolves with the header-logo list, never rejects. */
export async function loadBranding({ fetch, now, refreshBrandingConfig, applyBranding }) {
  try {
    const res = await fetch(`/images/branding.json?v=${now()}`);
    if (!res.ok) return [];
    const value = await res.json();
    return value != null ? applyBranding(value) : [];
  } catch {
    try {
      const result = await refreshBrandingConfig();
      return result != null ? applyBranding(result) : [];
    } catch {
      return [];
    }
  }
}
