import { useCallback, useEffect, useRef, useState } from 'react';

/** The settings menu, closed by a press outside it, and the privacy dialog it
 *  opens. `settingsWrapper` goes on the element around the button and menu. */
export function useSettingsMenu() {
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [privacyOpen, setPrivacyOpen] = useState(false);
  const settingsWrapper = useRef(null);

  useEffect(() => {
    if (!settingsOpen) return undefined;
    const onDown = (e) => {
      if (settingsWrapper.current && !settingsWrapper.current.contains(e.target)) setSettingsOpen(false);
    };
    document.addEventListener('mousedown', onDown);
    return () => document.removeEventListener('mousedown', onDown);
  }, [settingsOpen]);

  const toggleSettings = useCallback(() => setSettingsOpen((o) => !o), []);
  const closeSettings = useCallback(() => setSettingsOpen(false), []);
  const openPrivacy = useCallback(() => {
    setPrivacyOpen(true);
    setSettingsOpen(false);
  }, []);
  const closePrivacy = useCallback(() => setPrivacyOpen(false), []);

  return { settingsOpen, privacyOpen, settingsWrapper, toggleSettings, closeSettings, openPrivacy, closePrivacy };
}
