import { destroy, onCloseRequested as onNativeCloseRequested } from "./window";

/** A close request of the window; a handler keeps the window open by preventing it. */
export interface CloseRequest {
  preventDefault(): void;
  readonly defaultPrevented: boolean;
}

export type CloseRequestedHandler = (request: CloseRequest) => void | Promise<void>;
export type WillCloseHandler = () => void | Promise<void>;

/**
 * The page's close-request chain. Close-requested handlers run one after another in the order
 * of registration; the first that prevents the request (or fails) keeps the window open and
 * stops the chain. Otherwise every will-close handler runs at once and is awaited (failures are
 * ignored), and then the window is destroyed.
 */
export class CloseChain {
  private readonly closeRequested: CloseRequestedHandler[] = [];
  private readonly willClose: WillCloseHandler[] = [];
  private running = false;

  constructor(private readonly destroyWindow: () => Promise<unknown> = destroy) {}

  onCloseRequested(handler: CloseRequestedHandler): () => void {
    this.closeRequested.push(handler);
    return () => remove(this.closeRequested, handler, "onCloseRequested callback function not found");
  }

  onWillClose(handler: WillCloseHandler): () => void {
    this.willClose.push(handler);
    return () => remove(this.willClose, handler, "onWillClose callback function not found");
  }

  /** Runs the chain for one close request; true when the window was destroyed. */
  async handleCloseRequest(): Promise<boolean> {
    // A second request while one runs (a double click on close) is the same request.
    if (this.running) return false;
    this.running = true;
    try {
      for (const handler of [...this.closeRequested]) {
        let prevented = false;
        const request: CloseRequest = {
          preventDefault: () => {
            prevented = true;
          },
          get defaultPrevented() {
            return prevented;
          },
        };
        try {
          await handler(request);
        } catch (e) {
          console.error("Close request handler failed:", e);
          return false;
        }
        if (prevented) return false;
      }
      await Promise.allSettled([...this.willClose].map(async (handler) => handler()));
      await this.destroyWindow();
      return true;
    } finally {
      this.running = false;
    }
  }

  /** Connects the chain to the shell's close-requested event; returns the disconnect. */
  install(): () => void {
    return onNativeCloseRequested(() => {
      this.handleCloseRequest().catch((e) => console.error("Failed to close the window:", e));
    });
  }
}

function remove<T>(list: T[], item: T, missing: string) {
  const index = list.indexOf(item);
  if (index < 0) console.error(missing);
  else list.splice(index, 1);
}

/** The chain of this page (one page per window). */
export const closeChain = new CloseChain();
