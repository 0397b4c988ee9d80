import { readDistinctImages } from './details.js';
import { errorText } from './errors.js';

export const CLOSED_CAROUSEL = Object.freeze({ open: false, index: 0, loading: false, error: '' });

export const stepIndex = (index, step, count) => (index + step + count) % count;

/** Lists the launch photographs, reads each one and opens the carousel. */
export async function loadLaunches({ bridge, imagesDir, setLaunchPhotos, updateCarousel }) {
  updateCarousel((c) => ({ ...c, loading: true, error: '' }));
  if (!imagesDir) {
    updateCarousel((c) => ({ ...c, loading: false, error: 'Pasta de imagens não localizada.' }));
    return;
  }
  let paths;
  try {
    paths = await bridge.listLaunchImages();
  } catch (err) {
    setLaunchPhotos([]);
    updateCarousel(() => ({ ...CLOSED_CAROUSEL, error: `Falha ao carregar lançamentos: ${errorText(err)}` }));
    return;
  }
  if (!paths || paths.length === 0) {
    setLaunchPhotos([]);
    updateCarousel((c) => ({ ...c, loading: false, error: 'Nenhuma imagem de lançamento encontrada.' }));
    return;
  }
  const photos = await readDistinctImages(bridge, imagesDir, paths);
  setLaunchPhotos(photos);
  updateCarousel(() => ({ open: true, index: 0, loading: false, error: '' }));
}

