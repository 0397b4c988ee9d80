import { useCallback, useEffect, useState } from 'react';
import {
  BG_KEY,
  HEADER_LOGOS_KEY,
  LOGO_KEY,
  normalizeBranding,
  readStoredBranding,
  storeItem,
  versionedImageUrl,
} from './branding.js';
import { DEFAULT_BACKGROUND, DEFAULT_LOGO, toDisplayUrl } from './imagePaths.js';

/** The branding in use: read from local storage at mount, copied back there
 *  on every change, and replaced by the default when its logo or background
 *  does not load. */
export function useBranding({ storage, now, createImage }) {
  const [stored] = useState(() => readStoredBranding(storage));
  const [logoPath, setLogoPath] = useState(stored.logoPath);
  const [backgroundPath, setBackgroundPath] = useState(stored.backgroundPath);
  const [headerLogoList, setHeaderLogoList] = useState(stored.headerLogoList);
  const [brandingVersion, setBrandingVersion] = useState(0);

  useEffect(() => {
    if (logoPath) storeItem(storage, LOGO_KEY, logoPath);
  }, [logoPath, storage]);
  useEffect(() => {
    if (backgroundPath) storeItem(storage, BG_KEY, backgroundPath);
  }, [backgroundPath, storage]);
  useEffect(() => {
    storeItem(storage, HEADER_LOGOS_KEY, JSON.stringify(headerLogoList ?? []));
  }, [headerLogoList, storage]);

  const probe = { storage, createImage };
  useFallbackProbe({ ...probe, path: logoPath, fallback: DEFAULT_LOGO, storageKey: LOGO_KEY, setPath: setLogoPath });
  useFallbackProbe({
    ...probe,
    path: backgroundPath,
    fallback: DEFAULT_BACKGROUND,
    storageKey: BG_KEY,
    setPath: setBackgroundPath,
  });

  /** Takes a branding object (the embedded file or the backend's answer);
   *  gives the header logos it holds. */
  const applyBranding = useCallback(
    (branding) => {
      const b = normalizeBranding(branding);
      setLogoPath(b.logo);
      setBackgroundPath(b.background);
      setHeaderLogoList(b.headerLogos);
      storeItem(storage, LOGO_KEY, b.logo);
      storeItem(storage, BG_KEY, b.background);
      storeItem(storage, HEADER_LOGOS_KEY, JSON.stringify(b.headerLogos));
      setBrandingVersion(now());
      return b.headerLogos;
    },
    [now, storage],
  );

  const imageUrl = useCallback((path) => versionedImageUrl(path, brandingVersion), [brandingVersion]);

  const dropHeaderLogo = useCallback((entry) => setHeaderLogoList((list) => list.filter((e) => e !== entry)), []);

  return { logoPath, backgroundPath, headerLogoList, imageUrl, applyBranding, dropHeaderLogo };
}

/** Loads the image off-screen; when it does not load, the default takes its
 *  place (in storage too), unless the path was replaced first or already is
 *  the default. */
function useFallbackProbe({ path, fallback, storageKey, setPath, storage, createImage }) {
  useEffect(() => {
    let armed = true;
    const img = createImage();
    img.onerror = () => {
      if (!armed || path === fallback) return;
      setPath(fallback);
      storeItem(storage, storageKey, fallback);
    };
    img.src = toDisplayUrl(path || fallback);
    return () => {
      armed = false;
      img.onerror = null;
    };
  }, [path, fallback, storageKey, setPath, storage, createImage]);
}
