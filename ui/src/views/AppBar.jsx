import { ChatIcon, GearIcon, InstagramIcon, MailIcon, YouTubeIcon } from './icons.jsx';

export function UpdateBanner({ updateInfo, installedVersion, canInstallUpdate, onUpdate, onDismiss }) {
  const label = canInstallUpdate
    ? 'Atualizar agora'
    : updateInfo.downloadKind === 'direct'
      ? 'Baixar atualizacao'
      : 'Ver no GitHub';
  return (
    <div className="update-banner">
      <span>
        Nova versão disponível: {updateInfo.availableVersion} (atual {installedVersion})
      </span>
      <button type="button" className="launch-button" style={{ padding: '6px 10px' }} onClick={onUpdate}>
        {label}
      </button>
      <button type="button" className="ghost" onClick={onDismiss}>
        Fechar
      </button>
    </div>
  );
}

export function LogoStrip({ entries, urlOf, onError }) {
  const shown = entries.filter((e) => e);
  if (shown.length === 0) return null;
  return (
    <div className="logo-strip" role="list">
      {shown.map((entry, i) => (
        <img
          key={entry}
          role="listitem"
          className="logo-strip-item"
          src={urlOf(entry)}
          alt={`Logo ${i + 1}`}
          onError={() => onError(entry)}
        />
      ))}
    </div>
  );
}

export function AppBar({
  logoUrl,
  links,
  headerLogoList,
  imageUrl,
  onHeaderLogoError,
  banner,
  launchLoading,
  launchError,
  onLaunches,
  onPrint,
  settingsWrapper,
  settingsOpen,
  onToggleSettings,
  onOpenPrivacy,
}) {
  return (
    <div className="appbar">
      <div className="appbar-logo">
        {logoUrl && (
          <a href={links.website} target="_blank" rel="noreferrer">
            <img className="logo brand-logo" src={logoUrl} alt="Logo" />
          </a>
        )}
      </div>
      <div className="appbar-title">
        <h1>Catálogo Tamvik</h1>
        <LogoStrip entries={headerLogoList} urlOf={imageUrl} onError={onHeaderLogoError} />
      </div>
      <div style={{ display: 'flex', alignItems: 'center', gap: 16 }}>
        {banner}
        <div className="social-block">
          <nav className="social-links">
            <a href={links.instagram} target="_blank" rel="noreferrer" aria-label="Instagram">
              <InstagramIcon />
            </a>
            <a href={links.youtube} target="_blank" rel="noreferrer" aria-label="YouTube">
              <YouTubeIcon />
            </a>
            <a href={links.chat} target="_blank" rel="noreferrer" aria-label="WhatsApp">
              <ChatIcon />
            </a>
            <a href={links.email} aria-label="Email">
              <MailIcon />
            </a>
          </nav>
          <div className="app-actions">
            <button type="button" className="launch-button" disabled={launchLoading} onClick={onLaunches}>
              {launchLoading ? 'Carregando...' : 'Lançamentos'}
            </button>
            <button type="button" className="print-open-button" onClick={onPrint}>
              Imprimir
            </button>
          </div>
          {launchError && <div className="launch-error">{launchError}</div>}
        </div>
        <div className="settings-wrap" ref={settingsWrapper}>
          <button type="button" className="settings-button" aria-label="Configurações" onClick={onToggleSettings}>
            <GearIcon />
          </button>
          {settingsOpen && (
            <div className="settings-menu">
              <button type="button" onClick={onOpenPrivacy}>
                Política de Privacidade
              </button>
            </div>
          )}
        </div>
      </div>
    </div>
  );
}

export function PrivacyDialog({ onClose, onOpenPolicy }) {
  return (
    <div className="config-backdrop" onClick={onClose}>
      <div className="config-modal" onClick={(e) => e.stopPropagation()}>
        <div className="config-header">
          <h3>Política de Privacidade / LGPD</h3>
          <button type="button" className="config-close" aria-label="Fechar" onClick={onClose}>
            X
          </button>
        </div>
        <div className="privacy-body">
          <p>Para continuar utilizando esse Catálogo é necessário concordar com a Política de Privacidade.</p>
          <p>
            Informamos que coletamos dados ref. à utilização do catálogo para fins estatísticos e melhoria desse
            produto.
          </p>
          <p>
            Para saber mais, verifique a nossa{' '}
            <button type="button" className="privacy-link" onClick={onOpenPolicy}>
              Política de Privacidade
            </button>
            .
          </p>
        </div>
      </div>
    </div>
  );
}
