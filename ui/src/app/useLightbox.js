import { useCallback, useState } from 'react';

export const CLOSED_LIGHTBOX = Object.freeze({ open: false, index: 0 });

/** The preview of the opened product's photographs. */
export function useLightbox() {
  const [lightbox, setLightbox] = useState(CLOSED_LIGHTBOX);
  const show = useCallback((index) => setLightbox({ open: true, index }), []);
  const close = useCallback(() => setLightbox(CLOSED_LIGHTBOX), []);
  const next = useCallback((count) => setLightbox((l) => ({ open: true, index: (l.index + 1) % count })), []);
  return { lightbox, show, close, next };
}
