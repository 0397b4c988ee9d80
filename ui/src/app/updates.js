import { compareVersions } from './versions.js';
import { errorText } from '../common/errors.js';

export function cleanReleaseVersion(tag) {
  return String(tag ?? '')
    .trim()
    .replace(/^v/i, '');
}

export function detectPlatform(userAgent) {
  const ua = String(userAgent ?? '');
  const has = (s) => ua.toLowerCase().includes(s.toLowerCase());
  let platform = 'unknown';
  if (has('Windows')) platform = 'windows';
  else if (has('Mac')) platform = 'macos';
  else if (has('Linux')) platform = 'linux';
  let arch = null;
  if (has('arm64') || has('aarch64')) arch = 'arm64';
  if (has('x86_64') || has('win64') || has('x64') || has('amd64')) arch = 'x64';
  return { platform, arch };
}

export function matchesArch(name, arch) {
  if (!arch) return true;
  const n = String(name).toLowerCase();
  if (['x86_64', 'x64', 'amd64'].includes(arch)) return ['x64', 'x86_64', 'amd64'].some((s) => n.includes(s));
  if (['aarch64', 'arm64'].includes(arch)) return ['arm64', 'aarch64'].some((s) => n.includes(s));
  return true;
}

const INSTALLER_POINTS = {
  windows: [
    ['-setup.exe', 40],
    ['.msi', 30],
    ['.exe', 20],
  ],
  macos: [
    ['.dmg', 40],
    ['.app.tar.gz', 30],
    ['.app.zip', 20],
  ],
  linux: [
    ['.appimage', 40],
    ['.deb', 30],
    ['.rpm', 20],
  ],
};

export function installerScore(name, platform, arch) {
  const n = String(name).toLowerCase();
  let score = 0;
  for (const [suffix, points] of INSTALLER_POINTS[platform] ?? []) if (n.endsWith(suffix)) score += points;
  if (matchesArch(name, arch)) score += 10;
  return score;
}

export function pickInstallerUrl(assets, platform, arch) {
  if (!Array.isArray(assets) || assets.length === 0) return null;
  let best = null;
  let bestScore = 0;
  for (const asset of assets) {
    const score = installerScore(asset.name, platform, arch);
    if (score > bestScore) {
      best = asset;
      bestScore = score;
    }
  }
  return best ? best.url : null;
}

const isHttps = (v) => typeof v === 'string' && /^https:\/\//i.test(v);

/** The latest release as the page uses it. Addresses in the answer come from
 *  outside: only https ones are kept. */
export async function fetchLatestRelease({ fetch, url, pageUrl }) {
  const res = await fetch(url, { headers: { Accept: 'application/vnd.github+json' } });
  if (!res.ok) throw new Error(`GitHub latest release failed: ${res.status}`);
  const data = await res.json();
  const version = cleanReleaseVersion(data?.tag_name || data?.name || '');
  const htmlUrl = isHttps(data?.html_url) ? data.html_url : pageUrl;
  const assets = Array.isArray(data?.assets)
    ? data.assets
        .map((a) => ({ name: a?.name ?? '', url: a?.browser_download_url ?? '' }))
        .filter((a) => typeof a.name === 'string' && a.name && isHttps(a.url))
    : [];
  return { version, htmlUrl, assets };
}

/** Looks for an update of `version`: the shell's updater first, the latest
 *  release second. Gives the update banner's state, or null when there is
 *  none. `alive()` turns false when the page has gone; the search stops then. */
export async function findUpdate({ version, loadUpdater, fetchLatest, userAgent, alive = () => true }) {
  let updater;
  try {
    updater = await loadUpdater();
  } catch {
    updater = null;
  }
  if (updater && typeof updater.check !== 'function') return null;
  if (updater) {
    try {
      const update = await updater.check();
      if (!alive()) return null;
      if (update && update.available) {
        return {
          pendingUpdate: update,
          updateInfo: { availableVersion: update.version, downloadUrl: null },
          updateDismissed: false,
          canInstallUpdate: true,
        };
      }
    } catch {
      /* fall back to the latest release */
    }
  }

  try {
    const release = await fetchLatest();
    if (!alive() || !release.version) return null;
    if (compareVersions(release.version, version) <= 0) return null;
    const { platform, arch } = detectPlatform(userAgent);
    const downloadUrl = pickInstallerUrl(release.assets, platform, arch) || release.htmlUrl;
    return {
      updateInfo: {
        availableVersion: release.version,
        downloadUrl,
        downloadKind: downloadUrl === release.htmlUrl ? 'page' : 'direct',
      },
      updateDismissed: false,
      canInstallUpdate: false,
    };
  } catch {
    return null;
  }
}

const isWebAddress = (t) => /^https?:\/\//i.test(String(t));

export async function openExternal(target, { loadOpener, openWindow }) {
  let opener;
  try {
    opener = await loadOpener();
  } catch {
    openWindow(target, '_blank');
    return;
  }
  const web = isWebAddress(target);
  if (web && typeof opener.openUrl === 'function') return opener.openUrl(target);
  if (!web && typeof opener.openPath === 'function') return opener.openPath(target);
  if (typeof opener.openUrl === 'function') return opener.openUrl(target);
  openWindow(target, '_blank');
}

export async function handleUpdate({
  pendingUpdate,
  updateInfo,
  releasePageUrl,
  setUpdateStatusText,
  loadProcess,
  openExternal: open,
  openWindow,
}) {
  if (typeof pendingUpdate?.downloadAndInstall === 'function') {
    try {
      setUpdateStatusText('Baixando e instalando atualização...');
      await pendingUpdate.downloadAndInstall();
      setUpdateStatusText('Atualização aplicada. Reiniciando...');
      const proc = await loadProcess();
      await proc.relaunch();
    } catch (err) {
      setUpdateStatusText(`Falha ao atualizar: ${errorText(err)}`);
    }
    return;
  }
  // Only https addresses leave the page; anything else gets the release page.
  const target = isHttps(updateInfo?.downloadUrl) ? updateInfo.downloadUrl : releasePageUrl;
  try {
    await open(target);
  } catch {
    openWindow(target, '_blank', 'noreferrer');
  }
}
