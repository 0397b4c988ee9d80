// The slow steps of writing a PDF, measured with the browser's User Timing, so the
// developer tools and the benchmark see where the time goes.

/** `step()` awaited, recorded as the measure `name` where the page can record one. */
export async function measured(name, step) {
  const start = globalThis.performance?.now();
  try {
    return await step();
  } finally {
    globalThis.performance?.measure?.(name, { start });
  }
}
