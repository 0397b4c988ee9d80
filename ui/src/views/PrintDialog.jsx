// Decorative glyphs on a 24 x 24 grid, sized by the style sheet.
const Glyph = ({ d }) => (
  <svg viewBox="0 0 24 24" aria-hidden="true" focusable="false">
    <path fill="currentColor" fillRule="evenodd" d={d} />
  </svg>
);

const BookIcon = () => (
  <Glyph d="M2 5.5C4.8 4.2 8.2 4.2 11 5.8v13.4c-2.8-1.4-6.2-1.4-9 0V5.5zm2 1.3v9.6c1.7-.5 3.4-.5 5 0V7c-1.6-.8-3.4-.9-5-.2zM13 5.8c2.8-1.6 6.2-1.6 9-.3v13.7c-2.8-1.4-6.2-1.4-9 0V5.8zm2 1.2v9.4c1.6-.5 3.3-.5 5 0V6.8c-1.6-.7-3.4-.6-5 .2z" />
);

const SearchIcon = () => (
  <Glyph d="M10 3a7 7 0 0 1 5.6 11.2l5.1 5.1-1.4 1.4-5.1-5.1A7 7 0 1 1 10 3zm0 2a5 5 0 1 0 0 10 5 5 0 0 0 0-10z" />
);

export function PrintFilterBlock({ title, options, selected, onToggle, onClear, emptyText, children }) {
  const none = selected.length === 0;
  return (
    <section className="print-filter-block">
      <h4 className="print-filter-heading">
        <span>{title}</span>
        <em>(Selecionados: {selected.length})</em>
      </h4>
      {children}
      <div className="print-options" role="group" aria-label={title}>
        <label className={none ? 'print-option selected' : 'print-option'}>
          <input type="checkbox" checked={none} onChange={onClear} />
          <span>TODOS</span>
        </label>
        {options.length === 0 && <div className="print-empty">{emptyText || 'Nenhum item encontrado.'}</div>}
        {options.map((o) => {
          const on = selected.includes(o.value);
          return (
            <label key={o.value} className={on ? 'print-option selected' : 'print-option'}>
              <input type="checkbox" checked={on} onChange={() => onToggle(o.value)} />
              <span>{o.label}</span>
            </label>
          );
        })}
      </div>
    </section>
  );
}

/** The print dialog's face; everything it shows and does comes from its props. */
export function PrintDialog({
  selection,
  options,
  busy,
  message,
  vehicleSearch,
  onVehicleSearch,
  onToggle,
  onClear,
  onFlag,
  onExcel,
  onPdf,
  onClose,
}) {
  const block = (key, title, emptyText, children) => (
    <PrintFilterBlock
      title={title}
      options={options[key]}
      selected={selection[key]}
      onToggle={(value) => onToggle(key, value)}
      onClear={() => onClear(key)}
      emptyText={emptyText}
    >
      {children}
    </PrintFilterBlock>
  );
  return (
    <div className="config-backdrop print-backdrop" onClick={onClose}>
      <div className="config-modal print-modal" onClick={(e) => e.stopPropagation()}>
        <div className="config-header print-modal-header">
          <div>
            <p className="auth-kicker">Impressão</p>
            <h3>Gerador de Impressão</h3>
          </div>
          <button type="button" className="config-close" aria-label="Fechar" onClick={onClose}>
            X
          </button>
        </div>
        <div className="print-divider" aria-hidden="true">
          <span />
          <div className="print-divider-icon">
            <BookIcon />
          </div>
          <span />
        </div>
        {busy && <div className="auth-wait">Carregando filtros...</div>}
        <div className="print-grid">
          {block('lines', 'Linhas de Veiculos', 'Nenhuma linha encontrada.')}
          {block('groups', 'Grupos', 'Nenhum grupo encontrado.')}
          {block('makes', 'Montadoras', 'Nenhuma montadora encontrada.')}
          {block(
            'vehicles',
            'Veiculos',
            'Nenhum veículo encontrado.',
            <div className="print-search-row">
              <span className="print-search-icon">
                <SearchIcon />
              </span>
              <input type="text" value={vehicleSearch} onChange={(e) => onVehicleSearch(e.target.value)} />
              <button type="button" onClick={() => onVehicleSearch('')}>
                Limpar
              </button>
            </div>,
          )}
        </div>
        <div className="print-footer">
          <div className="print-flags">
            <label className="print-flag">
              <input
                type="checkbox"
                checked={selection.launchOnly}
                onChange={(e) => onFlag('launchOnly', e.target.checked)}
              />
              <span>Lancamento</span>
            </label>
            <label className="print-flag">
              <input
                type="checkbox"
                checked={selection.favoritesOnly}
                onChange={(e) => onFlag('favoritesOnly', e.target.checked)}
              />
              <span>Imprime Itens Favoritos</span>
            </label>
          </div>
          <div className="print-actions">
            <button type="button" className="print-submit print-submit-secondary" disabled={busy} onClick={onExcel}>
              {busy ? 'Preparando...' : 'Gerar Excel'}
            </button>
            <button type="button" className="print-submit" disabled={busy} onClick={onPdf}>
              {busy ? 'Preparando...' : 'Imprimir (Gerar PDF)'}
            </button>
          </div>
        </div>
        {message && <div className="print-message">{message}</div>}
      </div>
    </div>
  );
}
