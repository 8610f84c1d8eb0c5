import { lazy, type ComponentType } from "react";

// A view loaded with its own code when it is first drawn (a Suspense above shows a busy line
// meanwhile); one whose code was loaded beforehand (`preload`) draws at once.

// eslint-disable-next-line @typescript-eslint/no-explicit-any
type View<C extends ComponentType<any>> = C & { preload(): Promise<void> };

/** The export `name` of the module that `load` imports, as a component loaded when first drawn. */
// eslint-disable-next-line @typescript-eslint/no-explicit-any
export function lazyView<M extends Record<K, ComponentType<any>>, K extends keyof M & string>(load: () => Promise<M>, name: K): View<M[K]> {
  let loaded: { default: M[K] } | undefined;
  const preload = () =>
    load().then((module) => {
      loaded = { default: module[name] };
    });
  // Loaded already, the code is handed over at once: the view does not wait a turn for it.
  const view = lazy(() =>
    loaded
      ? ({ then: (take: (m: { default: M[K] }) => void) => take(loaded!) } as unknown as Promise<{ default: M[K] }>)
      : preload().then(() => loaded!),
  );
  return Object.assign(view, { preload }) as unknown as View<M[K]>;
}
