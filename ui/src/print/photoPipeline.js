// Photographs prepared ahead of the pages that draw them: up to `lookAhead`
// sources beyond the one asked for are started, so at most that many prepared
// photographs wait at a time, and each is handed out in the order of `sources`.
// `prefetch(end)` also starts every source before `end` while nothing asks for
// them (a finished document being written), at most `lookAhead` at a time.

/** `prepare(src)` must resolve, never reject (a failed photograph is null). */
export function photoPipeline(sources, prepare, lookAhead) {
  const started = new Map();
  let next = 0;
  let asked = -1;
  let reach = 0;
  let running = 0;
  const pump = () => {
    while (next < sources.length && (next <= asked + lookAhead || (next < reach && running < lookAhead))) {
      const prepared = prepare(sources[next]);
      running++;
      prepared.then(() => {
        running--;
        pump();
      });
      started.set(next++, prepared);
    }
  };
  return {
    take(k) {
      asked = Math.max(asked, k);
      pump();
      const promise = started.get(k);
      started.delete(k);
      return promise;
    },
    prefetch(end) {
      reach = Math.max(reach, end);
      pump();
    },
  };
}
