import { Fragment } from 'react';

export function DetailsPanel({ product, rows, photos, onThumb }) {
  return (
    <section className="panel">
      <h3>Detalhes</h3>
      {product == null ? (
        <p>Selecione um produto</p>
      ) : (
        <div className="details-wrap">
          <p>
            <strong>{product.code}</strong> - {product.description}
            <br />
          </p>
          <div className="sep" />
          <div className="brand">
            <div className="subtitle">Marca:</div>
            <div className="brand-list">{product.brand}</div>
          </div>
          <div className="sep" />
          {product.application != null && (
            <div className="compat">
              <div className="subtitle">Compativel com:</div>
              <div className="compat-list">{product.application}</div>
            </div>
          )}
          {rows.length > 0 && (
            <>
              <div className="sep" />
              <div>
                <div className="subtitle">Detalhes:</div>
                <div className="details-text">
                  {rows.map((r, i) => (
                    <Fragment key={i}>
                      {i > 0 && '\n'}
                      {r.label != null ? (
                        <>
                          <strong>{r.label}:</strong> {r.value}
                        </>
                      ) : (
                        r.value
                      )}
                    </Fragment>
                  ))}
                </div>
              </div>
            </>
          )}
          {product.similar != null && (
            <>
              <div className="sep" />
              <div className="similar">
                <div className="subtitle">Similares:</div>
                <div className="details-text">{product.similar}</div>
              </div>
            </>
          )}
          <div className="grid">
            {photos.map((src, i) => (
              <img key={i} className="thumb" src={src} alt="produto" onClick={() => onThumb(i)} />
            ))}
          </div>
        </div>
      )}
    </section>
  );
}

export function Lightbox({ photo, onClose, onNext }) {
  return (
    <div className="modal-backdrop" onClick={onClose}>
      <button
        type="button"
        className="modal-close"
        aria-label="Fechar"
        title="Fechar"
        onClick={(e) => {
          e.stopPropagation();
          onClose();
        }}
      >
        X
      </button>
      <img
        className="modal-image"
        src={photo}
        alt="preview"
        onClick={(e) => {
          e.stopPropagation();
          onNext();
        }}
      />
    </div>
  );
}

export function LaunchCarousel({ photo, index, count, onClose, onStep }) {
  return (
    <div className="launch-modal" onClick={onClose}>
      <div className="launch-modal-body" onClick={(e) => e.stopPropagation()}>
        <button type="button" className="launch-close" onClick={onClose}>
          X
        </button>
        <div className="launch-carousel">
          <button type="button" className="launch-arrow" aria-label="Anterior" onClick={() => onStep(-1)}>
            {'<'}
          </button>
          <img src={photo} alt="lançamento" />
          <button type="button" className="launch-arrow" aria-label="Próximo" onClick={() => onStep(1)}>
            {'>'}
          </button>
        </div>
        <div className="launch-counter">
          {index + 1} / {count}
        </div>
      </div>
    </div>
  );
}

export function SyncOverlay() {
  return (
    <div className="sync-overlay" role="alert" aria-live="assertive">
      <div className="sync-box">Atualizando dados, aguarde...</div>
    </div>
  );
}
