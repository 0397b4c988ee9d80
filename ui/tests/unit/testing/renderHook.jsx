import { act } from 'react';
import { createRoot } from 'react-dom/client';

globalThis.IS_REACT_ACT_ENVIRONMENT = true;

/** Mounts a hook in a tiny component; `current()` is its latest result. */
export function renderHook(useHook, props) {
  let latest;
  let currentProps = props;
  function Probe() {
    latest = useHook(currentProps);
    return null;
  }
  const el = document.createElement('div');
  const root = createRoot(el);
  act(() => root.render(<Probe />));
  return {
    current: () => latest,
    rerender: (next = currentProps) => {
      currentProps = next;
      act(() => root.render(<Probe />));
    },
    unmount: () => act(() => root.unmount()),
  };
}
