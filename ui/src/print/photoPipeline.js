// Photographs prepared ahead of the pages that draw them: up to `lookAhead`
// sources beyond the one asked for are started, so at most that many prepared
// photographs wait at a time, and each is handed out in the order of `sources`.

/** `prepare(src)` must resolve, never reject (a failed photograph is null). */
export function photoPipeline(sources, prepare, lookAhead) {
  const started = new Map();
  let next = 0;
  return {
    take(k) {
      while (next < sources.length && next <= k + lookAhead) {
        started.set(next, prepare(sources[next]));
        next++;
      }
      const promise = started.get(k);
      started.delete(k);
      return promise;
    },
  };
}
