import { useEffect } from 'react';

export const cancelContextMenu = (e) => {
  e.preventDefault();
  return false;
};

/** No context menu anywhere in the page, and links opened by the shell, for
 *  the page's whole life. */
export function usePageGuards({ installLinkOpener }) {
  useEffect(() => {
    window.addEventListener('contextmenu', cancelContextMenu, true);
    document.addEventListener('contextmenu', cancelContextMenu, true);
    const removeLinkOpener = installLinkOpener?.(document);
    return () => {
      window.removeEventListener('contextmenu', cancelContextMenu, true);
      document.removeEventListener('contextmenu', cancelContextMenu, true);
      removeLinkOpener?.();
    };
  }, [installLinkOpener]);
}
