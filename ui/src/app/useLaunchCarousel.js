import { useCallback, useEffect, useState } from 'react';
import { CLOSED_CAROUSEL, loadLaunches, startLoading, stepIndex } from './launches.js';

/** The launches carousel: loaded and opened as soon as the images folder is
 *  known and again from the app bar's button; its keys while it is open. */
export function useLaunchCarousel({ bridge, imagesDir }) {
  const [photos, setPhotos] = useState([]);
  const [carousel, setCarousel] = useState(CLOSED_CAROUSEL);

  const step = useCallback(
    (by) => {
      const n = photos.length;
      if (n === 0) return;
      setCarousel((c) => ({ ...c, open: true, index: stepIndex(c.index, by, n) }));
    },
    [photos],
  );
  const close = useCallback(() => setCarousel((c) => ({ ...c, open: false })), []);

  useEffect(() => {
    if (!carousel.open) return undefined;
    const onKey = (e) => {
      if (e.key === 'Escape') close();
      else if (e.key === 'ArrowRight') step(1);
      else if (e.key === 'ArrowLeft') step(-1);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [carousel.open, step, close]);

  const load = useCallback(async () => {
    setCarousel(startLoading);
    const loaded = await loadLaunches({ bridge, imagesDir });
    if (loaded.photos) setPhotos(loaded.photos);
    setCarousel(loaded.carousel);
  }, [bridge, imagesDir]);

  useEffect(() => {
    if (imagesDir) load();
  }, [imagesDir, load]);

  return { photos, carousel, load, step, close };
}
