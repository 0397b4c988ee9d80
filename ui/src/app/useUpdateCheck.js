import { useCallback, useEffect, useRef, useState } from 'react';
import { applyPatch } from './patches.js';
import { fetchLatestRelease, findUpdate, handleUpdate, openExternal } from './updates.js';

/** The installed version and the update banner: one check at mount, and the
 *  banner's two buttons. */
export function useUpdateCheck({ deps, setUpdateStatusText }) {
  const [installedVersion, setInstalledVersion] = useState('0.0.0');
  const [updateInfo, setUpdateInfo] = useState(null);
  const [updateDismissed, setUpdateDismissed] = useState(false);
  const [canInstallUpdate, setCanInstallUpdate] = useState(false);
  // The updater's update object; it installs itself, so it is never drawn.
  const pendingUpdate = useRef(null);

  useEffect(() => {
    let alive = true;
    const { settings: cfg } = deps;
    const userAgent = deps.userAgent();
    const check = async () => {
      const version = (await deps.readAppVersion()) || '0.0.0';
      if (!alive) return;
      setInstalledVersion(version);
      const found = await findUpdate({
        version,
        loadUpdater: deps.shell.loadUpdater,
        fetchLatest: () =>
          fetchLatestRelease({ fetch: deps.fetch, url: cfg.RELEASE_API_URL, pageUrl: cfg.RELEASE_PAGE_URL }),
        userAgent,
        alive: () => alive,
      });
      if (!alive || !found) return;
      applyPatch(
        {
          pendingUpdate: (u) => {
            pendingUpdate.current = u;
          },
          updateInfo: setUpdateInfo,
          updateDismissed: setUpdateDismissed,
          canInstallUpdate: setCanInstallUpdate,
        },
        found,
      );
    };
    check().catch(() => {});
    return () => {
      alive = false;
    };
  }, [deps]);

  const install = useCallback(
    (e) => {
      e.preventDefault();
      const open = { loadOpener: deps.shell.loadOpener, openWindow: deps.openWindow };
      handleUpdate({
        pendingUpdate: pendingUpdate.current,
        updateInfo,
        releasePageUrl: deps.settings.RELEASE_PAGE_URL,
        setUpdateStatusText,
        loadProcess: deps.shell.loadProcess,
        openExternal: (target) => openExternal(target, open),
        openWindow: deps.openWindow,
      });
    },
    [deps, updateInfo, setUpdateStatusText],
  );

  const dismiss = useCallback(() => setUpdateDismissed(true), []);

  return {
    installedVersion,
    setInstalledVersion,
    updateInfo,
    bannerShown: updateInfo != null && !updateDismissed,
    canInstallUpdate,
    install,
    dismiss,
  };
}
