// A module loaded with its own code the first time it is wanted, not with the page's first
// script: every caller gets the one load; a load that failed is tried again by the next caller.

/** `load` run once, when first called for; its module at hand (`loaded`) once it has arrived. */
export function lazyModule<M>(load: () => Promise<M>): { (): Promise<M>; loaded(): M | undefined } {
  let module: M | undefined;
  let loading: Promise<M> | undefined;
  const get = () =>
    (loading ??= load().then(
      (m) => (module = m),
      (error: unknown) => {
        loading = undefined;
        throw error;
      },
    ));
  return Object.assign(get, { loaded: () => module });
}
