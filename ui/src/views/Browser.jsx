export function Sidebar({
  brandList,
  activeBrand,
  selectedBrandId,
  groupList,
  selectedGroup,
  onAll,
  onBrand,
  onGroup,
}) {
  return (
    <aside className="sidebar">
      <h3>Fabricantes</h3>
      <div className="chips">
        <div role="button" tabIndex={0} className={`chip${selectedBrandId === '' ? ' active' : ''}`} onClick={onAll}>
          Todos
        </div>
        {brandList.map((b) => {
          const chosen = activeBrand != null && activeBrand === b;
          return (
            <div
              key={b.id}
              role="button"
              tabIndex={0}
              className={`chip${chosen ? ' active' : ''}`}
              onClick={() => onBrand(b)}
            >
              {chosen ? (
                <div className="chip-row">
                  <span>{b.name}</span>
                  <span className="chip-chevron">v</span>
                </div>
              ) : (
                b.name
              )}
              {chosen && groupList.length > 0 && (
                <div className="chip-groups">
                  {['', ...groupList].map((g, i) => (
                    <button
                      key={i === 0 ? '\u0000all' : g}
                      type="button"
                      className={`chip-group-item${selectedGroup === g ? ' selected' : ''}`}
                      onClick={(e) => {
                        e.stopPropagation();
                        onGroup(g);
                      }}
                    >
                      {i === 0 ? 'Todos' : g}
                    </button>
                  ))}
                </div>
              )}
            </div>
          );
        })}
      </div>
    </aside>
  );
}

export function FilterBar({
  searchText,
  onSearchText,
  groupList,
  selectedGroup,
  onGroup,
  makeList,
  selectedMake,
  onMake,
  vehicleOptions,
  selectedVehicleId,
  onVehicle,
  onSearch,
}) {
  return (
    <div className="filters">
      <input
        className="filter-code"
        type="text"
        placeholder="Pesquisar por descrição, código, veículo ou ano"
        value={searchText}
        onChange={(e) => onSearchText(e.target.value)}
      />
      <select value={selectedGroup} onChange={(e) => onGroup(e.target.value)} aria-label="Grupo">
        <option value="">Grupo (todos)</option>
        {groupList.map((g) => (
          <option key={g} value={g}>
            {g}
          </option>
        ))}
      </select>
      <select value={selectedMake} onChange={(e) => onMake(e.target.value)} aria-label="Montadora">
        <option value="">Montadora (todas)</option>
        {makeList.map((m) => (
          <option key={m} value={m}>
            {m}
          </option>
        ))}
      </select>
      <select value={selectedVehicleId} onChange={(e) => onVehicle(e.target.value)} aria-label="Veiculo">
        <option value="">Veiculo (todos)</option>
        {vehicleOptions.map((o) => (
          <option key={o.value} value={o.value}>
            {o.label}
          </option>
        ))}
      </select>
      <button type="button" onClick={onSearch}>
        Pesquisar
      </button>
    </div>
  );
}

export function ResultList({ searchResults, onOpen }) {
  return (
    <>
      <h3>Resultados</h3>
      {searchResults.length === 0 ? (
        <p className="muted small">Use os filtros para buscar produtos.</p>
      ) : (
        <ul className="list">
          {searchResults.map((r, i) => (
            <li key={`${r.id}-${i}`} className="item" onClick={() => onOpen(r.id)}>
              <div>
                <span className="code">{r.code}</span> <span className="desc">{r.description}</span>
              </div>
              {r.vehicles && (
                <div className="item-vehicles">
                  <strong>Aplicacoes:</strong> {r.vehicles}
                </div>
              )}
            </li>
          ))}
        </ul>
      )}
    </>
  );
}
