import { invoke } from './core.js';

const OPENER_SCHEMES = ['http:', 'https:', 'mailto:', 'tel:'];

/** Hands link clicks that would open a new window to the system opener.
 *  Returns the function that removes the handler. */
export function installLinkOpener(doc = document, call = invoke) {
  const onClick = (e) => {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    const a = e.target?.closest?.('a');
    if (!a || !a.href) return;
    if (!(a.target === '_blank' || e.ctrlKey || e.shiftKey)) return;
    let url;
    try {
      url = new URL(a.href, doc.baseURI);
    } catch {
      return;
    }
    if (!OPENER_SCHEMES.includes(url.protocol)) return;
    e.preventDefault();
    call('plugin:opener|open_url', { url: url.href }).catch(() => {});
  };
  doc.addEventListener('click', onClick);
  return () => doc.removeEventListener('click', onClick);
}
