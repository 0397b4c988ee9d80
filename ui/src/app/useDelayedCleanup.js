import { useEffect, useRef, useState } from 'react';
import { CLEANUP_DELAY_MS, CLEANUP_STARTED_TEXT, runDelayedCleanup } from './startup.js';

/** The image clean-up 15 s after the page became ready: armed once, cancelled
 *  only by unmounting. Gives whether it has been armed. */
export function useDelayedCleanup({ ready, bridge, manifestAddress, setUpdateStatusText }) {
  const [cleanupArmed, setCleanupArmed] = useState(false);
  const timer = useRef(null);
  // A ref besides the state: the state is seen one render late.
  const armed = useRef(false);

  useEffect(() => {
    if (!ready || armed.current || !manifestAddress) return;
    armed.current = true;
    setCleanupArmed(true);
    timer.current = setTimeout(async () => {
      timer.current = null;
      setUpdateStatusText(CLEANUP_STARTED_TEXT);
      setUpdateStatusText(await runDelayedCleanup({ bridge, manifestAddress }));
    }, CLEANUP_DELAY_MS);
  }, [ready, manifestAddress, bridge, setUpdateStatusText]);

  useEffect(
    () => () => {
      clearTimeout(timer.current);
      timer.current = null;
      armed.current = false;
    },
    [],
  );

  return cleanupArmed;
}
