import { useEffect, useState } from 'react';
import { IMAGE_STATUS_CLEAR_MS, imagesDownloadedText } from './startup.js';

/** The images text: set by each "images_downloaded" event and cleared 2 s
 *  later (each event with its own timer); the start-up writes it too. */
export function useImagesDownloadedStatus({ listen }) {
  const [imageStatusText, setImageStatusText] = useState('');

  useEffect(() => {
    const timers = new Set();
    let gone = false;
    const registration = listen('images_downloaded', (e) => {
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
  }, [listen]);

  return [imageStatusText, setImageStatusText];
}
