import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import backendBridge from '../bridge/backendBridge.js';
import { readAppVersion as readShellAppVersion } from '../bridge/helpers.js';
import { DEFAULT_BACKGROUND, DEFAULT_LOGO, toDisplayUrl } from './imagePaths.js';
import * as shell from '../shell/index.js';
import { AppBar, PrivacyDialog, UpdateBanner } from '../views/AppBar.jsx';
import { FilterBar, ResultList, Sidebar } from '../views/Browser.jsx';
import { DetailsPanel, LaunchCarousel, Lightbox, SyncOverlay } from '../views/Details.jsx';
import { PrintDialog } from '../views/PrintDialog.jsx';
import { generatePrintExcel, loadPrintLists as loadPrintListsWith } from '../print/actions.js';
import { generatePrintPdf, printedAddress } from '../print/generate.js';
import {
  INITIAL_SELECTION,
  clearPrintOptions as clearOptionsOf,
  printOptionLists,
  setPrintFlag as setFlagOf,
  togglePrintOption as toggleOptionOf,
} from '../print/selection.js';
import {
  BG_KEY,
  HEADER_LOGOS_KEY,
  LOGO_KEY,
  backgroundStyle,
  loadBranding as loadBrandingFrom,
  normalizeBranding,
  readStoredBranding,
  storeItem,
  versionedImageUrl,
} from './branding.js';
import {
  SEARCH_DEBOUNCE_MS,
  activeBrandIdOf,
  activeBrandOf,
  filterBarVehicleOptions,
  loadGroups as loadGroupsWith,
  refreshSelection,
  runSearch as runSearchWith,
} from './browser.js';
import { openProductDetails as openProductWith, productDetailRows } from './details.js';
import { errorText } from './errors.js';
import { CLOSED_CAROUSEL, loadLaunches as loadLaunchesWith, stepIndex } from './launches.js';
import * as settings from './settings.js';
import {
  CLEANUP_DELAY_MS,
  IMAGE_STATUS_CLEAR_MS,
  imagesDownloadedText,
  reloadLists as reloadListsWith,
  resolveManifestAddress,
  runDelayedCleanup,
  runStartup as runStartupWith,
} from './startup.js';
import { fetchLatestRelease, handleUpdate, openExternal, runUpdateCheck } from './updates.js';

export function defaultDeps() {
  return {
    bridge: backendBridge,
    shell,
    settings,
    storage: window.localStorage,
    fetch: (...args) => window.fetch(...args),
    now: () => Date.now(),
    userAgent: () => navigator.userAgent ?? '',
    openWindow: (...args) => window.open(...args),
    createImage: () => new Image(),
    readAppVersion: () => readShellAppVersion(shell.loadApp),
  };
}

const CLOSED_LIGHTBOX = { open: false, index: 0 };
const cancelContextMenu = (e) => {
  e.preventDefault();
  return false;
};

/** Builds the root view around its dependencies (the shell, the backend, the
 *  browser's storage and clock), so tests can hand in their own. */
export function createCatalogApp(makeDeps = defaultDeps) {
  return function CatalogApp() {
    const deps = useMemo(makeDeps, []);
    const { bridge, storage, settings: cfg } = deps;
    const convertFileSrc = deps.shell.convertFileSrc;

    const [manifestAddress] = useState(() => resolveManifestAddress(storage, cfg.DEFAULT_MANIFEST_URL));
    const [stored] = useState(() => readStoredBranding(storage));

    const [ready, setReady] = useState(false);
    const [imagesDir, setImagesDir] = useState('');
    const [installedVersion, setInstalledVersion] = useState('0.0.0');
    const [brandList, setBrandList] = useState([]);
    const [groupList, setGroupList] = useState([]);
    const [makeList, setMakeList] = useState([]);
    const [vehicleList, setVehicleList] = useState([]);
    const [allVehicles, setAllVehicles] = useState([]);
    const [selectedBrandId, setSelectedBrandId] = useState('');
    const [selectedGroup, setSelectedGroup] = useState('');
    const [selectedMake, setSelectedMake] = useState('');
    const [selectedVehicleId, setSelectedVehicleId] = useState('');
    const [searchText, setSearchText] = useState('');
    const [searchResults, setSearchResults] = useState([]);
    const [productDetails, setProductDetails] = useState(null);
    const [productPhotos, setProductPhotos] = useState([]);
    const [lightbox, setLightbox] = useState(CLOSED_LIGHTBOX);
    const [launchPhotos, setLaunchPhotos] = useState([]);
    const [launchCarousel, setLaunchCarousel] = useState(CLOSED_CAROUSEL);
    const [logoPath, setLogoPath] = useState(stored.logoPath);
    const [backgroundPath, setBackgroundPath] = useState(stored.backgroundPath);
    const [headerLogoList, setHeaderLogoList] = useState(stored.headerLogoList);
    const [brandingVersion, setBrandingVersion] = useState(0);
    const [updateInfo, setUpdateInfo] = useState(null);
    const [updateDismissed, setUpdateDismissed] = useState(false);
    const [canInstallUpdate, setCanInstallUpdate] = useState(false);
    const [settingsOpen, setSettingsOpen] = useState(false);
    const [privacyOpen, setPrivacyOpen] = useState(false);
    const [syncing, setSyncing] = useState(false);
    const [cleanupArmed, setCleanupArmed] = useState(false);
    const [statusText, setStatusText] = useState('');
    const [imageStatusText, setImageStatusText] = useState('');
    const [updateStatusText, setUpdateStatusText] = useState('');
    // The print dialog's state lives here, so its ticks survive closing it.
    const [printOpen, setPrintOpen] = useState(false);
    // Busy while any of its actions runs: the list reload of a reopening must
    // not re-enable the buttons under a generation that is still going.
    const [printRuns, setPrintRuns] = useState(0);
    const printBusy = printRuns > 0;
    const setPrintBusy = useCallback((on) => setPrintRuns((n) => Math.max(0, n + (on ? 1 : -1))), []);
    const [printMessage, setPrintMessage] = useState('');
    const [printGroups, setPrintGroups] = useState([]);
    const [printVehicleSearch, setPrintVehicleSearch] = useState('');
    const [printSelection, setPrintSelection] = useState(INITIAL_SELECTION);

    const pendingUpdate = useRef(null);
    const settingsWrapper = useRef(null);
    const cleanupTimer = useRef(null);
    const cleanupArmedRef = useRef(false);
    const startupStarted = useRef(false);
    const detailsRun = useRef(0);

    const activeBrand = useMemo(() => activeBrandOf(brandList, selectedBrandId), [brandList, selectedBrandId]);
    const activeBrandId = activeBrandIdOf(selectedBrandId);
    const vehicleOptions = useMemo(() => filterBarVehicleOptions(vehicleList), [vehicleList]);
    const imageUrl = useCallback(
      (path) => versionedImageUrl(path, brandingVersion, convertFileSrc),
      [brandingVersion, convertFileSrc],
    );

    const loadGroups = useCallback(
      (brandId, brandName) => loadGroupsWith({ bridge, setGroupList, setStatusText }, brandId, brandName),
      [bridge],
    );

    const applyBranding = useCallback(
      (branding) => {
        const b = normalizeBranding(branding);
        setLogoPath(b.logo);
        setBackgroundPath(b.background);
        setHeaderLogoList(b.headerLogos);
        storeItem(storage, LOGO_KEY, b.logo);
        storeItem(storage, BG_KEY, b.background);
        storeItem(storage, HEADER_LOGOS_KEY, JSON.stringify(b.headerLogos));
        setBrandingVersion(deps.now());
        return b.headerLogos;
      },
      [deps, storage],
    );

    // 1. No context menu anywhere in the page.
    useEffect(() => {
      window.addEventListener('contextmenu', cancelContextMenu, true);
      document.addEventListener('contextmenu', cancelContextMenu, true);
      const removeLinkOpener = deps.shell.installLinkOpener?.(document);
      return () => {
        window.removeEventListener('contextmenu', cancelContextMenu, true);
        document.removeEventListener('contextmenu', cancelContextMenu, true);
        removeLinkOpener?.();
      };
    }, [deps]);

    // 2. Local-storage copies of the branding.
    useEffect(() => {
      if (logoPath) storeItem(storage, LOGO_KEY, logoPath);
    }, [logoPath, storage]);
    useEffect(() => {
      if (backgroundPath) storeItem(storage, BG_KEY, backgroundPath);
    }, [backgroundPath, storage]);
    useEffect(() => {
      storeItem(storage, HEADER_LOGOS_KEY, JSON.stringify(headerLogoList ?? []));
    }, [headerLogoList, storage]);

    // 3. The background download's event.
    useEffect(() => {
      const timers = new Set();
      let gone = false;
      const registration = deps.shell.listen('images_downloaded', (e) => {
        // The shell may still deliver an event while the removal is on its way.
        if (gone) return;
        setImageStatusText(imagesDownloadedText(e?.payload));
        const t = setTimeout(() => {
          timers.delete(t);
          setImageStatusText('');
        }, IMAGE_STATUS_CLEAR_MS);
        timers.add(t);
      });
      registration.catch(() => {});
      return () => {
        gone = true;
        for (const t of timers) clearTimeout(t);
        timers.clear();
        registration.then((unlisten) => unlisten()).catch(() => {});
      };
    }, [deps]);

    // 4. The update check.
    useEffect(() => {
      let alive = true;
      runUpdateCheck({
        readAppVersion: deps.readAppVersion,
        loadUpdater: deps.shell.loadUpdater,
        fetchLatest: () =>
          fetchLatestRelease({ fetch: deps.fetch, url: cfg.RELEASE_API_URL, pageUrl: cfg.RELEASE_PAGE_URL }),
        userAgent: deps.userAgent(),
        alive: () => alive,
        set: {
          installedVersion: setInstalledVersion,
          pendingUpdate: (u) => {
            pendingUpdate.current = u;
          },
          updateInfo: setUpdateInfo,
          updateDismissed: setUpdateDismissed,
          canInstallUpdate: setCanInstallUpdate,
        },
      }).catch(() => {});
      return () => {
        alive = false;
      };
    }, [deps, cfg]);

    // 5. and 7. Probes: an image that does not load falls back to the default.
    useEffect(() => probe(deps, logoPath, DEFAULT_LOGO, convertFileSrc, () => {
      setLogoPath(DEFAULT_LOGO);
      storeItem(storage, LOGO_KEY, DEFAULT_LOGO);
    }), [deps, logoPath, storage, convertFileSrc]);

    // 6. The delayed clean-up: armed once when the page is ready; only
    // unmounting cancels it.
    useEffect(() => {
      if (!ready || cleanupArmedRef.current || !manifestAddress) return;
      cleanupArmedRef.current = true;
      setCleanupArmed(true);
      cleanupTimer.current = setTimeout(() => {
        cleanupTimer.current = null;
        runDelayedCleanup({ bridge, manifestAddress, setUpdateStatusText });
      }, CLEANUP_DELAY_MS);
    }, [ready, manifestAddress, bridge]);
    useEffect(
      () => () => {
        clearTimeout(cleanupTimer.current);
        cleanupTimer.current = null;
        cleanupArmedRef.current = false;
      },
      [],
    );

    useEffect(() => probe(deps, backgroundPath, DEFAULT_BACKGROUND, convertFileSrc, () => {
      setBackgroundPath(DEFAULT_BACKGROUND);
      storeItem(storage, BG_KEY, DEFAULT_BACKGROUND);
    }), [deps, backgroundPath, storage, convertFileSrc]);

    // 8. The start-up sequence, once in the page's life.
    useEffect(() => {
      if (startupStarted.current) return;
      startupStarted.current = true;
      const set = {
        ready: setReady,
        imagesDir: setImagesDir,
        installedVersion: setInstalledVersion,
        statusText: setStatusText,
        imageStatusText: setImageStatusText,
        syncing: setSyncing,
      };
      const listSetters = {
        brandList: setBrandList,
        vehicleList: setVehicleList,
        allVehicles: setAllVehicles,
        makeList: setMakeList,
      };
      runStartupWith({
        bridge,
        set,
        reload: () => reloadListsWith({ bridge, set: listSetters, loadGroups }),
        readAppVersion: deps.readAppVersion,
        loadBranding: () =>
          loadBrandingFrom({
            fetch: deps.fetch,
            now: deps.now,
            refreshBrandingConfig: bridge.refreshBrandingConfig,
            applyBranding,
          }),
        manifestAddress,
        storage,
      }).catch((err) => {
        setStatusText(errorText(err));
        setReady(true);
      });
    }, [bridge, deps, loadGroups, applyBranding, manifestAddress, storage]);

    // 9. Closing the settings menu on a press elsewhere; keys of the print
    // dialog and of the carousel.
    useEffect(() => {
      if (!settingsOpen) return undefined;
      const onDown = (e) => {
        if (settingsWrapper.current && !settingsWrapper.current.contains(e.target)) setSettingsOpen(false);
      };
      document.addEventListener('mousedown', onDown);
      return () => document.removeEventListener('mousedown', onDown);
    }, [settingsOpen]);

    useEffect(() => {
      if (!printOpen) return undefined;
      const onKey = (e) => {
        if (e.key === 'Escape') setPrintOpen(false);
      };
      window.addEventListener('keydown', onKey);
      return () => window.removeEventListener('keydown', onKey);
    }, [printOpen]);

    const stepLaunch = useCallback(
      (step) => {
        const n = launchPhotos.length;
        if (n === 0) return;
        setLaunchCarousel((c) => ({ ...c, open: true, index: stepIndex(c.index, step, n) }));
      },
      [launchPhotos],
    );

    useEffect(() => {
      if (!launchCarousel.open) return undefined;
      const onKey = (e) => {
        if (e.key === 'Escape') setLaunchCarousel((c) => ({ ...c, open: false }));
        else if (e.key === 'ArrowRight') stepLaunch(1);
        else if (e.key === 'ArrowLeft') stepLaunch(-1);
      };
      window.addEventListener('keydown', onKey);
      return () => window.removeEventListener('keydown', onKey);
    }, [launchCarousel.open, stepLaunch]);

    // 10. The browser: groups and vehicles of the selection; the debounced search.
    useEffect(() => {
      refreshSelection(
        { bridge, setGroupList, setVehicleList, setStatusText },
        { activeBrandId, activeBrand, selectedGroup, selectedMake },
      );
    }, [bridge, activeBrandId, activeBrand, selectedGroup, selectedMake]);

    const selection = { activeBrandId, selectedGroup, selectedVehicleId, searchText, selectedMake };
    const runSearch = () => runSearchWith({ bridge, setSearchResults, setStatusText }, selection);

    const clearDetails = () => {
      detailsRun.current += 1;
      setProductDetails(null);
      setProductPhotos([]);
      setLightbox(CLOSED_LIGHTBOX);
    };

    useEffect(() => {
      clearDetails();
      const t = setTimeout(() => {
        runSearchWith({ bridge, setSearchResults, setStatusText }, selection);
      }, SEARCH_DEBOUNCE_MS);
      return () => clearTimeout(t);
    }, [bridge, activeBrandId, selectedGroup, selectedVehicleId, searchText, selectedMake]);

    const loadLaunches = () =>
      loadLaunchesWith({ bridge, imagesDir, setLaunchPhotos, updateCarousel: setLaunchCarousel });

    useEffect(() => {
      if (imagesDir) loadLaunchesWith({ bridge, imagesDir, setLaunchPhotos, updateCarousel: setLaunchCarousel });
    }, [bridge, imagesDir]);

    const openProductDetails = (id) => {
      const run = ++detailsRun.current;
      return openProductWith(
        {
          bridge,
          imagesDir,
          isCurrent: () => detailsRun.current === run,
          setProductDetails,
          setProductPhotos,
          setStatusText,
        },
        id,
      );
    };

    const loadPrintLists = () =>
      loadPrintListsWith({
        bridge,
        setBusy: setPrintBusy,
        setAllVehicles,
        setMakes: setMakeList,
        setPrintGroups,
        showMessage: setPrintMessage,
      });

    const openPrintDialog = () => {
      setPrintMessage('');
      setSettingsOpen(false);
      setPrintOpen(true);
      loadPrintLists();
    };

    const printOptions = useMemo(
      () =>
        printOptionLists({
          allVehicles,
          filterVehicles: vehicleList,
          makes: makeList,
          printGroups,
          brandGroups: groupList,
          search: printVehicleSearch,
          selection: printSelection,
        }),
      [allVehicles, vehicleList, makeList, printGroups, groupList, printVehicleSearch, printSelection],
    );

    const changePrintSelection = (change) => {
      setPrintMessage('');
      setPrintSelection(change);
    };

    const printDeps = () => ({
      bridge,
      saveDialog: deps.shell.saveDialog,
      fetch: deps.fetch,
      website: printedAddress(cfg.WEBSITE_URL),
    });

    const chooseAll = () => {
      setSelectedBrandId('');
      setSelectedGroup('');
      setSelectedMake('');
      setSelectedVehicleId('');
      loadGroups(null, null);
    };

    const chooseBrand = (brand) => {
      if (activeBrand === brand) {
        chooseAll();
        return;
      }
      setSelectedBrandId(brand.id);
      setSelectedGroup('');
      setSelectedMake('');
      setSelectedVehicleId('');
      loadGroups(brand.id, brand.name);
    };

    const onUpdate = (e) => {
      e.preventDefault();
      handleUpdate({
        pendingUpdate: pendingUpdate.current,
        updateInfo,
        releasePageUrl: cfg.RELEASE_PAGE_URL,
        setUpdateStatusText,
        loadProcess: deps.shell.loadProcess,
        openExternal: (target) => openExternal(target, { loadOpener: deps.shell.loadOpener, openWindow: deps.openWindow }),
        openWindow: deps.openWindow,
      });
    };

    const openPrivacyPolicy = () => {
      openExternal(cfg.PRIVACY_URL, { loadOpener: deps.shell.loadOpener, openWindow: deps.openWindow }).catch(() => {});
    };

    const containerStyle = backgroundStyle(backgroundPath ? imageUrl(backgroundPath) : '');
    // The status texts are shown nowhere; they are kept readable on the page's element.
    const statusData = {
      'data-status': statusText,
      'data-image-status': imageStatusText,
      'data-update-status': updateStatusText,
    };

    if (!ready) {
      return (
        <main className="container" style={containerStyle} onContextMenu={cancelContextMenu} {...statusData}>
          Carregando...
        </main>
      );
    }

    const links = {
      website: cfg.WEBSITE_URL,
      instagram: cfg.INSTAGRAM_URL,
      youtube: cfg.YOUTUBE_URL,
      chat: cfg.chatLink(cfg.CHAT_URL, cfg.CHAT_PHONE),
      email: `mailto:${cfg.CONTACT_EMAIL}`,
    };

    return (
        <main
          className="container"
          style={containerStyle}
          onContextMenu={cancelContextMenu}
          {...statusData}
          data-cleanup-armed={cleanupArmed ? 'true' : undefined}
          data-print-open={printOpen ? (printBusy ? 'busy' : 'true') : undefined}
          data-print-message={printMessage || undefined}
          data-print-groups={printGroups.length || undefined}
        >
          {syncing && <SyncOverlay />}
          <AppBar
            logoUrl={logoPath ? imageUrl(logoPath) : ''}
            links={links}
            headerLogoList={headerLogoList}
            imageUrl={imageUrl}
            onHeaderLogoError={(entry) => setHeaderLogoList((list) => list.filter((e) => e !== entry))}
            banner={
              updateInfo && !updateDismissed ? (
                <UpdateBanner
                  updateInfo={updateInfo}
                  installedVersion={installedVersion}
                  canInstallUpdate={canInstallUpdate}
                  onUpdate={onUpdate}
                  onDismiss={() => setUpdateDismissed(true)}
                />
              ) : null
            }
            launchLoading={launchCarousel.loading}
            launchError={launchCarousel.error}
            onLaunches={loadLaunches}
            onPrint={openPrintDialog}
            settingsWrapper={settingsWrapper}
            settingsOpen={settingsOpen}
            onToggleSettings={() => setSettingsOpen((o) => !o)}
            onOpenPrivacy={() => {
              setPrivacyOpen(true);
              setSettingsOpen(false);
            }}
          />
          <div className="layout">
            <Sidebar
              brandList={brandList}
              activeBrand={activeBrand}
              selectedBrandId={selectedBrandId}
              groupList={groupList}
              selectedGroup={selectedGroup}
              onAll={chooseAll}
              onBrand={chooseBrand}
              onGroup={setSelectedGroup}
            />
            <section className="panel">
              <FilterBar
                searchText={searchText}
                onSearchText={setSearchText}
                groupList={groupList}
                selectedGroup={selectedGroup}
                onGroup={(g) => {
                  setSelectedGroup(g);
                  setSelectedVehicleId('');
                }}
                makeList={makeList}
                selectedMake={selectedMake}
                onMake={(m) => {
                  setSelectedMake(m);
                  setSelectedVehicleId('');
                }}
                vehicleOptions={vehicleOptions}
                selectedVehicleId={selectedVehicleId}
                onVehicle={setSelectedVehicleId}
                onSearch={runSearch}
              />
              <ResultList searchResults={searchResults} onOpen={openProductDetails} />
            </section>
            <DetailsPanel
              product={productDetails}
              rows={productDetailRows(productDetails)}
              photos={productPhotos}
              onThumb={(i) => setLightbox({ open: true, index: i })}
            />
          </div>
        {printOpen && (
          <PrintDialog
            selection={printSelection}
            options={printOptions}
            busy={printBusy}
            message={printMessage}
            vehicleSearch={printVehicleSearch}
            onVehicleSearch={setPrintVehicleSearch}
            onToggle={(key, value) => changePrintSelection((s) => toggleOptionOf(s, key, value))}
            onClear={(key) => changePrintSelection((s) => clearOptionsOf(s, key))}
            onFlag={(key, value) => changePrintSelection((s) => setFlagOf(s, key, value))}
            onExcel={() => generatePrintExcel(printSelection, setPrintMessage, setPrintBusy, printDeps())}
            onPdf={() => generatePrintPdf(printSelection, setPrintMessage, setPrintBusy, printDeps())}
            onClose={() => setPrintOpen(false)}
          />
        )}
        {privacyOpen && <PrivacyDialog onClose={() => setPrivacyOpen(false)} onOpenPolicy={openPrivacyPolicy} />}
        {lightbox.open && productPhotos.length > 0 && (
          <Lightbox
            photo={productPhotos[lightbox.index % productPhotos.length]}
            onClose={() => setLightbox(CLOSED_LIGHTBOX)}
            onNext={() => setLightbox((l) => ({ open: true, index: (l.index + 1) % productPhotos.length }))}
          />
        )}
        {launchCarousel.open && launchPhotos.length > 0 && (
          <LaunchCarousel
            photo={launchPhotos[launchCarousel.index % launchPhotos.length]}
            index={launchCarousel.index}
            count={launchPhotos.length}
            onClose={() => setLaunchCarousel((c) => ({ ...c, open: false }))}
            onStep={stepLaunch}
          />
        )}
      </main>
    );
  };
}

/** Loads an image off-screen; `onFail` runs when it does not load, unless the
 *  path was replaced first or is already the default. Returns the disarm. */
function probe(deps, path, fallback, convertFileSrc, onFail) {
  let armed = true;
  const img = deps.createImage();
  img.onerror = () => {
    if (armed && path !== fallback) onFail();
  };
  img.src = toDisplayUrl(path || fallback, convertFileSrc);
  return () => {
    armed = false;
    img.onerror = null;
  };
}

const CatalogApp = createCatalogApp();
export default CatalogApp;
