import { useEffect, useRef, useState } from 'react';
import { loadBranding } from './branding.js';
import { errorText } from '../common/errors.js';
import { applyPatch } from './patches.js';
import { runStartup } from './startup.js';

/** The start-up sequence, once in the page's life (strict mode's second
 *  mount included): the page is ready when it ends. */
export function useStartup({
  deps,
  manifestAddress,
  reload,
  applyBranding,
  setInstalledVersion,
  setStatusText,
  setImageStatusText,
}) {
  const [ready, setReady] = useState(false);
  const [imagesDir, setImagesDir] = useState('');
  const [syncing, setSyncing] = useState(false);
  const started = useRef(false);

  useEffect(() => {
    if (started.current) return;
    started.current = true;
    const { bridge } = deps;
    const setters = {
      ready: setReady,
      imagesDir: setImagesDir,
      installedVersion: setInstalledVersion,
      statusText: setStatusText,
      imageStatusText: setImageStatusText,
      syncing: setSyncing,
    };
    runStartup({
      bridge,
      reload,
      readAppVersion: deps.readAppVersion,
      loadBranding: () =>
        loadBranding({
          fetch: deps.fetch,
          now: deps.now,
          refreshBrandingConfig: bridge.refreshBrandingConfig,
          applyBranding,
        }),
      manifestAddress,
      storage: deps.storage,
      report: (patch) => applyPatch(setters, patch),
    }).catch((err) => {
      setStatusText(errorText(err));
      setReady(true);
    });
  }, [deps, manifestAddress, reload, applyBranding, setInstalledVersion, setStatusText, setImageStatusText]);

  return { ready, imagesDir, syncing };
}
