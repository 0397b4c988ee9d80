import { useMemo, useState } from 'react';
import backendBridge from '../bridge/backendBridge.js';
import { readAppVersion as readShellAppVersion } from '../bridge/appVersion.js';
import * as shell from '../shell/index.js';
import { AppBar, PrivacyDialog, UpdateBanner } from '../views/AppBar.jsx';
import { FilterBar, ResultList, Sidebar } from '../views/Browser.jsx';
import { DetailsPanel, LaunchCarousel, Lightbox, SyncOverlay } from '../views/Details.jsx';
import { PrintDialog } from '../views/PrintDialog.jsx';
import { backgroundStyle } from './branding.js';
import { withCatalogQueries } from './catalogQueries.js';
import { productDetailRows } from './details.js';
import * as settings from './settings.js';
import { resolveManifestAddress } from './startup.js';
import { openExternal } from './updates.js';
import { useBranding } from './useBranding.js';
import { useCatalogBrowser } from './useCatalogBrowser.js';
import { useCatalogLists } from './useCatalogLists.js';
import { useDelayedCleanup } from './useDelayedCleanup.js';
import { useImagesDownloadedStatus } from './useImagesDownloadedStatus.js';
import { useLaunchCarousel } from './useLaunchCarousel.js';
import { useLightbox } from './useLightbox.js';
import { cancelContextMenu, usePageGuards } from './usePageGuards.js';
import { usePrintDialog } from './usePrintDialog.js';
import { useSettingsMenu } from './useSettingsMenu.js';
import { useStartup } from './useStartup.js';
import { useUpdateCheck } from './useUpdateCheck.js';

export function defaultDeps() {
  return {
    bridge: withCatalogQueries(backendBridge),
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

/** Builds the root view around its dependencies (the shell, the backend, the
 *  browser's storage and clock), so tests can hand in their own. */
export function createCatalogApp(makeDeps = defaultDeps) {
  return function CatalogApp() {
    const deps = useMemo(() => makeDeps(), []);
    const { bridge, storage, settings: cfg } = deps;
    const [manifestAddress] = useState(() => resolveManifestAddress(storage, cfg.DEFAULT_MANIFEST_URL));
    // The status texts are shown nowhere; they are kept readable on the page's element.
    const [statusText, setStatusText] = useState('');
    const [updateStatusText, setUpdateStatusText] = useState('');
    const lists = useCatalogLists({ bridge, setStatusText });
    const photoPreview = useLightbox();

    // These hooks start the page's activities in the order of their calls. The
    // start-up must come before the browser, whose selection effect asks for
    // groups at mount: the backend's first command has to be init_app.
    usePageGuards({ installLinkOpener: deps.shell.installLinkOpener });
    const branding = useBranding({ storage, now: deps.now, createImage: deps.createImage });
    const [imageStatusText, setImageStatusText] = useImagesDownloadedStatus({ listen: deps.shell.listen });
    const update = useUpdateCheck({ deps, setUpdateStatusText });
    const { ready, imagesDir, syncing } = useStartup({
      deps,
      manifestAddress,
      reload: lists.reload,
      applyBranding: branding.applyBranding,
      setInstalledVersion: update.setInstalledVersion,
      setStatusText,
      setImageStatusText,
    });
    const cleanupArmed = useDelayedCleanup({ ready, bridge, manifestAddress, setUpdateStatusText });
    const menu = useSettingsMenu();
    const print = usePrintDialog({ deps, lists });
    const launches = useLaunchCarousel({ bridge, imagesDir });
    const browser = useCatalogBrowser({ bridge, imagesDir, lists, setStatusText, closeLightbox: photoPreview.close });

    const { logoPath, backgroundPath, imageUrl } = branding;
    const containerStyle = backgroundStyle(backgroundPath ? imageUrl(backgroundPath) : '');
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

    const openPrintDialog = () => {
      menu.closeSettings();
      print.openDialog();
    };
    const openPrivacyPolicy = () => {
      const open = { loadOpener: deps.shell.loadOpener, openWindow: deps.openWindow };
      openExternal(cfg.PRIVACY_URL, open).catch(() => {});
    };
    const { productPhotos } = browser;

    return (
      <main
        className="container"
        style={containerStyle}
        onContextMenu={cancelContextMenu}
        {...statusData}
        data-cleanup-armed={cleanupArmed ? 'true' : undefined}
        data-print-open={print.open ? (print.busy ? 'busy' : 'true') : undefined}
        data-print-message={print.message || undefined}
        data-print-groups={print.groups.length || undefined}
      >
        {syncing && <SyncOverlay />}
        <AppBar
          logoUrl={logoPath ? imageUrl(logoPath) : ''}
          links={linksOf(cfg)}
          headerLogoList={branding.headerLogoList}
          imageUrl={imageUrl}
          onHeaderLogoError={branding.dropHeaderLogo}
          banner={
            update.bannerShown ? (
              <UpdateBanner
                updateInfo={update.updateInfo}
                installedVersion={update.installedVersion}
                canInstallUpdate={update.canInstallUpdate}
                onUpdate={update.install}
                onDismiss={update.dismiss}
              />
            ) : null
          }
          launchLoading={launches.carousel.loading}
          launchError={launches.carousel.error}
          onLaunches={launches.load}
          onPrint={openPrintDialog}
          settingsWrapper={menu.settingsWrapper}
          settingsOpen={menu.settingsOpen}
          onToggleSettings={menu.toggleSettings}
          onOpenPrivacy={menu.openPrivacy}
        />
        <div className="layout">
          <Sidebar
            brandList={lists.brandList}
            activeBrand={browser.activeBrand}
            selectedBrandId={browser.selectedBrandId}
            groupList={lists.groupList}
            selectedGroup={browser.selectedGroup}
            onAll={browser.chooseAll}
            onBrand={browser.chooseBrand}
            onGroup={browser.chooseGroup}
          />
          <section className="panel">
            <FilterBar
              searchText={browser.searchText}
              onSearchText={browser.setSearchText}
              groupList={lists.groupList}
              selectedGroup={browser.selectedGroup}
              onGroup={browser.chooseFilterGroup}
              makeList={lists.makeList}
              selectedMake={browser.selectedMake}
              onMake={browser.chooseMake}
              vehicleOptions={browser.vehicleOptions}
              selectedVehicleId={browser.selectedVehicleId}
              onVehicle={browser.chooseVehicle}
              onSearch={browser.search}
            />
            <ResultList searchResults={browser.searchResults} onOpen={browser.openProduct} />
          </section>
          <DetailsPanel
            product={browser.productDetails}
            rows={productDetailRows(browser.productDetails)}
            photos={productPhotos}
            onThumb={photoPreview.show}
          />
        </div>
        <PageOverlays
          print={print}
          menu={menu}
          onOpenPolicy={openPrivacyPolicy}
          photoPreview={photoPreview}
          productPhotos={productPhotos}
          launches={launches}
        />
      </main>
    );
  };
}

const linksOf = (cfg) => ({
  website: cfg.WEBSITE_URL,
  instagram: cfg.INSTAGRAM_URL,
  youtube: cfg.YOUTUBE_URL,
  chat: cfg.chatLink(cfg.CHAT_URL, cfg.CHAT_PHONE),
  email: `mailto:${cfg.CONTACT_EMAIL}`,
});

/** The dialogs and viewers drawn over the ready page, in this order. */
function PageOverlays({ print, menu, onOpenPolicy, photoPreview, productPhotos, launches }) {
  const { lightbox } = photoPreview;
  return (
    <>
      {print.open && (
        <PrintDialog
          selection={print.selection}
          options={print.options}
          busy={print.busy}
          message={print.message}
          vehicleSearch={print.vehicleSearch}
          onVehicleSearch={print.setVehicleSearch}
          onToggle={print.toggle}
          onClear={print.clear}
          onFlag={print.flag}
          onExcel={print.generateExcel}
          onPdf={print.generatePdf}
          onClose={print.close}
        />
      )}
      {menu.privacyOpen && <PrivacyDialog onClose={menu.closePrivacy} onOpenPolicy={onOpenPolicy} />}
      {lightbox.open && productPhotos.length > 0 && (
        <Lightbox
          photo={productPhotos[lightbox.index % productPhotos.length]}
          onClose={photoPreview.close}
          onNext={() => photoPreview.next(productPhotos.length)}
        />
      )}
      {launches.carousel.open && launches.photos.length > 0 && (
        <LaunchCarousel
          photo={launches.photos[launches.carousel.index % launches.photos.length]}
          index={launches.carousel.index}
          count={launches.photos.length}
          onClose={launches.close}
          onStep={launches.step}
        />
      )}
    </>
  );
}

const CatalogApp = createCatalogApp();
export default CatalogApp;
