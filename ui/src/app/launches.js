import { readDistinctImages } from './details.js';
import { errorText } from '../common/errors.js';

export const CLOSED_CAROUSEL = Object.freeze({ open: false, index: 0, loading: false, error: '' });

export const stepIndex = (index, step, count) => (index + step + count) % count;

export const startLoading = (c) => ({ ...c, loading: true, error: '' });

/** Lists the launch photographs and reads each one. Gives the carousel's next
 *  state (as an update of the previous one) and, when the listing answered,
 *  the photographs. */
export async function loadLaunches({ bridge, imagesDir }) {
  if (!imagesDir) return { carousel: (c) => ({ ...c, loading: false, error: 'Pasta de imagens não localizada.' }) };
  let paths;
  try {
    paths = await bridge.listLaunchImages();
  } catch (err) {
    return {
      photos: [],
      carousel: () => ({ ...CLOSED_CAROUSEL, error: `Falha ao carregar lançamentos: ${errorText(err)}` }),
    };
  }
  if (!paths || paths.length === 0) {
    return {
      photos: [],
      carousel: (c) => ({ ...c, loading: false, error: 'Nenhuma imagem de lançamento encontrada.' }),
    };
  }
  const photos = await readDistinctImages(bridge, imagesDir, paths);
  return { photos, carousel: () => ({ open: true, index: 0, loading: false, error: '' }) };
}
